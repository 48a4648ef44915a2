#pragma once

#include <string>

// Work-log events of the live stream connections.
inline constexpr int kEventLiveViewStarted = 12;
inline constexpr int kEventLiveViewStopped = 13;
inline constexpr int kEventLiveViewFailed = 14;
inline constexpr int kEventRecordingStarted = 15;
inline constexpr int kEventRecordingStopped = 16;
inline constexpr int kEventRecordingFailed = 17;
// A stream that played or recorded was lost; once per outage, however many attempts follow.
inline constexpr int kEventCommunicationFailed = 65;
inline constexpr int kEventVerificationFailed = 66;

// One work-log line for a stream event: the slot (client channel), the server channel, no alarm
// point, the server's address, empty client address and user name. Any thread; never blocks.
void appendStreamWorkLog(int event, int slot, int serverChannel, const std::string& serverAddress);
