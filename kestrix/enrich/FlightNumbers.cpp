/*
 * Rewrites a flight identifier from its two-character IATA airline prefix to the ICAO designator
 * through a fixed table, then drops the leading zeros of what follows. The table is built once, on
 * the first call, and is only read afterwards, so convertFlightId keeps no other state and can be
 * called in any order. FlightroutesDB uses the result as the key of its FlightRoute query and
 * makes no query when the result is empty.
 */
#include "FlightNumbers.h"

#include <map>

namespace {

// IATA airline designator -> ICAO airline designator. Keys are compared
// exactly: "7i" and "El" are distinct from "7I" and "EL".
const std::map<std::string, std::string, std::less<>>& iataToIcao() {
  // As a function-local static, the map is constructed on the first call, exactly once even when
  // threads race to it, and lives until the program exits. Every key has two characters, matching
  // the two-character prefix that convertFlightId takes. Several keys share a value: "GB" and "GH"
  // both give "GLP", and "MT" and "VZ" both give "MYT", so the table cannot be used to convert
  // back. std::less<> lets find take a std::string_view without building a std::string.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"0B", "BMS"}, {"1I", "NVR"}, {"2J", "VBW"}, {"2K", "GLG"}, {"2N", "NTJ"}, {"3U", "CSC"}, {"3V", "TAY"},
      {"4C", "ARE"}, {"4G", "GZP"}, {"4M", "DSM"}, {"4O", "AIJ"}, {"4Q", "SFW"}, {"4R", "HHI"}, {"4T", "BHP"},
      {"4U", "GWI"}, {"4W", "AJK"}, {"4Z", "LNK"}, {"5C", "ICL"}, {"5G", "SSV"}, {"5K", "HFY"}, {"5N", "AUL"},
      {"5X", "UPS"}, {"5Y", "GTI"}, {"5Z", "KEM"}, {"6B", "BLX"}, {"6H", "ISR"}, {"6R", "DRU"}, {"6X", "BAF"},
      {"7D", "UDC"}, {"7L", "AZG"}, {"7i", "INC"}, {"8H", "BGH"}, {"8L", "LKE"}, {"8M", "MMA"}, {"8Q", "OHY"},
      {"8R", "EDW"}, {"8U", "AAW"}, {"9E", "FLG"}, {"9J", "DAN"}, {"9U", "MLD"}, {"9W", "JAI"}, {"A2", "CIU"},
      {"A3", "AEE"}, {"A9", "TGL"}, {"AA", "AAL"}, {"AB", "BER"}, {"AC", "ACA"}, {"AD", "AZU"}, {"AE", "MDA"},
      {"AF", "AFR"}, {"AH", "DAH"}, {"AI", "AIC"}, {"AM", "AMX"}, {"AO", "AUZ"}, {"AP", "AIB"}, {"AQ", "AAH"},
      {"AR", "ARG"}, {"AS", "ASA"}, {"AT", "RAM"}, {"AU", "AUT"}, {"AV", "AVA"}, {"AW", "AFW"}, {"AY", "FIN"},
      {"AZ", "AZA"}, {"B2", "BRU"}, {"B4", "GSM"}, {"B6", "JBU"}, {"B9", "IRB"}, {"BA", "BAW"}, {"BD", "BMA"},
      {"BE", "BEE"}, {"BG", "BBC"}, {"BI", "RBA"}, {"BJ", "LBT"}, {"BK", "OKA"}, {"BM", "BMR"}, {"BP", "BOT"},
      {"BR", "EVA"}, {"BT", "BTI"}, {"BU", "BRA"}, {"BV", "BPA"}, {"BW", "BWA"}, {"BY", "BAL"}, {"C6", "CJA"},
      {"C8", "WDY"}, {"C9", "RUS"}, {"CA", "CCA"}, {"CC", "ABD"}, {"CF", "SDR"}, {"CI", "CAL"}, {"CJ", "CBF"},
      {"CK", "CKK"}, {"CL", "CLH"}, {"CM", "CMP"}, {"CO", "COA"}, {"CU", "CUB"}, {"CV", "CLX"}, {"CX", "CPA"},
      {"CY", "CYP"}, {"CZ", "CSN"}, {"D0", "DHK"}, {"DE", "CFG"}, {"DH", "IDE"}, {"DI", "BAG"}, {"DK", "VKG"},
      {"DL", "DAL"}, {"DN", "DCS"}, {"DP", "FCA"}, {"DQ", "SRR"}, {"DS", "EZS"}, {"DT", "DTA"}, {"EB", "PLM"},
      {"EG", "JAA"}, {"EI", "EIN"}, {"EK", "UAE"}, {"EP", "IRC"}, {"EQ", "TAE"}, {"ER", "DHL"}, {"ES", "DHX"},
      {"ET", "ETH"}, {"EW", "EWG"}, {"EY", "ETD"}, {"El", "ANK"}, {"F9", "FFT"}, {"FA", "SFR"}, {"FB", "LZB"},
      {"FG", "AFG"}, {"FH", "FHY"}, {"FI", "ICE"}, {"FJ", "FJI"}, {"FL", "TRS"}, {"FM", "FMY"}, {"FO", "FOB"},
      {"FP", "FPG"}, {"FR", "RYR"}, {"FT", "FEG"}, {"FV", "SDM"}, {"FX", "FDX"}, {"FZ", "FDB"}, {"G3", "GLO"},
      {"G5", "HXA"}, {"G9", "ABY"}, {"GA", "GIA"}, {"GB", "GLP"}, {"GF", "GFA"}, {"GH", "GLP"}, {"GJ", "EEZ"},
      {"GL", "GRN"}, {"GR", "GCO"}, {"GS", "GCR"}, {"GT", "GBL"}, {"GV", "ARF"}, {"GX", "CBG"}, {"H2", "SKU"},
      {"HA", "HAL"}, {"HF", "HLF"}, {"HG", "NLY"}, {"HH", "ICB"}, {"HM", "SEY"}, {"HO", "HOA"}, {"HP", "AWE"},
      {"HR", "HHN"}, {"HU", "CHH"}, {"HV", "TRA"}, {"HX", "CRK"}, {"HY", "UZB"}, {"IB", "IBE"}, {"IG", "ISS"},
      {"IK", "KAR"}, {"IM", "MNJ"}, {"IR", "IRA"}, {"IV", "JET"}, {"IY", "IYE"}, {"IZ", "AIZ"}, {"J2", "AHY"},
      {"J9", "JZR"}, {"JC", "JEX"}, {"JD", "JAS"}, {"JJ", "TAM"}, {"JK", "JKK"}, {"JL", "JAL"}, {"JM", "AJM"},
      {"JN", "XLA"}, {"JO", "JAZ"}, {"JP", "ADR"}, {"JQ", "JST"}, {"JS", "KOR"}, {"JU", "JAT"}, {"K6", "KHV"},
      {"KA", "HDA"}, {"KB", "DRK"}, {"KC", "KZR"}, {"KE", "KAL"}, {"KF", "BLF"}, {"KJ", "LAJ"}, {"KK", "OGE"},
      {"KL", "KLM"}, {"KM", "AMC"}, {"KQ", "KQA"}, {"KU", "KAC"}, {"KX", "CAY"}, {"KZ", "NCA"}, {"L3", "LTO"},
      {"L4", "LDI"}, {"L6", "MAI"}, {"LA", "LAN"}, {"LD", "AHK"}, {"LG", "LGL"}, {"LH", "DLH"}, {"LI", "LIA"},
      {"LK", "LXR"}, {"LM", "LVG"}, {"LO", "LOT"}, {"LP", "LPE"}, {"LR", "LRC"}, {"LS", "EXS"}, {"LT", "LTU"},
      {"LX", "SWR"}, {"LY", "ELY"}, {"M3", "LTG"}, {"M4", "MSA"}, {"M7", "MAA"}, {"MA", "MAH"}, {"MB", "MNB"},
      {"MC", "RCH"}, {"MD", "MDG"}, {"ME", "MEA"}, {"MF", "CXA"}, {"MH", "MAS"}, {"MI", "SLK"}, {"MK", "MAU"},
      {"MN", "CAW"}, {"MO", "ROJ"}, {"MP", "MPH"}, {"MQ", "EGF"}, {"MS", "MSR"}, {"MT", "MYT"}, {"MU", "CES"},
      {"MX", "MXA"}, {"N4", "NWS"}, {"NE", "NMA"}, {"NF", "AVN"}, {"NG", "LDA"}, {"NH", "ANA"}, {"NI", "PGA"},
      {"NK", "NKS"}, {"NN", "MOV"}, {"NO", "NOS"}, {"NP", "NIA"}, {"NQ", "AJX"}, {"NT", "IBB"}, {"NU", "JTA"},
      {"NW", "NWA"}, {"NX", "AMU"}, {"NZ", "ANZ"}, {"O3", "CSS"}, {"O6", "ONE"}, {"OA", "OAL"}, {"OB", "BOV"},
      {"OD", "MXD"}, {"OF", "OLA"}, {"OK", "CSA"}, {"OM", "MGL"}, {"ON", "RON"}, {"OO", "SKW"}, {"OS", "AUA"},
      {"OU", "CTN"}, {"OZ", "AAR"}, {"P4", "APK"}, {"P5", "RPB"}, {"PC", "PGT"}, {"PE", "AEL"}, {"PG", "BKP"},
      {"PH", "PAO"}, {"PK", "PIA"}, {"PO", "PAC"}, {"PR", "PAL"}, {"PS", "AUI"}, {"PV", "PTI"}, {"PW", "PRF"},
      {"PX", "ANG"}, {"PY", "SLM"}, {"PZ", "LAP"}, {"QC", "CRC"}, {"QF", "QFA"}, {"QK", "JZA"}, {"QR", "QTR"},
      {"QV", "LAO"}, {"QX", "QXE"}, {"QY", "BCS"}, {"R2", "ORB"}, {"R3", "SYL"}, {"R5", "JAV"}, {"RB", "SYR"},
      {"RG", "VRG"}, {"RJ", "RJA"}, {"RN", "EUH"}, {"RO", "ROT"}, {"RP", "CHQ"}, {"RR", "RFR"}, {"RS", "ORF"},
      {"RU", "ABW"}, {"S2", "JLL"}, {"S3", "BBR"}, {"S4", "RZO"}, {"S7", "SBI"}, {"SA", "SAA"}, {"SB", "ACI"},
      {"SC", "CDG"}, {"SE", "SEU"}, {"SF", "DTH"}, {"SH", "FLY"}, {"SJ", "FOM"}, {"SK", "SAS"}, {"SL", "TLM"},
      {"SM", "MSC"}, {"SN", "BEL"}, {"SP", "SAT"}, {"SQ", "SIA"}, {"SS", "CRL"}, {"ST", "GMI"}, {"SU", "AFL"},
      {"SV", "SVA"}, {"SW", "NMB"}, {"SY", "SCX"}, {"SZ", "CXN"}, {"T0", "TPU"}, {"T4", "HEJ"}, {"TA", "TAI"},
      {"TB", "TUA"}, {"TF", "SCW"}, {"TG", "THA"}, {"TK", "THY"}, {"TM", "LAM"}, {"TN", "THT"}, {"TP", "TAP"},
      {"TS", "TSC"}, {"TU", "TAR"}, {"TW", "TWB"}, {"TX", "FWI"}, {"TY", "IWD"}, {"TZ", "AMT"}, {"U2", "EZY"},
      {"U5", "GWY"}, {"U6", "SVR"}, {"U8", "RNV"}, {"UA", "UAL"}, {"UC", "LCO"}, {"UJ", "LMU"}, {"UL", "ALK"},
      {"UN", "TSO"}, {"UO", "HKE"}, {"UP", "BHS"}, {"US", "USA"}, {"UT", "UTA"}, {"UU", "REU"}, {"UX", "AEA"},
      {"UY", "UYC"}, {"V3", "KRP"}, {"V7", "SNG"}, {"VA", "VOZ"}, {"VJ", "VJC"}, {"VN", "HVN"}, {"VR", "TCV"},
      {"VS", "VIR"}, {"VT", "VTA"}, {"VV", "AEW"}, {"VY", "VLG"}, {"VZ", "MYT"}, {"W3", "ARA"}, {"W4", "BES"},
      {"W5", "IRM"}, {"W6", "WZZ"}, {"W8", "CJT"}, {"WB", "RWD"}, {"WF", "WIF"}, {"WH", "CNW"}, {"WI", "WHT"},
      {"WN", "SWA"}, {"WO", "WOA"}, {"WS", "WJA"}, {"WX", "BCY"}, {"WY", "OAS"}, {"X3", "TUI"}, {"XC", "CAI"},
      {"XE", "BTA"}, {"XF", "VLK"}, {"XJ", "MES"}, {"XK", "CCM"}, {"XL", "LNE"}, {"XO", "LTE"}, {"XQ", "SXS"},
      {"XZ", "EXY"}, {"Y4", "VOI"}, {"Y8", "YZR"}, {"Y9", "IRK"}, {"YC", "LLM"}, {"YK", "KYV"}, {"YM", "MGX"},
      {"YU", "MMZ"}, {"YV", "ASH"}, {"YW", "ANE"}, {"YX", "MEP"}, {"YZ", "HXL"}, {"Z4", "OOM"}, {"Z6", "UDN"},
      {"ZB", "MON"}, {"ZE", "ESR"}, {"ZH", "CSZ"}, {"ZI", "AAF"}, {"ZW", "AZW"},
  };
  // Returning a reference means every caller searches the one shared map, with no copy.
  return table;
}

}  // namespace

