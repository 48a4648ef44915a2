#include "alarm/remote_alarm_up_view_form.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "alarm/alarm.h"
#include "alarm/sound_clip.h"
#include "alarm/thread_alarm_audio.h"
#include "alarm/thread_play_sound.h"
#include "net/net_client.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/named.h"
#include "platform/oledate.h"
#include "settings/net_client_set.h"
#include "view/preview.h"
#include "view/thread_open_all_for_alarm_up.h"

TRemoteAlarmUpViewForm* gRemoteAlarmUpViewForm = nullptr;

namespace {

// The header labels, kColumnWidths and the cells built in addRow follow this order, and
// ConnectSelected finds its two cells by it; a new column has to go into all of them at the same
// place.
enum Column { kTime, kKind, kChannel, kArea, kAddress, kColumns };
constexpr int kColumnWidths[kColumns] = {150, 80, 70, 140, 200};
constexpr int kMinSoundSeconds = 5;
constexpr int kMaxSoundSeconds = 100000;
// The longest address a server entry holds.
constexpr std::size_t kAddressBytes = 50;

// A kind outside these three leaves its cell empty; the report is still listed.
QString kindText(int kind) {
  switch (kind) {
    case TAlarmReport::kVideoLoss:
      return QStringLiteral("视频丢失");
    case TAlarmReport::kMotion:
      return QStringLiteral("视频侦测");
    case TAlarmReport::kSensor:
      return QStringLiteral("探头侦测");
    default:
      return {};
  }
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = ui::named<QToolButton>(QLatin1String(name), parent);
  b->setText(text);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

TRemoteAlarmUpViewForm::TRemoteAlarmUpViewForm(const Links& links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), links_(links) {
  setObjectName(QStringLiteral("RemoteAlarmUpViewForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    远程报警信息"));

  auto* bar = new QHBoxLayout;
  bt_Connect = toolButton(this, "bt_Connect", QStringLiteral("连接所选"));
  bt_Clear = toolButton(this, "bt_Clear", QStringLiteral("清空"));
  bt_LoadSound = toolButton(this, "bt_LoadSound", QStringLiteral("加载"));
  bt_LoadSound->setToolTip(QStringLiteral("加载报警声音文件"));
  bt_Close = toolButton(this, "bt_Close", QStringLiteral("关闭"));
  cb_AutoPopup = ui::named<QCheckBox>("cb_AutoPopup", QStringLiteral("自动弹出"), this);
  cb_AutoPopup->setChecked(true);
  cb_AutoConnect =
      ui::named<QCheckBox>("cb_AutoConnect", QStringLiteral("自动连接于当前通道"), this);
  cb_Sound = ui::named<QCheckBox>("cb_Sound", QStringLiteral("声音提示"), this);
  cb_Sound->setChecked(true);
  se_SoundTime = ui::named<QSpinBox>("se_SoundTime", this);
  se_SoundTime->setRange(kMinSoundSeconds, kMaxSoundSeconds);
  se_SoundTime->setValue(kDefaultSoundSeconds);
  for (QWidget* w : std::initializer_list<QWidget*>{bt_Connect, bt_Clear, bt_LoadSound, bt_Close,
                                                    cb_AutoPopup, cb_AutoConnect, cb_Sound}) {
    bar->addWidget(w);
  }
  bar->addWidget(new QLabel(QStringLiteral("时间："), this));
  bar->addWidget(se_SoundTime);
  bar->addWidget(new QLabel(QStringLiteral("秒"), this));
  bar->addStretch();

  lv_AlarmList = ui::named<QTableWidget>("lv_AlarmList", 0, kColumns, this);
  lv_AlarmList->setHorizontalHeaderLabels(
      {QStringLiteral("时间"), QStringLiteral("类型"), QStringLiteral("主控通道"),
       QStringLiteral("视频侦测区域/探头"), QStringLiteral("主控地址")});
  for (int c = 0; c < kColumns; ++c) lv_AlarmList->setColumnWidth(c, kColumnWidths[c]);
  lv_AlarmList->horizontalHeader()->setStretchLastSection(true);
  lv_AlarmList->verticalHeader()->hide();
  lv_AlarmList->setShowGrid(true);
  lv_AlarmList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_AlarmList->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_AlarmList->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(lv_AlarmList);
  resize(680, 300);

  SoundTimer = ui::named<QTimer>("SoundTimer", this);
  SoundTimer->setSingleShot(true);

  connect(bt_Connect, &QToolButton::clicked, this, [this] { ConnectSelected(); });
  connect(lv_AlarmList, &QTableWidget::cellDoubleClicked, this, [this] { ConnectSelected(); });
  connect(bt_Clear, &QToolButton::clicked, this, [this] { lv_AlarmList->setRowCount(0); });
  connect(bt_Close, &QToolButton::clicked, this, [this] { close(); });
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          [this] { close(); });
  connect(bt_LoadSound, &QToolButton::clicked, this, [this] { chooseSoundFile(); });
  connect(SoundTimer, &QTimer::timeout, this, [this] { StopTone(); });
  connect(cb_Sound, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) StopTone();
  });
}

