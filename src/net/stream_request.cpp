/*
 * Builds the two requests by filling a zeroed record through its setters, so whatever a builder
 * skips goes out as zero bytes.
 */
#include "net/stream_request.h"

TStreamRequest TStreamRequest::Login(std::string_view serverAddress, std::int32_t basePort,
                                     std::string_view clientIp, std::int32_t channelNo,
                                     std::string_view userName, std::string_view password) {
  TStreamRequest r;
  r.setServerAddress(serverAddress);
  r.setBasePort(basePort);
  r.setClientIp(clientIp);
  r.setChannelNo(channelNo);
  r.setUserName(userName);
  r.setPassword(password);
  return r;
}

TStreamRequest TStreamRequest::KeyFrame(std::string_view serverAddress, std::string_view clientIp,
                                        std::int32_t channelNo) {
  TStreamRequest r;
  r.setServerAddress(serverAddress);
  r.setClientIp(clientIp);
  r.setChannelNo(channelNo);
  // Both requests are 188 bytes, so the command text is what sets this one apart from a login.
  r.setCommand(kKeyFrameCommand);
  return r;
}
