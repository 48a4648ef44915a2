#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <vector>

#include "tests/playback/scripted_file_peer.h"

namespace playbacktest {

using namespace std::chrono_literals;

// Collects the window messages a client thread posts.
class MessageSink : public QObject {
 public:
  struct Message {
    int message;
    qintptr wParam;
    qintptr lParam;
    bool operator==(const Message&) const = default;
  };
  bool event(QEvent* e) override;
  std::vector<Message> messages;
  // Waits for a message of this number whose lParam is not `notLParam`.
  bool waitFor(int message, std::chrono::milliseconds deadline = 10s,
               qintptr notLParam = 0x7FFFFFFF);
  const Message* last(int message) const;
};

// The days since 1899-12-30 of a local date-time, counted here without the client's helper.
double oleDays(const QDateTime& t);

// A 160-byte list entry laid out field by field.
QByteArray entry(int kind, int channel, const QDateTime& start, const QDateTime& end,
                 const QString& type, int sizeKb, int seconds, const QByteArray& name);
// A search reply: code, channel count, entries.
QByteArray searchReply(std::uint32_t code, int channels, const std::vector<QByteArray>& entries);
// A fetch reply: code, status, data.
QByteArray fetchReply(std::uint32_t code, int status, const QByteArray& data);

}  // namespace playbacktest
