#include "ptz/speed_dome_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <fstream>

#include "platform/drives.h"
#include "ptz/ptz_datagram.h"
#include "ptz/yuntai.h"
#include "settings/system_info.h"

TSpeedDomeForm* gSpeedDomeForm = nullptr;

namespace {

constexpr const char* kFolder = "SDSet\\";
constexpr const char* kFileName = "SDSet.imf";

QSpinBox* spin(QWidget* parent, const QString& name, int max) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(0, max);
  return s;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

QToolButton* tool(QWidget* parent, const QString& name, const QString& text) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  return b;
}

QTreeWidget* list(QWidget* parent, const QString& name, const QStringList& columns) {
  auto* l = new QTreeWidget(parent);
  l->setObjectName(name);
  l->setRootIsDecorated(false);
  l->setColumnCount(static_cast<int>(columns.size()));
  l->setHeaderLabels(columns);
  l->header()->setSectionResizeMode(QHeaderView::Stretch);
  return l;
}

// The widgets of one list box.
struct ListBox {
  QGroupBox* box = nullptr;
  QCheckBox* start = nullptr;
  QTreeWidget* list = nullptr;
  QToolButton* add = nullptr;
  QToolButton* remove = nullptr;
  QToolButton* edit = nullptr;
  QFrame* editor = nullptr;
  QSpinBox* preset = nullptr;
  QSpinBox* value = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

int selectedRow(const QTreeWidget* l) {
  QTreeWidgetItem* item = l->currentItem();
  return item != nullptr ? l->indexOfTopLevelItem(item) : -1;
}

}  // namespace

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
  cb_Channel = new QComboBox(this);
  cb_Channel->setObjectName(QStringLiteral("cb_Channel"));
  for (int i = 1; i <= speed_dome_file::kChannels; ++i) cb_Channel->addItem(QString::number(i));
  top->addWidget(cb_Channel, 0, 1);
  top->addWidget(new QLabel(QStringLiteral("Pre-position:"), this), 1, 0);
  se_Preset = spin(this, QStringLiteral("se_Preset"), TSpeedDomeRecord::kMaxPreset);
  top->addWidget(se_Preset, 1, 1);
  bt_Setup = button(this, QStringLiteral("bt_Setup"), QStringLiteral("Setup"));
  bt_Use = button(this, QStringLiteral("bt_Use"), QStringLiteral("Use"));
  bt_Delete = button(this, QStringLiteral("bt_Delete"), QStringLiteral("Delete"));
  top->addWidget(bt_Setup, 1, 2);
  top->addWidget(bt_Use, 1, 3);
  top->addWidget(bt_Delete, 1, 4);
  top->addWidget(new QLabel(QStringLiteral("Scan:"), this), 2, 0);
  se_ScanStart = spin(this, QStringLiteral("se_ScanStart"), TSpeedDomeRecord::kMaxPreset);
  se_ScanEnd = spin(this, QStringLiteral("se_ScanEnd"), TSpeedDomeRecord::kMaxPreset);
  top->addWidget(se_ScanStart, 2, 1);
  top->addWidget(se_ScanEnd, 2, 2);
  bt_ScanStart = button(this, QStringLiteral("bt_ScanStart"), QStringLiteral("Start"));
  bt_ScanStop = button(this, QStringLiteral("bt_ScanStop"), QStringLiteral("Stop"));
  top->addWidget(bt_ScanStart, 2, 3);
  top->addWidget(bt_ScanStop, 2, 4);

  // The cruise box and the alarm box: a "Start" switch, the add, delete and edit tools, the
  // list, and the inline editor of a row.
  const auto box = [this](const QString& kind, const QString& title, const QString& second,
                          const QString& secondName, int secondMax) {
    ListBox b;
    b.box = new QGroupBox(title, this);
    b.box->setObjectName(QStringLiteral("gb_") + kind);
    auto* column = new QVBoxLayout(b.box);
    auto* tools = new QHBoxLayout();
    b.start = new QCheckBox(QStringLiteral("Start"), b.box);
    b.start->setObjectName(QStringLiteral("cb_%1Start").arg(kind));
    b.add = tool(b.box, QStringLiteral("tb_%1Add").arg(kind), QStringLiteral("+"));
    b.remove = tool(b.box, QStringLiteral("tb_%1Delete").arg(kind), QStringLiteral("-"));
    b.edit = tool(b.box, QStringLiteral("tb_%1Edit").arg(kind), QStringLiteral("..."));
    tools->addWidget(b.start);
    tools->addStretch();
    for (QToolButton* t : {b.add, b.remove, b.edit}) tools->addWidget(t);
    column->addLayout(tools);
    b.list = list(b.box, QStringLiteral("lv_") + kind, {QStringLiteral("Pre-position"), second});
    column->addWidget(b.list);
    b.editor = new QFrame(b.box);
    b.editor->setObjectName(QStringLiteral("pn_%1Edit").arg(kind));
    b.editor->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(b.editor);
    b.preset =
        spin(b.editor, QStringLiteral("se_%1Preset").arg(kind), TSpeedDomeRecord::kMaxPreset);
    b.value = spin(b.editor, QStringLiteral("se_") + kind + secondName, secondMax);
    b.ok = button(b.editor, QStringLiteral("bt_%1OK").arg(kind), QStringLiteral("OK"));
    b.cancel = button(b.editor, QStringLiteral("bt_%1Cancel").arg(kind), QStringLiteral("Cancel"));
    for (QWidget* w : std::initializer_list<QWidget*>{b.preset, b.value, b.ok, b.cancel}) {
      row->addWidget(w);
    }
    column->addWidget(b.editor);
    b.editor->hide();
    return b;
  };
  const ListBox cruise = box(QStringLiteral("Cruise"), QStringLiteral("Cruise setup"),
                             QStringLiteral("Holding time(second)"), QStringLiteral("Holding"),
                             TSpeedDomeRecord::kMaxHoldingSeconds);
  gb_Cruise = cruise.box;
  cb_CruiseStart = cruise.start;
  lv_Cruise = cruise.list;
  tb_CruiseAdd = cruise.add;
  tb_CruiseDelete = cruise.remove;
  tb_CruiseEdit = cruise.edit;
  pn_CruiseEdit = cruise.editor;
  se_CruisePreset = cruise.preset;
  se_CruiseHolding = cruise.value;
  bt_CruiseOK = cruise.ok;
  bt_CruiseCancel = cruise.cancel;
  const ListBox alarm =
      box(QStringLiteral("Alarm"), QStringLiteral("Alarm setup"), QStringLiteral("Alarm position"),
          QStringLiteral("Position"), TSpeedDomeRecord::kMaxAlarmPosition);
  gb_Alarm = alarm.box;
  cb_AlarmStart = alarm.start;
  lv_Alarm = alarm.list;
  tb_AlarmAdd = alarm.add;
  tb_AlarmDelete = alarm.remove;
  tb_AlarmEdit = alarm.edit;
  pn_AlarmEdit = alarm.editor;
  se_AlarmPreset = alarm.preset;
  se_AlarmPosition = alarm.value;
  bt_AlarmOK = alarm.ok;
  bt_AlarmCancel = alarm.cancel;

  auto* boxes = new QHBoxLayout();
  boxes->addWidget(gb_Cruise);
  boxes->addWidget(gb_Alarm);
  root->addLayout(boxes);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  bt_Save = button(this, QStringLiteral("bt_Save"), QStringLiteral("Save(&S)"));
  bt_Close = button(this, QStringLiteral("bt_Close"), QStringLiteral("Close(&C)"));
  bt_Save->setDefault(true);
  bottom->addWidget(bt_Save);
  bottom->addWidget(bt_Close);
  root->addLayout(bottom);

  setTabOrderVisually();
  resize(700, 420);  // room for both lists' column captions

  connect(cb_Channel, &QComboBox::currentIndexChanged, this, [this] { loadLists(); });
  connect(bt_Setup, &QPushButton::clicked, this, [this] { presetCommand(ptz::kSetPreset); });
  connect(bt_Use, &QPushButton::clicked, this, [this] { presetCommand(ptz::kCallPreset); });
  connect(bt_Delete, &QPushButton::clicked, this, [this] { presetCommand(ptz::kDeletePreset); });
  connect(se_ScanStart, &QSpinBox::valueChanged, this, [this](int v) {
    if (!filling_) current().setScanStart(v);
  });
  connect(se_ScanEnd, &QSpinBox::valueChanged, this, [this](int v) {
    if (!filling_) current().setScanEnd(v);
  });
  connect(bt_ScanStart, &QPushButton::clicked, this, [this] { scanCommand(true); });
  connect(bt_ScanStop, &QPushButton::clicked, this, [this] { scanCommand(false); });
  connect(cb_CruiseStart, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) current().setCruiseOn(on);
  });
  connect(cb_AlarmStart, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) current().setAlarmOn(on);
  });
  connect(lv_Cruise, &QTreeWidget::itemChanged, this, [this] { cruiseChecksChanged(); });
  connect(tb_CruiseAdd, &QToolButton::clicked, this, [this] { openCruiseEditor(true); });
  connect(tb_CruiseEdit, &QToolButton::clicked, this, [this] { openCruiseEditor(false); });
  connect(tb_CruiseDelete, &QToolButton::clicked, this, [this] { deleteCruiseRow(); });
  connect(bt_CruiseOK, &QPushButton::clicked, this, [this] { cruiseEditorOK(); });
  connect(bt_CruiseCancel, &QPushButton::clicked, this, &TSpeedDomeForm::reject);
  connect(tb_AlarmAdd, &QToolButton::clicked, this, [this] { openAlarmEditor(true); });
  connect(tb_AlarmEdit, &QToolButton::clicked, this, [this] { openAlarmEditor(false); });
  connect(tb_AlarmDelete, &QToolButton::clicked, this, [this] { deleteAlarmRow(); });
  connect(bt_AlarmOK, &QPushButton::clicked, this, [this] { alarmEditorOK(); });
  connect(bt_AlarmCancel, &QPushButton::clicked, this, &TSpeedDomeForm::reject);
  connect(bt_Save, &QPushButton::clicked, this, [this] { Save(); });
  connect(bt_Close, &QPushButton::clicked, this, &QDialog::reject);

  // The folder, an empty file when there is none, then whatever whole records it holds.
  const std::string dataPath = systemInfo_ != nullptr ? systemInfo_->DataPath : std::string();
  const std::string folder = dataPath + kFolder;
  if (forceFolders) forceFolders(folder);
  if (const auto path = platform::mapDosPath(folder + kFileName)) {
    file_ = *path;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) std::ofstream(file_, std::ios::binary);
  }
  RecordsRead = file_.empty() ? 0 : speed_dome_file::Load(file_, Records);

  loadLists();
  CruiseTimer = new QTimer(this);
  CruiseTimer->setObjectName(QStringLiteral("CruiseTimer"));
  CruiseTimer->setInterval(kCruiseIntervalMs);
  connect(CruiseTimer, &QTimer::timeout, this, &TSpeedDomeForm::CruiseTimerTimer);
  CruiseTimer->start();
}

