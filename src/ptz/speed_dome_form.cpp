/*
 * Runs the pre-position dialog: it edits the per-channel records, sends preset and scan commands,
 * and drives the timed cruise. The channel box selects the record that current() returns, and both
 * list boxes and the scan fields read and write through it. Edits change Records in memory at
 * once, so the cruise follows them before they are saved; Save only writes Records to the file. On
 * each timer tick CruiseTick names the presets due, which are posted to the dialog itself and sent
 * from event().
 */
#include "ptz/speed_dome_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <fstream>
#include <tuple>
#include <utility>

#include "platform/drives.h"
#include "platform/named.h"
#include "ptz/preset_list_editor.h"
#include "ptz/ptz_datagram.h"
#include "ptz/yuntai.h"
#include "settings/system_info.h"

TSpeedDomeForm* gSpeedDomeForm = nullptr;

namespace {

// Appended to DataPath as it stands, so DataPath must bring its own trailing separator: "D:\Data\"
// gives "D:\Data\SDSet\SDSet.imf", which mapDosPath then turns into a host path.
constexpr const char* kFolder = "SDSet\\";
constexpr const char* kFileName = "SDSet.imf";

QSpinBox* spin(QWidget* parent, QAnyStringView name, int max) {
  auto* s = ui::named<QSpinBox>(name, parent);
  s->setRange(0, max);
  return s;
}

QPushButton* button(QWidget* parent, QAnyStringView name, const QString& text) {
  auto* b = ui::named<QPushButton>(name, text, parent);
  // Keeps Enter from pressing whichever button has focus; it goes to the one made default, Save or
  // the OK of an open editor.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Either pointer may be null: without yunTai no command is sent, and without systemInfo the data
// path is empty and the cruise covers no channels. The pointers are used long after construction,
// so what they point to must outlive the dialog's use of them.
TSpeedDomeForm::TSpeedDomeForm(QWidget* parent, TYunTai* yunTai,
                               const settings::TSystemInfo* systemInfo,
                               const std::function<bool(const std::string&)>& forceFolders)
    : QDialog(parent), yunTai_(yunTai), systemInfo_(systemInfo) {
  setObjectName(QStringLiteral("SpeedDomeForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    Pre-position"));

  auto* root = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  root->addLayout(top);
  top->addWidget(new QLabel(QStringLiteral("Channel:"), this), 0, 0);
  cb_Channel = ui::named<QComboBox>("cb_Channel", this);
  for (int i = 1; i <= speed_dome_file::kChannels; ++i) cb_Channel->addItem(QString::number(i));
  top->addWidget(cb_Channel, 0, 1);
  top->addWidget(new QLabel(QStringLiteral("Pre-position:"), this), 1, 0);
  se_Preset = spin(this, "se_Preset", TSpeedDomeRecord::kMaxPreset);
  top->addWidget(se_Preset, 1, 1);
  bt_Setup = button(this, "bt_Setup", QStringLiteral("Setup"));
  bt_Use = button(this, "bt_Use", QStringLiteral("Use"));
  bt_Delete = button(this, "bt_Delete", QStringLiteral("Delete"));
  top->addWidget(bt_Setup, 1, 2);
  top->addWidget(bt_Use, 1, 3);
  top->addWidget(bt_Delete, 1, 4);
  top->addWidget(new QLabel(QStringLiteral("Scan:"), this), 2, 0);
  se_ScanStart = spin(this, "se_ScanStart", TSpeedDomeRecord::kMaxPreset);
  se_ScanEnd = spin(this, "se_ScanEnd", TSpeedDomeRecord::kMaxPreset);
  top->addWidget(se_ScanStart, 2, 1);
  top->addWidget(se_ScanEnd, 2, 2);
  bt_ScanStart = button(this, "bt_ScanStart", QStringLiteral("Start"));
  bt_ScanStop = button(this, "bt_ScanStop", QStringLiteral("Stop"));
  top->addWidget(bt_ScanStart, 2, 3);
  top->addWidget(bt_ScanStop, 2, 4);

  // The cruise box and the alarm box, over the record of the channel shown.
  const auto closed = [this] { bt_Save->setDefault(true); };
  // Each callback asks current() anew, so a channel change redirects the whole box and needs only
  // a load(). The closed callback reads bt_Save, which is created further down; that works because
  // it runs only when an editor closes.
  cruise_ = new PresetListEditor(
      this,
      {QStringLiteral("Cruise setup"), QStringLiteral("Cruise"),
       QStringLiteral("Holding time(second)"), QStringLiteral("Holding"),
       TSpeedDomeRecord::kMaxHoldingSeconds},
      {.on = [this] { return current().cruiseOn(); },
       .setOn = [this](bool on) { current().setCruiseOn(on); },
       .count = [this] { return current().cruiseCount(); },
       .at =
           [this](int i) {
             return std::pair(current().cruisePreset(i), current().cruiseHolding(i));
           },
       .add = [this](int preset, int holding) { return current().addCruise(preset, holding); },
       .edit = [this](int i, int preset, int holding) { current().editCruise(i, preset, holding); },
       .remove = [this](int i) { current().deleteCruise(i); },
       .enabled = [this](int i) { return current().cruiseEnabled(i); },
       .setEnabled = [this](int i, bool on) { current().setCruiseEnabled(i, on); }},
      closed);
  // With enabled and setEnabled left empty, the alarm rows get no check boxes and checksChanged
  // does nothing.
  alarm_ = new PresetListEditor(
      this,
      {QStringLiteral("Alarm setup"), QStringLiteral("Alarm"), QStringLiteral("Alarm position"),
       QStringLiteral("Position"), TSpeedDomeRecord::kMaxAlarmPosition},
      {.on = [this] { return current().alarmOn(); },
       .setOn = [this](bool on) { current().setAlarmOn(on); },
       .count = [this] { return current().alarmCount(); },
       .at = [this](
                 int i) { return std::pair(current().alarmPreset(i), current().alarmPosition(i)); },
       .add = [this](int preset, int position) { return current().addAlarm(preset, position); },
       .edit = [this](int i, int preset,
                      int position) { current().editAlarm(i, preset, position); },
       .remove = [this](int i) { current().deleteAlarm(i); }},
      closed);
  // The order must match PresetListEditor::widgets(). Several neighbours share a type, so swapping
  // two tool buttons, say, would still compile and bind the wrong ones.
  std::tie(gb_Cruise, cb_CruiseStart, lv_Cruise, tb_CruiseAdd, tb_CruiseDelete, tb_CruiseEdit,
           pn_CruiseEdit, se_CruisePreset, se_CruiseHolding, bt_CruiseOK, bt_CruiseCancel) =
      cruise_->widgets();
  std::tie(gb_Alarm, cb_AlarmStart, lv_Alarm, tb_AlarmAdd, tb_AlarmDelete, tb_AlarmEdit,
           pn_AlarmEdit, se_AlarmPreset, se_AlarmPosition, bt_AlarmOK, bt_AlarmCancel) =
      alarm_->widgets();

  auto* boxes = new QHBoxLayout();
  boxes->addWidget(gb_Cruise);
  boxes->addWidget(gb_Alarm);
  root->addLayout(boxes);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  bt_Save = button(this, "bt_Save", QStringLiteral("Save(&S)"));
  bt_Close = button(this, "bt_Close", QStringLiteral("Close(&C)"));
  bt_Save->setDefault(true);
  bottom->addWidget(bt_Save);
  bottom->addWidget(bt_Close);
  root->addLayout(bottom);

  // Needs every child to exist, hence after the last button.
  setTabOrderVisually();
  resize(700, 420);  // room for both lists' column captions

  // Connected after the box was filled, because the first addItem already moves the index from -1
  // to 0 and loadLists would run before the records are read.
  connect(cb_Channel, &QComboBox::currentIndexChanged, this, [this] { loadLists(); });
  connect(bt_Setup, &QPushButton::clicked, this, [this] { presetCommand(ptz::kSetPreset); });
  connect(bt_Use, &QPushButton::clicked, this, [this] { presetCommand(ptz::kCallPreset); });
  connect(bt_Delete, &QPushButton::clicked, this, [this] { presetCommand(ptz::kDeletePreset); });
  // The guard matters when a stored value lies outside the spin box's range: showing it clamps it,
  // and the clamped number would otherwise overwrite the record.
  connect(se_ScanStart, &QSpinBox::valueChanged, this, [this](int v) {
    if (!filling_) current().setScanStart(v);
  });
  connect(se_ScanEnd, &QSpinBox::valueChanged, this, [this](int v) {
    if (!filling_) current().setScanEnd(v);
  });
  connect(bt_ScanStart, &QPushButton::clicked, this, [this] { scanCommand(true); });
  connect(bt_ScanStop, &QPushButton::clicked, this, [this] { scanCommand(false); });
  connect(bt_Save, &QPushButton::clicked, this, [this] { Save(); });
  connect(bt_Close, &QPushButton::clicked, this, &QDialog::reject);

  // The folder, an empty file when there is none, then whatever whole records it holds.
  const std::string dataPath = systemInfo_ != nullptr ? systemInfo_->DataPath : std::string();
  const std::string folder = dataPath + kFolder;
  if (forceFolders) forceFolders(folder);
  // If the path can't be mapped, file_ stays empty: nothing is loaded, RecordsRead is 0 and Save
  // returns false.
  if (const auto path = platform::mapDosPath(folder + kFileName)) {
    file_ = *path;
    std::error_code ec;
    // The temporary stream creates the file and closes it at once. The error_code overload reports
    // a failed check without throwing.
    if (!std::filesystem::exists(file_, ec)) std::ofstream(file_, std::ios::binary);
  }
  RecordsRead = file_.empty() ? 0 : speed_dome_file::Load(file_, Records);

  // Shows the first channel by hand, as no index change has called this since the records were
  // loaded.
  loadLists();
  CruiseTimer = ui::named<QTimer>("CruiseTimer", this);
  // CruiseTick counts every call as one second, so this interval sets the real length of the
  // holding times.
  CruiseTimer->setInterval(kCruiseIntervalMs);
  connect(CruiseTimer, &QTimer::timeout, this, &TSpeedDomeForm::CruiseTimerTimer);
  // Started here and not stopped on closing, so the cruise goes on while the dialog is hidden.
  CruiseTimer->start();
}

TSpeedDomeForm::~TSpeedDomeForm() = default;

// Zero-based, so the entry shown as "1" is channel 0. The clamp turns the -1 of an empty selection
// into 0, which keeps current() within the array.
int TSpeedDomeForm::Channel() const {
  return std::clamp(cb_Channel->currentIndex(), 0, speed_dome_file::kChannels - 1);
}

// Ignores a channel out of range. The lists reload through the index signal, so selecting the
// channel already shown reloads nothing.
void TSpeedDomeForm::SelectChannel(int channel) {
  if (channel >= 0 && channel < speed_dome_file::kChannels) cb_Channel->setCurrentIndex(channel);
}

TSpeedDomeRecord& TSpeedDomeForm::current() {
  return Records[static_cast<std::size_t>(Channel())];
}

// Writes the records of all channels, not only the one shown; false when there is no file path or
// the write reports failure.
bool TSpeedDomeForm::Save() {
  return !file_.empty() && speed_dome_file::Save(file_, Records);
}

void TSpeedDomeForm::setTabOrderVisually() {
  // Top rows left to right, the cruise box, the alarm box, then the bottom row.
  QWidget* const order[] = {
      cb_Channel,       se_Preset,       bt_Setup,        bt_Use,         bt_Delete,
      se_ScanStart,     se_ScanEnd,      bt_ScanStart,    bt_ScanStop,    cb_CruiseStart,
      tb_CruiseAdd,     tb_CruiseDelete, tb_CruiseEdit,   lv_Cruise,      se_CruisePreset,
      se_CruiseHolding, bt_CruiseOK,     bt_CruiseCancel, cb_AlarmStart,  tb_AlarmAdd,
      tb_AlarmDelete,   tb_AlarmEdit,    lv_Alarm,        se_AlarmPreset, se_AlarmPosition,
      bt_AlarmOK,       bt_AlarmCancel,  bt_Save,         bt_Close};
  // Each call places one widget right after its predecessor, so the pairs must run front to back:
  // 29 widgets make 28 links.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    setTabOrder(order[i - 1], order[i]);
  }
}

// Escape and the Close button both arrive here. An open editor uses up the request, one editor at
// a time: with both open, the first closes the cruise editor, the second the alarm editor, and the
// third the dialog.
void TSpeedDomeForm::reject() {
  if (!cruise_->cancelEdit() && !alarm_->cancelEdit()) QDialog::reject();
}

void TSpeedDomeForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  cb_Channel->setFocus();
}

