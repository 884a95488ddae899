/*
 * Builds the sets of log texts that the shared TCP and UDP output transports print, each prefixed
 * with the feed or session name.
 */
#include "OutputTexts.h"

TcpSessionTexts outputSessionTexts(const std::string& sessionName) {
  TcpSessionTexts texts;
  texts.started = sessionName + " connected";
  texts.closed = sessionName + " disconnected";
  // A connection that ends by itself is logged with the same text as one that is closed.
  texts.ended = texts.closed;
  texts.closeFailed = sessionName + " error on socket close()";
  texts.tooSlowPrefix = sessionName + " client too slow: more than ";
  texts.keepAlive = KeepAliveReport::Log;
  texts.readAndDiscard = false;  // output sessions never read; a failed write ends them
  return texts;
}

TcpServerTexts outServerTexts(const std::string& feedName) {
  TcpServerTexts texts;
  texts.acceptErrorPrefix = feedName + " accept error ";
  texts.sessionName = [feedName](const std::string& peer) { return feedName + " " + peer; };
  texts.sessionTexts = [feedName](const std::string& peer) { return outputSessionTexts(feedName + " " + peer); };
  texts.accepted = [feedName](const std::string& peer) { return feedName + " " + peer + " accepted"; };
  return texts;
}

UdpSenderTexts udpOutputTexts(const std::string& feedName) {
  UdpSenderTexts texts;
  texts.started = feedName + " started";
  texts.resolveTimeoutPrefix = feedName + " resolve host ";
  texts.resolveFailedPrefix = feedName + " unable to resolve host ";
  texts.retryPrefix = feedName + " try resolve in ";
  texts.retryTimerPrefix = feedName + " reconnect timer ";
  texts.openFailedPrefix = feedName + " unable to open socket ";
  texts.sendFailedPrefix = feedName + " error on write ";
  texts.sending = feedName + " start sending";
  texts.stopped = feedName + " stopped";
  texts.closeFailed = feedName + " error on close()";
  return texts;
}
