/*
 * Maps a reply's exact length to its route; 72 and 1224 share one, and an unlisted length gives
 * nullopt.
 */
#include "net/udp_reply_route.h"

std::optional<TReplyRoute> replyRouteOf(long length) {
  switch (length) {
    case kWorkLogRecordReplyLength:
    case kWorkLogDayIndexReplyLength:
      return TReplyRoute::RemoteWorkLog;
    case kDiskStateReplyLength:
      return TReplyRoute::RemoteDiskView;
    case kChannelListReplyLength:
      return TReplyRoute::RemoteControl;
    default:
      return std::nullopt;
  }
}
