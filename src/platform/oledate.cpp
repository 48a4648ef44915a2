/*
 * Converts between local date-times and day numbers with the time of day as the fraction.
 */
#include "platform/oledate.h"

#include <cmath>

namespace platform {
namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
}  // namespace

double toOleDate(const QDateTime& t) {
  const qint64 days = kEpoch.daysTo(t.date());
  const double frac = t.time().msecsSinceStartOfDay() / kMsPerDay;
  // 06:00 on 1899-12-29 is day -1 with fraction 0.25, stored as -1.25.
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

QDateTime fromOleDate(double days) {
  if (!std::isfinite(days) || days < -657434.0 || days > 2958466.0) return {};
  const double whole = std::trunc(days);
  const double frac = std::fabs(days - whole);
  auto ms = static_cast<qint64>(std::llround(frac * kMsPerDay));
  qint64 d = static_cast<qint64>(whole);
  // Rounding may reach 86400000 ms, which is no time of day; it becomes midnight of the next day.
  if (ms >= static_cast<qint64>(kMsPerDay)) {
    ms -= static_cast<qint64>(kMsPerDay);
    d += 1;
  }
  return QDateTime(kEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

}  // namespace platform
