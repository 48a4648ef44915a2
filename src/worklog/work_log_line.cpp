/*
 * Writes events as text lines, parses such lines into fixed-size records and formats record stamps
 * for display. workLogLine joins the fields as UTF-8; parseWorkLogLine splits them again, checks
 * the stamp and the four numbers before it fills a record, and converts the texts to GBK on the
 * way. Stamps are held as day counts, made by parseWorkLogStamp and turned back into text by
 * formatWorkLogStamp. No state is kept between calls.
 */
#include "worklog/work_log_line.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/gbk.h"
#include "platform/oledate.h"

namespace {

// Positions of the digits in "YYYY-MM-DD HH:MM:SS".
constexpr std::size_t kStampLength = 19;

// The caller must make sure that pos + count lies within the text, as nothing is checked here. out
// is written only when every character is a digit.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Decimal with an optional sign, within 32 bits, nothing else around it.
std::optional<int> parseInt(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus, so the plus is taken off here. The digit
  // check then keeps "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // ec reports empty text and numbers beyond 32 bits; the pointer check rejects leftovers such as
  // the "a" in "12a".
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative, and without the cast the comparison
    // would never be true.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Addresses are nearly always ASCII, which is already GBK; only other text goes to iconv.
std::string toGbk(std::string_view utf8) {
  return isAscii(utf8) ? std::string(utf8) : platform::utf8ToGbk(utf8);
}

}  // namespace

std::string workLogLine(const QDateTime& when, int event, int clientChannel, int serverChannel,
                        int alarmPoint, std::string_view serverAddress,
                        std::string_view clientAddress, std::string_view userName) {
  std::string line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  // Only an estimate: after the eight separators, 24 characters remain for the four numbers.
  // Longer ones just cost another allocation.
  line.reserve(line.size() + 32 + serverAddress.size() + clientAddress.size() + userName.size());
  line += ';';
  for (const int n : {event, clientChannel, serverChannel, alarmPoint}) {
    line += std::to_string(n);
    line += ';';
  }
  for (const std::string_view s : {serverAddress, clientAddress, userName}) {
    line += s;
    line += ';';
  }
  return line;
}

// The length is tested first, which makes the fixed positions below valid to read. "1900-01-01
// 12:00:00" gives 2.5: two days after 1899-12-30, plus half a day.
std::optional<double> parseWorkLogStamp(std::string_view text) {
  if (text.size() != kStampLength || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!readDigits(text, 0, 4, y) || !readDigits(text, 5, 2, mo) || !readDigits(text, 8, 2, d) ||
      !readDigits(text, 11, 2, h) || !readDigits(text, 14, 2, mi) || !readDigits(text, 17, 2, s)) {
    return std::nullopt;
  }
  const QDate date(y, mo, d);
  const QTime time(h, mi, s);
  // Catches what the digit checks let through, such as 2023-02-29 or 24:00:00. Years below 100 are
  // refused as well.
  if (y < 100 || !date.isValid() || !time.isValid()) return std::nullopt;
  // UTC only so that Qt does not move a wall-clock time that a daylight-saving change skips;
  // the stamp stores the wall clock as written.
  return platform::toOleDate(QDateTime(date, time, Qt::UTC));
}

std::optional<TWorkLogRecord> parseWorkLogLine(std::string_view line) {
  // Split at every ';' from the left; a field that is not there reads as empty text.
  std::string_view fields[8];
  std::size_t pos = 0;
  for (auto& field : fields) {
    // pos equals the size after a closing ';', where substr still gives empty text; one past the
    // size, substr would throw. Text after the eighth ';' is ignored.
    if (pos > line.size()) break;
    const std::size_t semi = line.find(';', pos);
    const std::size_t end = semi == std::string_view::npos ? line.size() : semi;
    field = line.substr(pos, end - pos);
    pos = end + 1;
  }
  const auto stamp = parseWorkLogStamp(fields[0]);
  if (!stamp) return std::nullopt;
  int numbers[4];
  for (int i = 0; i < 4; ++i) {
    const auto n = parseInt(fields[1 + i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  TWorkLogRecord r;
  r.setStamp(*stamp);
  // The range is not checked here: 200 keeps its low byte 0xC8 and reads back as -56.
  r.setEventCode(numbers[0]);
  r.setClientChannel(numbers[1]);
  r.setServerChannel(numbers[2]);
  r.setAlarmPoint(numbers[3]);
  r.setServerAddressGbk(toGbk(fields[5]));
  r.setClientAddressGbk(toGbk(fields[6]));
  r.setUserNameGbk(toGbk(fields[7]));
  return r;
}

// The parts are padded with zeros to a fixed width, so 2.5 gives "1900-01-01 12:00:00:000".
QString formatWorkLogStamp(double stamp) {
  const QDateTime t = platform::fromOleDate(stamp);
  if (!t.isValid()) return {};
  const QDate d = t.date();
  const QTime tm = t.time();
  return QStringLiteral("%1-%2-%3 %4:%5:%6:%7")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(tm.hour(), 2, 10, QLatin1Char('0'))
      .arg(tm.minute(), 2, 10, QLatin1Char('0'))
      .arg(tm.second(), 2, 10, QLatin1Char('0'))
      .arg(tm.msec(), 3, 10, QLatin1Char('0'));
}
