/*
 * Supplies the playback tests with a receiver for the client's messages and with builders for the
 * bytes of the file service's replies. The builders work from plain values and do their own date
 * arithmetic, so a mistake in the client's conversion isn't repeated here.
 */
#include "tests/playback/playback_fixture.h"

#include "platform/messages.h"
#include "tests/support/test_support.h"

namespace playbacktest {

// Qt delivers a posted event in the thread the sink lives in, so the vector needs no lock. Other
// events go on to QObject.
bool MessageSink::event(QEvent* e) {
  if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
  const auto* m = static_cast<platform::WindowMessage*>(e);
  messages.push_back({m->message(), m->wParam(), m->lParam()});
  return true;
}

bool MessageSink::waitFor(int message, std::chrono::milliseconds deadline, qintptr notLParam) {
  return testsupport::waitUntil(
      [&] {
        // The search starts at the oldest message each time, so one that arrived before the call
        // also counts.
        for (const auto& m : messages) {
          if (m.message == message && m.lParam != notLParam) return true;
        }
        return false;
      },
      deadline);
}

// The pointer leads into the vector and is good only until the next message is added; null means
// none with this number came.
const MessageSink::Message* MessageSink::last(int message) const {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->message == message) return &*it;
  }
  return nullptr;
}

double oleDays(const QDateTime& t) {
  const qint64 days = QDate(1899, 12, 30).daysTo(t.date());
  // The fraction is the part of the day gone by: 1899-12-31 06:00 gives 1.25.
  return static_cast<double>(days) + t.time().msecsSinceStartOfDay() / 86'400'000.0;
}

// The fields add up to 160 bytes: 4 + 4 + 8 + 8 + 24 + 4 + 4 + 100 + 4.
QByteArray entry(int kind, int channel, const QDateTime& start, const QDateTime& end,
                 const QString& type, int sizeKb, int seconds, const QByteArray& name) {
  QByteArray e = u32(static_cast<std::uint32_t>(kind)) + u32(static_cast<std::uint32_t>(channel)) +
                 f64(oleDays(start)) + f64(oleDays(end));
  // The type is a length byte and up to 23 characters: "Manual" is stored as 6, its six letters
  // and 17 zeros.
  QByteArray t(24, '\0');
  t[0] = static_cast<char>(type.size());
  t.replace(1, type.size(), type.toLatin1());
  e += t.left(24);
  e += u32(static_cast<std::uint32_t>(sizeKb)) + u32(static_cast<std::uint32_t>(seconds));
  // A longer name is cut at 100 bytes, and one of exactly 100 has no zero after it.
  QByteArray n = name.left(100);
  n.append(QByteArray(100 - n.size(), '\0'));
  e += n + u32(0xDEADBEEF);
  return e;
}

QByteArray searchReply(std::uint32_t code, int channels, const std::vector<QByteArray>& entries) {
  QByteArray r = u32(code) + u32(static_cast<std::uint32_t>(channels));
  for (const auto& e : entries) r += e;
  return r;
}

QByteArray fetchReply(std::uint32_t code, int status, const QByteArray& data) {
  return u32(code) + QByteArray(1, static_cast<char>(status)) + data;
}

}  // namespace playbacktest
