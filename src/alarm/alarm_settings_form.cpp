#include "alarm/alarm_settings_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "alarm/alarm_set.h"
#include "platform/named.h"

namespace {

// Must pair each column with the same switch as setValue(), or a box would show one setting and
// change another. A column without a switch reads as off.
bool valueOf(const TAlarmRecord& r, int column) {
  switch (column) {
    case TAlarmSettingsForm::kVideoLossSound:
      return r.videoLossSound();
    case TAlarmSettingsForm::kMotionSound:
      return r.motionSound();
    case TAlarmSettingsForm::kSensorSound:
      return r.sensorSound();
    case TAlarmSettingsForm::kOpenPreview:
      return r.openPreview();
    case TAlarmSettingsForm::kRecord:
      return r.record();
    default:
      return false;
  }
}

void setValue(TAlarmRecord& r, int column, bool on) {
  switch (column) {
    case TAlarmSettingsForm::kVideoLossSound:
      r.setVideoLossSound(on);
      break;
    case TAlarmSettingsForm::kMotionSound:
      r.setMotionSound(on);
      break;
    case TAlarmSettingsForm::kSensorSound:
      r.setSensorSound(on);
      break;
    case TAlarmSettingsForm::kOpenPreview:
      r.setOpenPreview(on);
      break;
    case TAlarmSettingsForm::kRecord:
      r.setRecord(on);
      break;
    default:
      break;
  }
}

}  // namespace

TAlarmSettingsForm::TAlarmSettingsForm(TAlarmSet* alarmSet, const QStringList& channelNames,
                                       QWidget* parent)
    : QDialog(parent),
      alarmSet_(alarmSet),
      channels_(std::min<int>(static_cast<int>(channelNames.size()), TAlarmSet::kRecordCount)) {
  setObjectName(QStringLiteral("AlarmSettingsForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    报警设置"));

  lv_Channels = ui::named<QTableWidget>("lv_Channels", channels_, kColumns, this);
  lv_Channels->setHorizontalHeaderLabels(
      {QStringLiteral("通道"), QStringLiteral("视频丢失报警声音"),
       QStringLiteral("视频运动报警声音"), QStringLiteral("硬件探测报警声音"),
       QStringLiteral("预览"), QStringLiteral("录像")});
  lv_Channels->verticalHeader()->hide();
  lv_Channels->setSelectionMode(QAbstractItemView::NoSelection);
  lv_Channels->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes from switch to switch and on to the buttons, not from cell to cell.
  lv_Channels->setTabKeyNavigation(false);
  lv_Channels->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (int i = 0; i < channels_; ++i) {
    lv_Channels->setItem(i, kName, new QTableWidgetItem(channelNames[i]));
    const TAlarmRecord& r = alarmSet_->Record(i);
    for (int c = kVideoLossSound; c < kColumns; ++c) {
      // A cell widget so the switches take the focus in reading order with Tab.
      auto* cell = new QWidget(lv_Channels);
      auto* box = ui::named<QCheckBox>(QStringLiteral("cb_%1_%2").arg(i).arg(c), cell);
      box->setChecked(valueOf(r, c));
      auto* l = new QHBoxLayout(cell);
      l->setContentsMargins(0, 0, 0, 0);
      l->setAlignment(Qt::AlignCenter);
      l->addWidget(box);
      lv_Channels->setCellWidget(i, c, cell);
    }
  }

  bt_Buttons = ui::named<QDialogButtonBox>("bt_Buttons",
                                           QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  bt_Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  bt_Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  bt_Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(bt_Buttons, &QDialogButtonBox::accepted, this, &TAlarmSettingsForm::accept);
  connect(bt_Buttons, &QDialogButtonBox::rejected, this, &TAlarmSettingsForm::reject);

  auto* layout = new QVBoxLayout(this);
  if (channels_ == 0) {
    layout->addWidget(new QLabel(QStringLiteral("没有通道"), this));
  }
  layout->addWidget(lv_Channels);
  layout->addWidget(bt_Buttons);
  resize(640, 420);
  if (QCheckBox* first = Switch(0, kVideoLossSound)) first->setFocus();
}

QCheckBox* TAlarmSettingsForm::Switch(int channel, Column column) const {
  // Turns away the name column as well as anything outside the table, so callers get null rather
  // than a wrong box.
  if (channel < 0 || channel >= channels_ || column <= kName || column >= kColumns) return nullptr;
  QWidget* cell = lv_Channels->cellWidget(channel, column);
  // The check box sits inside a container widget, so it is searched for among the cell's children.
  return cell == nullptr ? nullptr : cell->findChild<QCheckBox*>();
}

bool TAlarmSettingsForm::Apply() {
  for (int i = 0; i < channels_; ++i) {
    // Taken from the array itself because Record() gives only a const reference. Only the switches
    // shown change; the record's other bytes and the records without a row stay as they were.
    TAlarmRecord& r = alarmSet_->Records[static_cast<std::size_t>(i)];
    for (int c = kVideoLossSound; c < kColumns; ++c) {
      // Used without a null check: these loops have the same bounds as the constructor's, which
      // put a box in each of these cells.
      setValue(r, c, Switch(i, static_cast<Column>(c))->isChecked());
    }
  }
  // Writes every record, including those that have no row here.
  return alarmSet_->Save() == 0;
}

void TAlarmSettingsForm::accept() {
  if (!Apply()) {
    // The switches hold in memory for this session; only the stored copy is missing.
    QMessageBox::warning(this, windowTitle(), QStringLiteral("报警设置保存失败！"));
  }
  // Closes the dialog even after a failed save, once the warning has been dismissed.
  QDialog::accept();
}
