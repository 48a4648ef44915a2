/*
 * Passes stream events to the shared work log, filling the unused fields.
 */
#include "net/stream_work_log.h"

#include "worklog/append_work_log.h"

void appendStreamWorkLog(int event, int slot, int serverChannel, const std::string& serverAddress) {
  appendWorkLog(event, slot, serverChannel, -1, serverAddress, {}, {});
}
