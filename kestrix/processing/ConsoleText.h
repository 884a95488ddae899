#pragma once
// The human-readable text of one message, as printed on the console and
// written to the text log. Line ends are CR LF, apart from one bare LF after
// the registration in the basic layout (an empty-looking extra line that
// existing log readers expect).

#include <string>

#include "AcarsDict.h"
#include "Message.h"

// The basic layout, enriched from the dictionaries (each may be null: its
// lines are skipped), or the VRS layout when the message carries Virtual
// Radar Server data (only the label dictionary is used then). Pure function;
// never throws for lookups that miss.
std::string formatConsoleText(const Message& message, const AcarsAircraftPrimaryDict* primaryAircraftDict,
                              const AcarsAircraftSecondaryDict* secondaryAircraftDict,
                              const AcarsLabelDict* labelDict, const AcarsAirlinesDict* airlinesDict);

// "2019-Mar-07 13:05:09.042": the UTC receive time, milliseconds truncated.
std::string formatTimeString(const Message& message);