// Here filling_ covers the scan fields only; each list box has a flag of its own. Loading also
// hides an open editor, dropping what was typed for the previous channel.
void TSpeedDomeForm::loadLists() {
  filling_ = true;
  const TSpeedDomeRecord& r = current();
  se_ScanStart->setValue(r.scanStart());
  se_ScanEnd->setValue(r.scanEnd());
  filling_ = false;
  cruise_->load();
  alarm_->load();
}

void TSpeedDomeForm::presetCommand(int command) {
  if (yunTai_ != nullptr) yunTai_->StartCommand(Channel(), command, se_Preset->value(), 0);
}

// Start and stop both carry the scan bounds as the record holds them at the click.
void TSpeedDomeForm::scanCommand(bool start) {
  if (yunTai_ == nullptr) return;
  const TSpeedDomeRecord& r = current();
  if (start) {
    yunTai_->StartCommand(Channel(), ptz::kScan, r.scanStart(), r.scanEnd());
  } else {
    yunTai_->StopCommand(Channel(), ptz::kScan, r.scanStart(), r.scanEnd());
  }
}

void TSpeedDomeForm::CruiseTimerTimer() {
  const int channels = systemInfo_ != nullptr ? systemInfo_->ChannelCount : 0;
  // CruiseTick also advances the state in Cruise, so it must run once per tick. An entry held for
  // 10 seconds and called on one tick lets the next enabled entry fall due ten ticks later.
  for (const TCruiseCall& call : CruiseTick(Records, Cruise, channels)) {
    platform::postMessage(this, msg::kCruiseStep, call.Channel, call.Index);
  }
}

bool TSpeedDomeForm::event(QEvent* e) {
  if (e->type() != platform::WindowMessage::eventType()) return QDialog::event(e);
  const auto* m = static_cast<const platform::WindowMessage*>(e);
  // Window messages with another number are swallowed here and do not reach QDialog.
  if (m->message() != msg::kCruiseStep) return true;
  const qintptr channel = m->wParam();
  // The channel comes from a message, so it is checked before it indexes Records.
  if (channel < 0 || channel >= speed_dome_file::kChannels || yunTai_ == nullptr) return true;
  // The preset is looked up on delivery, not when posted, so an edit made in between counts. An
  // entry that has become unused reads -1 and sends nothing.
  const int preset =
      Records[static_cast<std::size_t>(channel)].cruisePreset(static_cast<int>(m->lParam()));
  if (preset >= 0) yunTai_->StartCommand(static_cast<int>(channel), ptz::kCallPreset, preset, 0);
  return true;
}
