/*
 * Formats an event as a record line on the calling thread and queues it for the running writer,
 * which parses and stores it later.
 */
#include "worklog/append_work_log.h"

#include <QDateTime>

#include "worklog/thread_write_log_record.h"
#include "worklog/work_log_line.h"

void appendWorkLog(int event, int clientChannel, int serverChannel, int alarmPoint,
                   std::string_view serverAddress, std::string_view clientAddress,
                   std::string_view userName) {
  // Saves building the line; addLineToRunningWriter() checks again under its lock.
  if (!TThreadWriteLogRecord::writerRunning()) return;
  TThreadWriteLogRecord::addLineToRunningWriter(
      workLogLine(QDateTime::currentDateTime(), event, clientChannel, serverChannel, alarmPoint,
                  serverAddress, clientAddress, userName));
}
