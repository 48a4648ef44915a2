#pragma once

#include <string_view>

// Records event `event` (0..74, see WorkLogEventNames) in the local work log, stamped with the
// current local time. Any thread; never blocks on the disk. Does nothing unless the writer
// thread runs. Channels and the alarm point are -1 for none; texts are UTF-8, cut to 20, 20 and
// 10 GBK bytes when stored.
void appendWorkLog(int event, int clientChannel = -1, int serverChannel = -1, int alarmPoint = -1,
                   std::string_view serverAddress = {}, std::string_view clientAddress = {},
                   std::string_view userName = {});
