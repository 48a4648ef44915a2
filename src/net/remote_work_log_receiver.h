#pragma once

#include <QByteArray>

#include "net/udp_reply_route.h"
#include "worklog/work_log_record.h"

// The remote work-log window's side of the reply routing: it takes the two kinds of datagram
// the route carries apart and applies the record rules in one place, so the window only says
// what each step does to its controls. UI thread, like every receiver call.
class TRemoteWorkLogReceiver : public TUDPReplyReceiver {
 public:
  void ReplyArrived(const QByteArray& reply) final;

 protected:
  // The window asked for a page. The records of a page asked for earlier and not yet ended are
  // dropped, up to and including its end marker: the replies carry nothing that names their
  // request, but the server answers the requests in order, so they never join the new list.
  void PageRequested();
  // The window gave up waiting for the pages it asked for (its reply timer ran out).
  void PagesAbandoned();

  // The 1224-byte day index, as received.
  virtual void DayIndexArrived(const QByteArray& dayIndex) = 0;
  // A record with the end-of-listing code; called before anything else is done with it.
  virtual void EndOfListing() = 0;
  // False once the window has stopped listing (its reply timer ran out): records are dropped.
  virtual bool Listing() const = 0;
  // Every record that is not dropped clears the status text, listed or not.
  virtual void ClearStatus() = 0;
  // A record with an event code 0..74; other codes are not listed.
  virtual void AddRecord(const TWorkLogRecord& record) = 0;

 private:
  // A page has been asked for and its end marker has not come yet.
  bool pageOwed_ = false;
  // Pages asked for before the one owed whose end markers have not come yet.
  int supersededPages_ = 0;
};