TSpeedDomeForm::~TSpeedDomeForm() = default;

int TSpeedDomeForm::Channel() const {
  return std::clamp(cb_Channel->currentIndex(), 0, speed_dome_file::kChannels - 1);
}

void TSpeedDomeForm::SelectChannel(int channel) {
  if (channel >= 0 && channel < speed_dome_file::kChannels) cb_Channel->setCurrentIndex(channel);
}

TSpeedDomeRecord& TSpeedDomeForm::current() {
  return Records[static_cast<std::size_t>(Channel())];
}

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
  for (QToolButton* b :
       {tb_CruiseAdd, tb_CruiseDelete, tb_CruiseEdit, tb_AlarmAdd, tb_AlarmDelete, tb_AlarmEdit}) {
    b->setFocusPolicy(Qt::StrongFocus);
  }
  for (std::size_t i = 1; i < std::size(order); ++i) {
    setTabOrder(order[i - 1], order[i]);
  }
}

void TSpeedDomeForm::reject() {
  if (pn_CruiseEdit->isVisible()) {
    pn_CruiseEdit->hide();
    bt_Save->setDefault(true);
    return;
  }
  if (pn_AlarmEdit->isVisible()) {
    pn_AlarmEdit->hide();
    bt_Save->setDefault(true);
    return;
  }
  QDialog::reject();
}

void TSpeedDomeForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  cb_Channel->setFocus();
}

void TSpeedDomeForm::loadLists() {
  filling_ = true;
  const TSpeedDomeRecord& r = current();
  se_ScanStart->setValue(r.scanStart());
  se_ScanEnd->setValue(r.scanEnd());
  cb_CruiseStart->setChecked(r.cruiseOn());
  cb_AlarmStart->setChecked(r.alarmOn());
  lv_Cruise->clear();
  for (int i = 0; i < r.cruiseCount(); ++i) {
    auto* item = new QTreeWidgetItem(
        {QString::number(r.cruisePreset(i)), QString::number(r.cruiseHolding(i))});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, r.cruiseEnabled(i) ? Qt::Checked : Qt::Unchecked);
    lv_Cruise->addTopLevelItem(item);
  }
  lv_Alarm->clear();
  for (int i = 0; i < r.alarmCount(); ++i) {
    lv_Alarm->addTopLevelItem(new QTreeWidgetItem(
        {QString::number(r.alarmPreset(i)), QString::number(r.alarmPosition(i))}));
  }
  pn_CruiseEdit->hide();
  pn_AlarmEdit->hide();
  filling_ = false;
}

void TSpeedDomeForm::cruiseChecksChanged() {
  if (filling_) return;
  TSpeedDomeRecord& r = current();
  for (int i = 0; i < lv_Cruise->topLevelItemCount(); ++i) {
    r.setCruiseEnabled(i, lv_Cruise->topLevelItem(i)->checkState(0) == Qt::Checked);
  }
}