TRemoteAlarmUpViewForm::~TRemoteAlarmUpViewForm() = default;

bool TRemoteAlarmUpViewForm::EnqueueReport(const TAlarmReport& report) {
  if (report.AddressLength() == 0) return false;
  // Reports already waiting are kept and the new one is given up: with 1000 queued, the next call
  // returns false and dropped_ rises by one. A report without an address is refused above and not
  // counted.
  if (static_cast<int>(queue_.size()) >= kMaxQueued) {
    ++dropped_;
    return false;
  }
  queue_.push_back(report);
  return true;
}

bool TRemoteAlarmUpViewForm::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<const platform::WindowMessage*>(e);
    if (m->message() == msg::kAlarmQueued && m->wParam() == 0) {
      showOldest();
      return true;
    }
  }
  return QWidget::event(e);
}

void TRemoteAlarmUpViewForm::showOldest() {
  if (queue_.empty()) return;
  const TAlarmReport report = queue_.front();
  addRow(report);
  if (cb_Sound->isChecked()) {
    if (links_.Audio != nullptr) links_.Audio->SetRemoteAlarmSound(true);
    SoundTimer->start(se_SoundTime->value() * 1000);
  }
  queue_.pop_front();
  if (cb_AutoPopup->isChecked() && links_.Form != nullptr && links_.Form->isVisible()) {
    // A window its owner has placed already keeps that place.
    if (!placed_ && !testAttribute(Qt::WA_Moved)) placeBesideForm();
    show();
  }
  if (cb_AutoConnect->isChecked()) ConnectSelected();
  // The row just added goes with the others.
  if (lv_AlarmList->rowCount() > kMaxRows) lv_AlarmList->setRowCount(0);
}

void TRemoteAlarmUpViewForm::placeBesideForm() {
  placed_ = true;
  // Below the form when the screen has room, else over its lower right corner: the first
  // panels, where an operator looks first, stay in sight.
  const QRect form(links_.Form->mapToGlobal(QPoint(0, 0)), links_.Form->size());
  const QScreen* screen = links_.Form->screen();
  // Without a screen the rectangle is invalid, the room check below is skipped and the place under
  // the form stands.
  const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect();
  QPoint at(form.left(), form.bottom() + 1);
  // With form.bottom() at 800 and a height of 300 the window would reach from 801 to 1101; if the
  // screen's usable area ends at 1079, its top goes to 800 - 300 = 500 instead.
  if (avail.isValid() && at.y() + height() > avail.bottom()) {
    at = QPoint(form.right() - width(), form.bottom() - height());
  }
  move(at);
}

void TRemoteAlarmUpViewForm::addRow(const TAlarmReport& r) {
  // Area and channel count from 0 in the report and from 1 in the list; ConnectSelected takes the
  // 1 off the channel again.
  QString area = QString::number(r.Area() + 1);
  if (r.Kind() == TAlarmReport::kSensor) {
    area += QStringLiteral(" (报警盒地址：") + QString::number(r.BoxAddress());
  }
  const QDateTime when = platform::fromOleDate(r.Time());
  const QString cells[kColumns] = {
      when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(),
      kindText(r.Kind()),
      QString::number(r.ChannelNo() + 1),
      area,
      QString::fromStdString(r.Address()),
  };
  // New rows go to the end, which is why focusNewestRow takes the last row for the newest.
  const int row = lv_AlarmList->rowCount();
  lv_AlarmList->insertRow(row);
  for (int c = 0; c < kColumns; ++c) lv_AlarmList->setItem(row, c, new QTableWidgetItem(cells[c]));
  // Moving the focus lays the list out again; during a burst of reports only the last row's
  // move is seen, so it is made once the burst has been listed.
  if (!focusPending_) {
    focusPending_ = true;
    // A delay of 0 runs the call once control is back in the event loop. Giving this as context
    // drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { focusNewestRow(); });
  }
}

void TRemoteAlarmUpViewForm::focusNewestRow() {
  // Cleared before anything else, so that the next added row can schedule a move again.
  focusPending_ = false;
  // The list may have been emptied since the move was scheduled; last is then -1 and the focus is
  // left alone.
  const int last = lv_AlarmList->rowCount() - 1;
  if (last >= 0) lv_AlarmList->setCurrentCell(last, 0);
}

void TRemoteAlarmUpViewForm::StopTone() {
  // The timer, the check box and outside callers all end the tone here, so stopping a timer that
  // has already fired must be, and is, without effect.
  if (links_.Audio != nullptr) links_.Audio->SetRemoteAlarmSound(false);
  SoundTimer->stop();
}

