#pragma once

#include <QDateTime>

// Date-times in records: days since 1899-12-30 (local time) with the time of day as the fraction.
namespace platform {

double toOleDate(const QDateTime& t);
// Negative values keep the OLE rule: the integer part counts days back, the fraction is always
// the time of day forward. Values outside years 100..9999 give an invalid QDateTime.
QDateTime fromOleDate(double days);

}  // namespace platform