// Traced examples: "LH0400" finds "DLH", the first non-zero character from index 2 is at index 3,
// giving "DLH400". "BA" alone gives just "BAW". "BA12A" keeps its trailing letter as "BAW12A". "B"
// or "" matches no key and returns empty.
std::string convertFlightId(const std::string& flightId) {
  // substr(0, 2) on the view takes at most two characters and cannot throw for a shorter
  // identifier, since position 0 is always in range. The transparent comparator then compares the
  // view with the keys directly.
  const auto found = iataToIcao().find(std::string_view(flightId).substr(0, 2));
  // An unknown prefix gives an empty string, not the input unchanged, so callers must treat empty
  // as "cannot convert".
  if (found == iataToIcao().end()) return "";
  // Leading zeros of the number go, unless the number is all zeros.
  std::size_t start = flightId.find_first_not_of('0', 2);
  // npos here means every character from index 2 on is '0', or nothing follows the prefix.
  // Starting at 2 keeps all those zeros, so "BA00" becomes "BAW00", not "BAW".
  if (start == std::string::npos) start = 2;
  // find_first_not_of returns either an index below the size or npos, and 2 is in range once a
  // two-character prefix matched. This bound keeps start within substr's precondition, which would
  // otherwise throw std::out_of_range.
  if (start > flightId.size()) start = flightId.size();
  // Everything from start on is kept character for character, so zeros inside the number, letters
  // or spaces stay: "BA1002" gives "BAW1002". Only the zeros directly after the prefix are
  // dropped.
  return found->second + flightId.substr(start);
}
