#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "ptz/speed_dome_cruise.h"
#include "ptz/speed_dome_record.h"

class QCheckBox;
class QComboBox;
class PresetListEditor;
class QFrame;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class TYunTai;
namespace settings {
class TSystemInfo;
}

// F_SpeedDomeForm ("Pre-position"): the preset positions of speed domes (set, call, delete),
// the dome's own scan between two presets, and a client-side cruise that calls a channel's
// list of presets one after another. Created with the form and shown by the pad's 快球 button;
// its cruise timer runs from creation on, whether the dialog is shown or not. UI thread.
class TSpeedDomeForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kCruiseIntervalMs = 1000;

  // Makes the folder "SDSet\" in the data folder of systemInfo when it is missing (through
  // forceFolders, which takes a drive-letter folder and answers whether it exists now), creates
  // an empty "SDSet.imf" when missing, reads the records, shows channel 1 and starts the
  // cruise timer.
  TSpeedDomeForm(QWidget* parent, TYunTai* yunTai, const settings::TSystemInfo* systemInfo,
                 const std::function<bool(const std::string&)>& forceFolders);
  ~TSpeedDomeForm() override;

  // The real path of "SDSet\SDSet.imf"; empty when the data folder maps to none.
  const std::filesystem::path& FilePath() const { return file_; }
  // What "Save(&S)" does; false when the file could not be written.
  bool Save();
  // One second of the cruise (the timer's handler; tests drive it as their clock).
  void CruiseTimerTimer();
  // The channel shown (0-based).
  int Channel() const;
  void SelectChannel(int channel);
  // Escape: an open list editor is cancelled first, then the dialog closes.
  void reject() override;

  std::array<TSpeedDomeRecord, speed_dome_file::kChannels> Records;
  std::array<TCruiseState, speed_dome_file::kChannels> Cruise{};
  int RecordsRead = 0;

  QComboBox* cb_Channel = nullptr;
  QSpinBox* se_Preset = nullptr;
  QPushButton* bt_Setup = nullptr;
  QPushButton* bt_Use = nullptr;
  QPushButton* bt_Delete = nullptr;
  QSpinBox* se_ScanStart = nullptr;
  QSpinBox* se_ScanEnd = nullptr;
  QPushButton* bt_ScanStart = nullptr;
  QPushButton* bt_ScanStop = nullptr;
  QGroupBox* gb_Cruise = nullptr;
  QCheckBox* cb_CruiseStart = nullptr;
  QTreeWidget* lv_Cruise = nullptr;
  QToolButton* tb_CruiseAdd = nullptr;
  QToolButton* tb_CruiseDelete = nullptr;
  QToolButton* tb_CruiseEdit = nullptr;
  QFrame* pn_CruiseEdit = nullptr;
  QSpinBox* se_CruisePreset = nullptr;
  QSpinBox* se_CruiseHolding = nullptr;
  QPushButton* bt_CruiseOK = nullptr;
  QPushButton* bt_CruiseCancel = nullptr;
  QGroupBox* gb_Alarm = nullptr;
  QCheckBox* cb_AlarmStart = nullptr;
  QTreeWidget* lv_Alarm = nullptr;
  QToolButton* tb_AlarmAdd = nullptr;
  QToolButton* tb_AlarmDelete = nullptr;
  QToolButton* tb_AlarmEdit = nullptr;
  QFrame* pn_AlarmEdit = nullptr;
  QSpinBox* se_AlarmPreset = nullptr;
  QSpinBox* se_AlarmPosition = nullptr;
  QPushButton* bt_AlarmOK = nullptr;
  QPushButton* bt_AlarmCancel = nullptr;
  QPushButton* bt_Save = nullptr;
  QPushButton* bt_Close = nullptr;
  QTimer* CruiseTimer = nullptr;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void loadLists();
  void setTabOrderVisually();
  void presetCommand(int command);
  void scanCommand(bool start);
  TSpeedDomeRecord& current();

  TYunTai* yunTai_;
  const settings::TSystemInfo* systemInfo_;
  std::filesystem::path file_;
  bool filling_ = false;  // the scan fields are being filled: their change signals mean nothing
  PresetListEditor* cruise_ = nullptr;
  PresetListEditor* alarm_ = nullptr;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TSpeedDomeForm* gSpeedDomeForm;