void TRemoteAlarmUpViewForm::ConnectSelected() {
  // "自动连接于当前通道" acts on the row just added.
  if (focusPending_) focusNewestRow();
  const int row = lv_AlarmList->currentRow();
  if (row < 0 || links_.Preview == nullptr || links_.NetClient == nullptr) return;
  const int p = links_.Preview->SelectedPanel;
  // The target is the panel selected at this moment, which need not be the one selected when the
  // report came in.
  if (p < 0 || p >= links_.Preview->ChannelCount()) return;
  const QTableWidgetItem* channelItem = lv_AlarmList->item(row, kChannel);
  const QTableWidgetItem* addressItem = lv_AlarmList->item(row, kAddress);
  if (channelItem == nullptr || addressItem == nullptr) return;
  // The text "5" gives channel 4. Text that is not a number converts to 0 and so gives -1, which
  // is refused below.
  const int ch = channelItem->text().toInt() - 1;
  const std::string host = addressItem->text().toStdString();
  if (ch < 0 || host.empty()) return;

  // Works on a copy of the panel's record: only the channel and, for a known server, the server
  // index change, the other fields go along as they are.
  settings::TChannelRecord record = links_.NetClient->Slot(p);
  // All three must hold. A panel assigned to this channel but without a requested preview is still
  // reassigned, which is how the preview gets opened.
  if (links_.Preview->PreviewRequested(p) && record.channelNo() == ch &&
      links_.NetClient->ServerOfSlot(p).Address == host) {
    return;  // the panel shows that channel already
  }
  record.setChannelNo(ch);
  // A server the directory knows is reached with its own entry (its log-in and ports); for one
  // it does not know, the panel's own server entry is used at the reported address.
  std::string address =
      platform::gbkToUtf8(platform::cutGbk(platform::utf8ToGbk(host), kAddressBytes));
  // The comparison uses the full host, not the text cut to 50 GBK bytes. The first valid entry
  // that matches wins: a match in the third entry gives index 2, and the emptied address leaves
  // the choice of server to that index.
  if (links_.Directory != nullptr) {
    const auto& servers = links_.Directory->Servers;
    for (std::size_t k = 0; k < servers.size(); ++k) {
      if (servers[k].Valid && servers[k].Address == host) {
        record.setServerIndex(static_cast<std::int32_t>(k));
        address.clear();
        break;
      }
    }
  }
  // Copied to a local so that the callback holds the opener and the panel number, not this window.
  TThreadOpenAllForAlarmUp* opener = links_.Opener;
  links_.Preview->ReassignPanel(p, record, address, [opener, p] {
    if (opener == nullptr) return;
    opener->SetEntry(TThreadOpenAllForAlarmUp::kPreviewQueue, p, true);
    opener->SetEntry(TThreadOpenAllForAlarmUp::kRecordQueue, p, false);
  });
}

void TRemoteAlarmUpViewForm::chooseSoundFile() {
  auto* dialog =
      new QFileDialog(this, windowTitle(), QString(), QStringLiteral("Wav files (*.wav)"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setDefaultSuffix(QStringLiteral("wav"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString& file) { LoadSoundFile(file); });
  // open() returns at once, so reports go on being listed while the dialog is up; the dialog
  // deletes itself when closed.
  dialog->open();
}

bool TRemoteAlarmUpViewForm::LoadSoundFile(const QString& file) {
  const auto folder = platform::mapDosPath(links_.DataFolder);
  if (!folder || file.isEmpty() || !QFileInfo(file).isFile()) return false;
  std::error_code ec;
  // The error is not looked at here: without the folder the copy below fails and the result is
  // false.
  std::filesystem::create_directories(*folder, ec);
  const std::filesystem::path target = *folder / "CA.WAV";
  const std::filesystem::path fresh = *folder / "CA.WAV.new";
  // Whatever case the old file's name has, it is the one replaced.
  const auto old = findDataFolderFile(links_.DataFolder, "CA.WAV");
  const auto toQt = [](const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
  };
  // When the chosen file is the stored sound itself, nothing is copied or removed and it is only
  // played again.
  if (!old || QFileInfo(toQt(*old)) != QFileInfo(file)) {
    // The old sound stays until the new one is there whole.
    QFile::remove(toQt(fresh));
    // QFile::copy does not overwrite, so a leftover of an earlier attempt has to be removed first.
    if (!QFile::copy(file, toQt(fresh))) return false;
    // A file stored as "ca.wav" would otherwise remain beside "CA.WAV" where names are
    // case-sensitive, and the search ignoring case could find either.
    if (old && *old != target) QFile::remove(toQt(*old));
    if (!platform::replaceFile(fresh, target)) {
      QFile::remove(toQt(fresh));
      return false;
    }
  }
  // Destroying the old player joins its thread. Assigning alone would start the new sound before
  // the old one was stopped.
  player_.reset();  // a sound still playing is cut off
  player_ = std::make_unique<TThreadPlaySound>(
      old && QFileInfo(toQt(*old)) == QFileInfo(file) ? *old : target);
  return true;
}
