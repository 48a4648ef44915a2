#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "worklog/work_log_record.h"

// Logs built byte by byte from the chain rules, independently of TWorkLog, so the store's
// output can be compared with them.
namespace wltest {

using Bytes = std::vector<std::uint8_t>;

struct DayPlan {
  QDate date;
  int records = 1;
  // Event code of record i of the day; 12 when unset.
  std::function<int(int)> code;
};

// Days in a row from `first`, each with `records` records.
std::vector<DayPlan> consecutiveDays(QDate first, int days, int records);

// Record i of a day is stamped 08:00:00 plus i seconds and names itself in its server address
// ("d<day>r<i>"); heads link the next head (-1 for the newest), others their own head.
Bytes buildLog(const std::vector<DayPlan>& days);

double stampOf(QDate date, QTime time);
TWorkLogRecord recordAt(const Bytes& log, std::size_t index);
std::int32_t linkAt(const Bytes& log, std::size_t index);
std::size_t recordCount(const Bytes& log);
// Indexes where the calendar date changes: the heads the chain must link.
std::vector<std::int32_t> headsByDate(const Bytes& log);

// Every head links the next head by date (the newest -1) and the newest record links its head.
// `allRecords` also checks every other record's link (trimming leaves those stale).
testing::AssertionResult chainIsValid(const Bytes& log, bool allRecords = false);

// What trimming the oldest day must leave: the records from the second head on, every head's
// link and the newest record's link reduced by that head's index.
Bytes trimmedLog(const Bytes& log);

Bytes readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const Bytes& bytes);

// The log file of the default data folder under the current data root.
std::filesystem::path defaultLogFile();

}  // namespace wltest
