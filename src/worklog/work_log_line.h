#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "worklog/work_log_record.h"

// The record line: how any part of the program describes one event to the writer thread.
// Eight fields, each followed by ';':
//   time stamp "YYYY-MM-DD HH:MM:SS"; event code; client channel; server channel; alarm point
//   (decimal, -1 for none); server address; client address; user name (UTF-8 text).

// The line for an event at `when` (its local date and time, whole seconds).
std::string workLogLine(const QDateTime& when, int event, int clientChannel, int serverChannel,
                        int alarmPoint, std::string_view serverAddress,
                        std::string_view clientAddress, std::string_view userName);

// The record a line describes, its Link left 0; nullopt when the time stamp or one of the four
// numbers is missing or not valid. Numbers keep their low 8 bits; texts are cut to 20, 20 and
// 10 GBK bytes.
std::optional<TWorkLogRecord> parseWorkLogLine(std::string_view line);

// "YYYY-MM-DD HH:MM:SS" to days since 1899-12-30; nullopt unless the text is exactly a valid
// date and time in that form.
std::optional<double> parseWorkLogStamp(std::string_view text);

// A record's stamp as "YYYY-MM-DD HH:MM:SS:ZZZ" (the day list and the viewer); empty for a
// stamp that is no date.
QString formatWorkLogStamp(double stamp);
