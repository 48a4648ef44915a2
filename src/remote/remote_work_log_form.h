#pragma once

#include <optional>

#include "net/remote_work_log_receiver.h"
#include "remote/remote_admin_records.h"
#include "remote/remote_server_dialog.h"

class QLabel;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The remote work log: asks a server for the days of its event log, shows them as a
// year/month/day tree (days of more than 50 records in pages of 50, a day cut to what a log
// can hold in a day), and lists the records of the chosen day or page as the server sends
// them, one datagram each, up to its end marker and never more than were asked for.
// The list prints like the local viewer's. Modal, created for one opening.
class TRemoteWorkLogForm : public TRemoteServerDialog, public TRemoteWorkLogReceiver {
  Q_OBJECT

 public:
  TRemoteWorkLogForm(TUDPMessageClient* channel, const settings::TNetClientSet* directory,
                     QWidget* parent = nullptr);

  void sp_ConnectClick();
  void TimerTimer();
  void bt_PrintClick();
  // The tree's change event: a day or page node asks for its records.
  void tv_LogDayListChange(QTreeWidgetItem* node);

  QString statusText() const;

  QComboBox* cb_MainAddr = nullptr;
  QSpinBox* se_UDPMessageServerPort = nullptr;
  QLineEdit* ED_UserName = nullptr;
  QLineEdit* ED_Password = nullptr;
  QPushButton* sp_Connect = nullptr;
  QToolButton* im_Keyboor = nullptr;
  QPushButton* bt_Print = nullptr;
  QPushButton* bt_Exit = nullptr;
  QTreeWidget* tv_LogDayList = nullptr;
  QTableWidget* lv_LogRecordList = nullptr;
  QLabel* StatusBar = nullptr;
  QTimer* tm_Timer = nullptr;

 protected:
  void DayIndexArrived(const QByteArray& dayIndex) override;
  void EndOfListing() override;
  bool Listing() const override { return !FTimedOut; }
  void ClearStatus() override;
  void AddRecord(const TWorkLogRecord& record) override;

 private:
  void requestRecords(const remote::LogSpan& records);
  void setStatus(const QString& text);

  // The port of the last "连接": the day index came from there, so its pages are asked there.
  int serverPort_ = 0;
  std::optional<remote::WorkLogDayIndex> dayIndex_;
  // A connect waits for its day index.
  bool dayIndexOwed_ = false;
  // The records of the last day or page asked for: the list holds no more.
  int recordsAsked_ = 0;
  QWidget* content_ = nullptr;
};
