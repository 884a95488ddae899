#pragma once
// Kestrix's log lines for the shared network transports (net/outputs): every
// line starts with the feed's display name, or the session's.

#include <string>

#include "TcpBroadcastServer.h"
#include "TcpOutputSession.h"
#include "UdpSender.h"

// A TCP output connection named `sessionName`: " connected", " disconnected",
// " error on socket close()", " client too slow: more than N bytes waiting".
TcpSessionTexts outputSessionTexts(const std::string& sessionName);
// outServer: sessions named feed name, space, address:port; " accepted".
TcpServerTexts outServerTexts(const std::string& feedName);
// outConnectUdp: " started", " unable to resolve host ", " try resolve in " ...
UdpSenderTexts udpOutputTexts(const std::string& feedName);