void TSpeedDomeForm::openCruiseEditor(bool adding) {
  const int row = selectedRow(lv_Cruise);
  if (!adding && row < 0) return;
  cruiseEditRow_ = adding ? -1 : row;
  const TSpeedDomeRecord& r = current();
  se_CruisePreset->setValue(adding ? 0 : r.cruisePreset(row));
  se_CruiseHolding->setValue(adding ? 0 : r.cruiseHolding(row));
  pn_CruiseEdit->show();
  bt_CruiseOK->setDefault(true);
  se_CruisePreset->setFocus();
}

void TSpeedDomeForm::cruiseEditorOK() {
  TSpeedDomeRecord& r = current();
  const int preset = se_CruisePreset->value();
  const int holding = se_CruiseHolding->value();
  filling_ = true;
  if (cruiseEditRow_ < 0) {
    const int at = r.addCruise(preset, holding);
    if (at >= 0) {
      auto* item = new QTreeWidgetItem({QString::number(preset), QString::number(holding)});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, Qt::Unchecked);
      lv_Cruise->addTopLevelItem(item);
    }
  } else if (QTreeWidgetItem* item = lv_Cruise->topLevelItem(cruiseEditRow_)) {
    r.editCruise(cruiseEditRow_, preset, holding);
    item->setText(0, QString::number(preset));
    item->setText(1, QString::number(holding));
  }
  filling_ = false;
  pn_CruiseEdit->hide();
  bt_Save->setDefault(true);
}

void TSpeedDomeForm::deleteCruiseRow() {
  const int row = selectedRow(lv_Cruise);
  if (row < 0) return;
  current().deleteCruise(row);
  filling_ = true;
  delete lv_Cruise->takeTopLevelItem(row);
  filling_ = false;
}

void TSpeedDomeForm::openAlarmEditor(bool adding) {
  const int row = selectedRow(lv_Alarm);
  if (!adding && row < 0) return;
  alarmEditRow_ = adding ? -1 : row;
  const TSpeedDomeRecord& r = current();
  se_AlarmPreset->setValue(adding ? 0 : r.alarmPreset(row));
  se_AlarmPosition->setValue(adding ? 0 : r.alarmPosition(row));
  pn_AlarmEdit->show();
  bt_AlarmOK->setDefault(true);
  se_AlarmPreset->setFocus();
}

void TSpeedDomeForm::alarmEditorOK() {
  TSpeedDomeRecord& r = current();
  const int preset = se_AlarmPreset->value();
  const int position = se_AlarmPosition->value();
  if (alarmEditRow_ < 0) {
    if (r.addAlarm(preset, position) >= 0) {
      lv_Alarm->addTopLevelItem(
          new QTreeWidgetItem({QString::number(preset), QString::number(position)}));
    }
  } else if (QTreeWidgetItem* item = lv_Alarm->topLevelItem(alarmEditRow_)) {
    r.editAlarm(alarmEditRow_, preset, position);
    item->setText(0, QString::number(preset));
    item->setText(1, QString::number(position));
  }
  pn_AlarmEdit->hide();
  bt_Save->setDefault(true);
}

void TSpeedDomeForm::deleteAlarmRow() {
  const int row = selectedRow(lv_Alarm);
  if (row < 0) return;
  current().deleteAlarm(row);
  delete lv_Alarm->takeTopLevelItem(row);
}

void TSpeedDomeForm::presetCommand(int command) {
  if (yunTai_ != nullptr) yunTai_->StartCommand(Channel(), command, se_Preset->value(), 0);
}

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
  for (const TCruiseCall& call : CruiseTick(Records, Cruise, channels)) {
    platform::postMessage(this, msg::kCruiseStep, call.Channel, call.Index);
  }
}

bool TSpeedDomeForm::event(QEvent* e) {
  if (e->type() != platform::WindowMessage::eventType()) return QDialog::event(e);
  const auto* m = static_cast<const platform::WindowMessage*>(e);
  if (m->message() != msg::kCruiseStep) return true;
  const qintptr channel = m->wParam();
  if (channel < 0 || channel >= speed_dome_file::kChannels || yunTai_ == nullptr) return true;
  const int preset =
      Records[static_cast<std::size_t>(channel)].cruisePreset(static_cast<int>(m->lParam()));
  if (preset >= 0) yunTai_->StartCommand(static_cast<int>(channel), ptz::kCallPreset, preset, 0);
  return true;
}
