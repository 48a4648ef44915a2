#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QDialogButtonBox;
class QTableWidget;
class TAlarmSet;

// The alarm reactions of each channel in use: the three alarm sounds, opening the preview and
// recording, saved with the alarm settings. Reached from "报警设置" in the other-functions menu.
// UI thread.
class TAlarmSettingsForm : public QDialog {
  Q_OBJECT
 public:
  enum Column {
    kName,
    kVideoLossSound,
    kMotionSound,
    kSensorSound,
    kOpenPreview,
    kRecord,
    kColumns
  };

  // channelNames: one per channel in use (at most 49).
  TAlarmSettingsForm(TAlarmSet* alarmSet, const QStringList& channelNames,
                     QWidget* parent = nullptr);

  // The switch of a channel's column, for the tests and the keyboard.
  QCheckBox* Switch(int channel, Column column) const;
  // Stores the switches (the other fields of each record are kept) and saves; false when the
  // store refused.
  bool Apply();

  QTableWidget* lv_Channels = nullptr;
  QDialogButtonBox* bt_Buttons = nullptr;

  void accept() override;

 private:
  TAlarmSet* const alarmSet_;
  const int channels_;
};
