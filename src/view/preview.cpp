/*
 * Runs the grid of preview panels: it builds the widgets, lays them out in splits, pages and a
 * full-screen area, and turns mouse input into selection, camera steering, region zoom or the
 * context menu. Opening goes from RequestOpen through a client check whose answer, on another
 * thread, calls OpenPreview; ClosePreview raises the panel's ticket so that a late answer opens
 * nothing. Other threads change flags in a panel's record and post messages, which event turns
 * into widget changes on the UI thread. The layout methods share PanelRects, splitFirst_,
 * splitCount_ and maximized_.
 */
#include "view/preview.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "net/capture_channel.h"
#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "platform/drives.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "view/grid_pictures.h"
#include "view/page_tour.h"
#include "view/ptz_steering.h"
#include "view/recorder_link.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"

TPreview* gPreview = nullptr;

// Lets a client check that answers on its own thread reach the grid only while it exists.
struct TPreview::Lifeline {
  // The answer of a check holds this through the whole of OpenPreview, so the destructor and
  // cancelPendingOpen wait for an opening under way. It is not recursive: code reached from
  // OpenPreview must not call ClosePreview on the same thread, which would lock it again.
  std::mutex lock;
  // guarded by lock
  TPreview* preview = nullptr;
};

namespace {

// Thirteen rows of 15-pixel buttons between the preview bar (bottom 96) and the open-all and
// close-all buttons (top 314): the 49th button clears them.
constexpr int kIndicatorTop = 100;
constexpr int kIndicatorRowHeight = 16;
// Panel i takes column i % 4 and row i / 4, so panel 5 sits at x 810 and y 116, before the side
// bar shift is added to x.
constexpr std::array<int, 4> kIndicatorLeft{784, 810, 834, 858};
constexpr int kFullAreaBackdropWidth = 1024;
constexpr int kFullAreaBackdropHeight = 768;
// 0xF0CBA6 in the blue-green-red order of the colour values: red A6, green CB, blue F0.
const QColor kFullAreaColor(0xA6, 0xCB, 0xF0);
// 0xFF0000 in that order: blue.
const QColor kSelectFrameColor(0x00, 0x00, 0xFF);
const QColor kLabelColor(0x00, 0xFF, 0x00);
constexpr int kAlarmLabelLeft = 20;
constexpr int kColorDatagramSize = 28;
constexpr int kDefaultMessageServerPort = 57000;
// The source picture space of the decoder's display regions.
constexpr int kZoomSourceWidth = 352;
constexpr int kZoomSourceHeight = 288;
// Before a channel is put into a slot its old connection has wound down.
constexpr int kAssignDelayMs = 50;

// Right and Bottom lie just outside the rectangle, so {10, 20, 110, 80} becomes 100 by 60 pixels
// at (10, 20).
QRect toQRect(const settings::TRect& r) {
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// One edge of the selection outline. It paints itself instead of filling its background, so
// the toolkit does not count it as opaque: the panel under it then repaints whole and can write
// its picture straight into the window, and the edge is painted over it in the same pass.
class SelectFrameEdge : public QWidget {
 public:
  explicit SelectFrameEdge(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
  }
};

// A state holds two facts at once: which area the grid uses, and whether the panel sits in its
// cell or fills that area. isFull asks for the first, isGrid for the second.
bool isFull(int state) {
  return state == TPreview::kStateFullGrid || state == TPreview::kStateFullMaximized;
}
bool isGrid(int state) {
  return state == TPreview::kStateFullGrid || state == TPreview::kStateGrid;
}

// v * to / from to the nearest integer, halves to even, in exact integer arithmetic.
int scaleHalfEven(int v, int to, int from) {
  // A panel without width or height maps every edge to 0; the region is then empty and the release
  // handler drops it.
  if (from <= 0) return 0;
  const long long num = static_cast<long long>(v) * to;
  long long q = num / from;
  const long long r = num % from;
  // Scaling to 352 from 704, v = 1 leaves exactly half with q = 0, which is even and stays 0; v =
  // 3 leaves half with q = 1, which is odd and becomes 2.
  if (2 * r > from || (2 * r == from && (q & 1) != 0)) ++q;
  return static_cast<int>(q);
}

// Menu captions show '&' as typed, not as a shortcut mark.
QString caption(const std::string& utf8) {
  return QString::fromStdString(utf8).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Qt looks through a menu's rows on every insertion, so one menu of n rows costs n² to build
// (a directory of 150,000 channels froze the window for 24 s). Rows past kMenuRows go into
// sub-menus of kMenuRows rows each, which keeps a rebuild linear in the rows.
constexpr int kMenuRows = 256;

// Appends rows to one menu and spreads them over blocks. It counts the rows added through itself,
// not those already in the menu, so one run of rows must go through one instance. The menu must
// outlive it, because the destructor still writes the last block's title.
class MenuRows {
 public:
  explicit MenuRows(QMenu* menu) : menu_(menu) {}
  ~MenuRows() { nameLastBlock(); }
  MenuRows(const MenuRows&) = delete;
  MenuRows& operator=(const MenuRows&) = delete;

  QAction* addAction(const QString& text) { return next()->addAction(text); }
  QMenu* addMenu(const QString& text) { return next()->addMenu(text); }

 private:
  QMenu* next() {
    // Rows 1 to 256 go straight into the menu. Row 257 finds count_ at 256 and opens the first
    // sub-menu, row 513 the second. The test runs before the count goes up, so a sub-menu is made
    // only when a row is there to fill it.
    if (count_ >= kMenuRows && count_ % kMenuRows == 0) {
      nameLastBlock();
      block_ = menu_->addMenu(QString());
      blockFirst_ = count_ + 1;
    }
    ++count_;
    return count_ <= kMenuRows ? menu_ : block_;
  }
  void nameLastBlock() {
    // The title needs the number of the last row, known only when the next block opens or the
    // builder goes. A block begun at row 257 and left at row 300 reads "257–300".
    if (block_ != nullptr) block_->setTitle(QStringLiteral("%1–%2").arg(blockFirst_).arg(count_));
  }

  QMenu* menu_;
  QMenu* block_ = nullptr;
  int count_ = 0;
  int blockFirst_ = 0;
};

// The steering table: the cursor shown while hovering a zone, and the pad button the left and
// the right button drive there (-1: none).
struct Zone {
  // 0 stands for no steering in the zone. The others are odd because a press shows the number
  // after the hover picture's, and the release goes back by one.
  int cursor;
  int left;
  int right;
};
// Ordered row by row from the top left, to match the col + 3 * row that zoneOf returns. The middle
// zone, index 4, drives nothing, which leaves a double-click there free to maximise the panel.
constexpr std::array<Zone, 9> kZones{{
    {1, TPtzSteering::kUpLeft, -1},
    {3, TPtzSteering::kUp, TPtzSteering::kZoomLeft},
    {5, TPtzSteering::kUpRight, -1},
    {7, TPtzSteering::kLeft, TPtzSteering::kFocusLeft},
    {0, -1, -1},
    {9, TPtzSteering::kRight, TPtzSteering::kFocusRight},
    {11, TPtzSteering::kDownLeft, -1},
    {13, TPtzSteering::kDown, TPtzSteering::kZoomRight},
    {15, TPtzSteering::kDownRight, -1},
}};

}  // namespace

TPreview::TPreview(QWidget* form, QObject* messageTarget, const Links& links)
    : QObject(form),
      form_(form),
      messageTarget_(messageTarget),
      links_(links),
      lifeline_(std::make_shared<Lifeline>()) {
  // Set without the lock, since no check has been given the lifeline yet.
  lifeline_->preview = this;
  refreshChannelCount();

  // 1. The split modes.
  SplitMenu = new QMenu(form_);
  SplitMenu->setObjectName(QStringLiteral("SplitMenu"));
  splitGroup_ = new QActionGroup(SplitMenu);
  buildSplitItems(SplitMenu, splitGroup_);

  // 2.
  FullAreaBackdrop = new QWidget(form_);
  FullAreaBackdrop->setObjectName(QStringLiteral("FullAreaBackdrop"));
  FullAreaBackdrop->setGeometry(0, 0, kFullAreaBackdropWidth, kFullAreaBackdropHeight);
  FullAreaBackdrop->setAutoFillBackground(true);
  QPalette pal = FullAreaBackdrop->palette();
  pal.setColor(QPalette::Window, kFullAreaColor);
  FullAreaBackdrop->setPalette(pal);
  FullAreaBackdrop->hide();
  for (int i = 0; i < kPanelCount; ++i) Record(i).Index = i;

  // 3. Stays hidden; it only lends its picture to the backdrops.
  BackgroundImage = new TGridImage(form_, QStringLiteral("BackgroundImage"), true);
  BackgroundImage->setGeometry(toQRect(kNormalArea));
  BackgroundImage->hide();
  // Has to come before the panels are built, because buildPanel hands background_ to each
  // backdrop.
  loadBackground();

  // 4.
  for (int i = 0; i < kPanelCount; ++i) buildPanel(i);

  // 5.
  for (std::size_t k = 0; k < SelectFrame.size(); ++k) {
    // The form is only the first parent: showSelectFrame moves the edges into the selected panel.
    auto* edge = new SelectFrameEdge(form_);
    edge->setObjectName(QStringLiteral("SelectFrame_%1").arg(k));
    QPalette p = edge->palette();
    p.setColor(QPalette::Window, kSelectFrameColor);
    edge->setPalette(p);
    edge->setAttribute(Qt::WA_TransparentForMouseEvents);
    edge->hide();
    SelectFrame[k] = edge;
  }

  ContextMenu = new QMenu(form_);
  ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
  Tour = new TPageTour(*this, {}, this);
  // Needs ContextMenu and Tour in place, as it rebuilds the menu and that reads whether the tour
  // is running.
  BindPanels();
  SplitMode = static_cast<int>(links_.SystemInfo->PanelRects.size());
}

// The order matters. Clearing the lifeline first waits for an answer being handled and turns later
// ones away. Then each panel loses its Owner, so that nothing more is posted to this grid, its
// stream is closed and its slot unbound. Only after that do the widgets go, which the decoder
// draws into.
TPreview::~TPreview() {
  {
    std::lock_guard lock(lifeline_->lock);
    lifeline_->preview = nullptr;
  }
  for (int i = 0; i < kPanelCount; ++i) {
    TPanelRecord& r = Record(i);
    r.Owner = nullptr;
    if (links_.NetClient != nullptr) {
      if (r.PreviewRequested.load() || r.Playing.load()) links_.NetClient->ClosePreviewStream(i);
      links_.NetClient->BindPanel(i, nullptr);
    }
  }
  // The grid's widgets are children of the form, which outlives the grid.
  for (QWidget* edge : SelectFrame) delete edge;
  for (int i = 0; i < kPanelCount; ++i) {
    // The indicator is a child of the form, not of the panel, so deleting the panel would not take
    // it along.
    delete Record(i).Indicator;
    delete Record(i).Panel;  // with its backdrop and labels
  }
  delete FullAreaBackdrop;
  delete BackgroundImage;
  delete ContextMenu;
  delete SplitMenu;
}

// The clamp keeps loops over the channels inside the panel records when the system reports more
// channels than there are panels. The stored number is a copy, so a change of
// SystemInfo->ChannelCount counts here only after the next call.
void TPreview::refreshChannelCount() {
  channelCount_.store(std::clamp<int>(links_.SystemInfo->ChannelCount, 0, kPanelCount));
}

// The grid does not own the two threads and never deletes them. Either may be null; the click
// handlers then skip the request.
void TPreview::SetBatchThreads(TThreadOpenAll* openAll, TThreadCloseAll* closeAll) {
  openAll_ = openAll;
  closeAll_ = closeAll;
}

// Fills both the stand-alone split menu and the one inside the context menu. The mode travels in
// the action's data, where updateSplitItems reads it. The handler hangs on triggered, which
// setChecked does not emit, so refreshing the check marks never starts a split.
void TPreview::buildSplitItems(QMenu* menu, QActionGroup* group) {
  group->setExclusive(true);
  for (int mode : kSplitModes) {
    QAction* a = menu->addAction(QStringLiteral("%1 画面").arg(mode));
    a->setObjectName(QStringLiteral("SplitItem_%1").arg(mode));
    a->setCheckable(true);
    a->setData(mode);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, mode] { SplitMenuClick(mode); });
  }
}

void TPreview::loadBackground() {
  // The file name is appended as it is, so DataPath must end with its separator.
  const std::string dataPath = links_.SystemInfo->DataPath;
  for (const char* name : {"BG.BMP", "BG.JPG"}) {
    const auto path = platform::mapDosPath(dataPath + name);
    if (!path) continue;
    const QString file = QString::fromStdString(path->string());
    if (!QFileInfo::exists(file)) continue;
    QPixmap pm;
    // A BG.BMP that exists but does not load lets BG.JPG have its turn. If neither loads,
    // background_ keeps what it held and is still handed on below.
    if (pm.load(file)) {
      background_ = pm;
      break;
    }
  }
  BackgroundImage->setPicture(background_);
}

// Creates the widgets of one panel and connects them. The panel starts hidden and disabled, and a
// layout method places and shows it later.
void TPreview::buildPanel(int i) {
  TPanelRecord& r = Record(i);
  r.Panel = new TCZPanel(form_, i);
  r.Panel->hide();
  r.Panel->setEnabled(false);
  r.State = kStateGrid;
  // The decoder's target is stored before BindPanels lets a connection see the record.
  r.Window = r.Panel->handle();
  connect(r.Panel, &TCZPanel::clicked, this, [this, i] { PanelClick(i); });
  connect(r.Panel, &TCZPanel::doubleClicked, this, [this, i] { PanelDblClick(i); });
  connect(r.Panel, &TCZPanel::mousePressed, this,
          [this, i](QMouseEvent* e) { panelMousePress(i, e); });
  connect(r.Panel, &TCZPanel::mouseReleased, this,
          [this, i](QMouseEvent* e) { panelMouseRelease(i, e); });
  connect(r.Panel, &TCZPanel::mouseMoved, this,
          [this, i](QMouseEvent* e) { panelMouseMove(i, e); });
  connect(r.Panel, &TCZPanel::OnMouseLeave, this, [this, i] { panelMouseLeave(i); });

  // The backdrop and the labels let the mouse through, so the panel's handlers serve them.
  r.Backdrop = new TGridImage(r.Panel, QStringLiteral("Backdrop_%1").arg(i), true);
  r.Backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
  r.Backdrop->setPicture(background_);
  r.Caption = new TPanelCaption(r.Panel);
  r.Caption->setObjectName(QStringLiteral("Caption_%1").arg(i));
  r.Status = new TPanelStatus(r.Panel);
  r.Status->setObjectName(QStringLiteral("Status_%1").arg(i));

  // Pictures carry the panel's number from 1, while indexes and object names count from 0.
  r.IdlePicture = grid::indicatorPicture(i + 1, false);
  r.WorkPicture = grid::indicatorPicture(i + 1, true);
  r.Indicator = new TGridImage(form_, QStringLiteral("Indicator_%1").arg(i), false);
  r.Indicator->move(kIndicatorLeft[static_cast<std::size_t>(i % 4)] + sideBarShift_,
                    kIndicatorTop + kIndicatorRowHeight * (i / 4));
  r.Indicator->setPicture(r.IdlePicture);
  r.Indicator->hide();
  connect(r.Indicator, &TGridImage::clicked, this, [this, i] { IndicatorClick(i); });

  // Both labels are made after the backdrop, the caption and the state line, so they start above
  // them. The recording mark stands at x 0 and the alarm mark at x 20, so the two can show side by
  // side.
  const auto makeLabel = [&](const QString& name, int left) {
    auto* label = new QLabel(r.Panel);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kLabelColor);
    label->setPalette(p);
    label->move(left, 0);
    label->hide();
    return label;
  };
  r.RecordLabel = makeLabel(QStringLiteral("RecordLabel_%1").arg(i), 0);
  r.AlarmLabel = makeLabel(QStringLiteral("AlarmLabel_%1").arg(i), kAlarmLabelLeft);
}

// Binds the panels that have a channel, then refreshes every caption and the menu, because both
// show names from the directory. The rebuild replaces the menu's actions, so pointers to them
// taken earlier must not be kept.
void TPreview::BindPanels() {
  refreshChannelCount();
  if (links_.NetClient != nullptr) {
    for (int i = 0; i < ChannelCount(); ++i) {
      TPanelRecord& r = Record(i);
      r.Owner = this;
      links_.NetClient->BindPanel(i, &r);
    }
  }
  // Runs over the panels without a channel as well: for them updateCaption hides the caption.
  for (int i = 0; i < kPanelCount; ++i) updateCaption(i);
  rebuildContextMenu();
}

void TPreview::updateCaption(int i) {
  TPanelRecord& r = Record(i);
  // isHidden asks whether the state line itself was hidden. isVisible would also say no while the
  // panel or the form is not on screen, and the caption would then come up together with the state
  // line.
  const bool closed =
      validPanel(i) && !r.Playing.load() && !r.PreviewRequested.load() && r.Status->isHidden();
  if (closed) {
    const settings::TNetClientSet& dir = *links_.Directory;
    settings::TChannelRecord channel;
    if (links_.NetClient != nullptr) {
      // The slot is asked before the directory's list, since ReassignPanel can put another channel
      // into the slot than the one at this index.
      channel = links_.NetClient->Slot(i);
    } else if (static_cast<std::size_t>(i) < dir.Channels.size()) {
      channel = dir.Channels[static_cast<std::size_t>(i)];
    }
    // An index outside the server list gives an empty name, and the caption then draws its first
    // line alone.
    const int server = channel.serverIndex();
    const QString serverName =
        server >= 0 && static_cast<std::size_t>(server) < dir.Servers.size()
            ? QString::fromStdString(dir.Servers[static_cast<std::size_t>(server)].Name)
            : QString();
    r.Caption->SetText(QStringLiteral("%1  %2")
                           .arg(channel.channelNo() + 1)
                           .arg(QString::fromStdString(channel.name())),
                       serverName);
  }
  r.Caption->setVisible(closed);
  if (closed) {
    // Caption first, labels after it: in the other order its band could cover the recording and
    // alarm marks.
    r.Caption->raise();
    r.RecordLabel->raise();
    r.AlarmLabel->raise();
  }
}

void TPreview::notice(const QString& text) {
  if (onNotice) onNotice(text);
}

void TPreview::rebuildContextMenu() {
  // Sub-menus are children of the menu; clear() alone would leave them behind. The split
  // items' group goes with its sub-menu.
  for (QMenu* sub : ContextMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
    delete sub;
  }
  contextSplitGroup_ = nullptr;
  ContextMenu->clear();

  QAction* full = ContextMenu->addAction(QStringLiteral("全屏切换"));
  full->setObjectName(QStringLiteral("FullAreaItem"));
  connect(full, &QAction::triggered, this, [this] { ToggleFullArea(); });
  RegionZoomItem = ContextMenu->addAction(QStringLiteral("局部放大"));
  RegionZoomItem->setObjectName(QStringLiteral("RegionZoomItem"));
  connect(RegionZoomItem, &QAction::triggered, this, [this] { StartRegionZoom(); });
  AlarmMuteItem = ContextMenu->addAction(QStringLiteral("报警静音"));
  AlarmMuteItem->setObjectName(QStringLiteral("AlarmMuteItem"));
  AlarmMuteItem->setCheckable(true);
  // Done before the connection below, so that restoring the mark after a rebuild does not call
  // onAlarmMute.
  AlarmMuteItem->setChecked(alarmMuted_);
  connect(AlarmMuteItem, &QAction::toggled, this, [this](bool on) {
    alarmMuted_ = on;
    if (onAlarmMute) onAlarmMute(on);
  });
  // The operator's own switch for recording the menu's panel to local files.
  LocalRecordItem = ContextMenu->addAction(QStringLiteral("本地录像"));
  LocalRecordItem->setObjectName(QStringLiteral("LocalRecordItem"));
  LocalRecordItem->setCheckable(true);
  // Listens to triggered, not toggled: the check mark is set from the recorder's state before the
  // menu opens, and that must not start or stop a recording.
  connect(LocalRecordItem, &QAction::triggered, this, [this](bool on) { LocalRecordClick(on); });
  enableBuiltItems();
  ContextMenu->addSeparator();
  QMenu* split = ContextMenu->addMenu(QStringLiteral("画面分割"));
  split->setObjectName(QStringLiteral("ContextSplitMenu"));
  contextSplitGroup_ = new QActionGroup(split);
  buildSplitItems(split, contextSplitGroup_);
  // The page tour goes through the pages of the split chosen above.
  TourItem = ContextMenu->addAction(QStringLiteral("轮巡"));
  TourItem->setObjectName(QStringLiteral("TourItem"));
  TourItem->setCheckable(true);
  TourItem->setChecked(Tour->Running());
  connect(TourItem, &QAction::triggered, this, [this](bool on) {
    if (on) {
      Tour->Start();
    } else {
      Tour->Stop();
    }
  });
  TourDwellItem = ContextMenu->addAction(QStringLiteral("轮巡间隔…"));
  TourDwellItem->setObjectName(QStringLiteral("TourDwellItem"));
  connect(TourDwellItem, &QAction::triggered, this, [this] {
    bool ok = false;
    const int s = QInputDialog::getInt(
        form_, QStringLiteral("轮巡间隔"), QStringLiteral("每页秒数："), Tour->DwellSeconds(),
        TPageTour::kMinDwellSeconds, TPageTour::kMaxDwellSeconds, 1, &ok);
    // A cancelled dialog leaves the dwell time as it was.
    if (ok) Tour->SetDwellSeconds(s);
  });
  ContextMenu->addSeparator();

  const settings::TNetClientSet& dir = *links_.Directory;
  QMenu* groups = ContextMenu->addMenu(QStringLiteral("切换到组"));
  groups->setObjectName(QStringLiteral("SwitchGroupMenu"));
  MenuRows groupRows(groups);
  for (std::size_t g = 0; g < dir.Groups.size(); ++g) {
    QAction* a = groupRows.addAction(caption(dir.Groups[g].name()));
    a->setData(static_cast<int>(g));
    const int index = static_cast<int>(g);
    connect(a, &QAction::triggered, this, [this, index] { SwitchGroupClick(index); });
  }
  ContextMenu->addSeparator();
  // Marks where the channel rows begin. enableForMenuPanel disables all rows from here on for a
  // spare cell, so an item that should stay usable there has to be added above this line.
  channelRowsFirst_ = static_cast<int>(ContextMenu->actions().size());
  std::vector<bool> visited(dir.Groups.size(), false);
  MenuRows topRows(ContextMenu);
  for (std::size_t g = 0; g < dir.Groups.size(); ++g) {
    // Groups with parent 0 start a tree, and addGroupTree hangs the others below them. A group
    // whose chain of parents never reaches such a start has no row here, though the list for
    // switching groups still has it.
    if (dir.Groups[g].parentId() != 0 || visited[g]) continue;
    visited[g] = true;
    QMenu* sub = topRows.addMenu(caption(dir.Groups[g].name()));
    addGroupTree(sub, static_cast<int>(g), visited);
  }
}

// Lists the group's channels first and then, depth first, the groups that name it as their parent.
// visited is shared by the whole walk and set before each descent, which bounds the recursion by
// the number of groups.
void TPreview::addGroupTree(QMenu* menu, int groupIndex, std::vector<bool>& visited) {
  const settings::TNetClientSet& dir = *links_.Directory;
  const settings::TGroupRecord& group = dir.Groups[static_cast<std::size_t>(groupIndex)];
  MenuRows rows(menu);
  for (const settings::TChannelRecord& channel : group.ChannelList) {
    QAction* a = rows.addAction(caption(channel.name()));
    // The row keeps its own copy of the record, so it does not depend on the directory's lists
    // staying where they are. Passing its address on is fine because ReassignPanel copies the
    // record again for its timer.
    const settings::TChannelRecord copy = channel;
    connect(a, &QAction::triggered, this, [this, copy] { AssignChannel(&copy); });
  }
  // Stored parent ids come from outside: a group is shown once, so a cycle cannot recurse.
  for (std::size_t g = 0; g < dir.Groups.size(); ++g) {
    if (visited[g] || dir.Groups[g].parentId() != group.id()) continue;
    visited[g] = true;
    QMenu* sub = rows.addMenu(caption(dir.Groups[g].name()));
    addGroupTree(sub, static_cast<int>(g), visited);
  }
}

void TPreview::enableBuiltItems() {
  // Items whose subsystem is not wired are disabled, not silently inert.
  if (RegionZoomItem != nullptr) RegionZoomItem->setEnabled(regionZoom_ != nullptr);
  if (AlarmMuteItem != nullptr) AlarmMuteItem->setEnabled(static_cast<bool>(onAlarmMute));
  if (LocalRecordItem != nullptr) LocalRecordItem->setEnabled(recorder_ != nullptr);
}

void TPreview::enableForMenuPanel(int i) {
  // A spare cell after the last channel has nothing to zoom, record or put a channel on.
  const bool inUse = validPanel(i);
  if (RegionZoomItem != nullptr) {
    // Zooming needs a running picture, whereas recording below needs only a channel.
    RegionZoomItem->setEnabled(regionZoom_ != nullptr && inUse && Record(i).Playing.load());
  }
  if (LocalRecordItem != nullptr) LocalRecordItem->setEnabled(recorder_ != nullptr && inUse);
  // A camera raises no alarm of the DVR's.
  if (AlarmMuteItem != nullptr) {
    AlarmMuteItem->setEnabled(
        static_cast<bool>(onAlarmMute) &&
        !(inUse && links_.NetClient != nullptr && links_.NetClient->IsCamera(i)));
  }
  const QList<QAction*> rows = ContextMenu->actions();
  for (qsizetype k = channelRowsFirst_; k < rows.size(); ++k) rows[k]->setEnabled(inUse);
}

bool TPreview::LocalRecordClick(bool on) {
  // The handler acts on the panel the menu was opened on, which the release handler stored, and
  // not on the selected one. True means that the request was handed to the recorder, not that a
  // recording has started or stopped.
  const int p = MenuPanel;
  if (recorder_ == nullptr || !validPanel(p)) {
    notice(QStringLiteral("画面 %1 没有通道，不能录像").arg(p + 1));
    return false;
  }
  if (on) {
    recorder_->RequestRecord(p, TRecorderLink::kReason, TRecorderLink::kCommonRecording);
  } else {
    recorder_->StopRecord(p, TRecorderLink::kReason);
  }
  return true;
}

void TPreview::updateSplitItems(QActionGroup* group) {
  const int cells = static_cast<int>(links_.SystemInfo->PanelRects.size());
  for (QAction* a : group->actions()) {
    const int mode = a->data().toInt();
    // A split may not have more cells than PanelRects has entries: with 16 of them, modes above 16
    // are greyed. SplitMenuClick refuses the same ones.
    a->setEnabled(mode <= cells);
    a->setChecked(mode == SplitMode);
  }
}

// The backdrop, state line and caption are children without a layout manager, so they must be
// resized here whenever the panel is. They take rect(), which starts at (0, 0), because their
// coordinates are relative to the panel.
void TPreview::place(int i, const settings::TRect& r) {
  TPanelRecord& rec = Record(i);
  rec.Panel->setGeometry(toQRect(r));
  rec.Backdrop->setGeometry(rec.Panel->rect());
  rec.Status->setGeometry(rec.Panel->rect());
  rec.Caption->setGeometry(rec.Panel->rect());
}

void TPreview::showPanel(int i, bool on) {
  TPanelRecord& r = Record(i);
  // Kept apart from the widget's own visibility, which would also be false while the form is
  // hidden; RequestOpen and showSelectFrame go by this flag.
  r.Shown = on;
  r.Panel->setEnabled(on);
  r.Panel->setVisible(on);
}

// count is the number of panels with a channel, last the index of the last cell shown. With count
// 6, last 8 and nine rectangles, panels 0 to 5 are in use, 6 to 8 are spare cells that show the
// backdrop, and the rest are hidden. A panel without a rectangle is hidden too.
void TPreview::ApplyDefaultLayout(int count, std::span<const settings::TRect> rects, int indicators,
                                  int last) {
  refreshChannelCount();
  maximized_ = -1;
  const bool full = links_.SystemInfo->VideoArea == fullArea_;
  last = std::min(last, kPanelCount - 1);
  splitFirst_ = 0;
  splitCount_ = std::min(count, last + 1);
  for (int i = 0; i < kPanelCount; ++i) {
    TPanelRecord& r = Record(i);
    if (i <= last && static_cast<std::size_t>(i) < rects.size()) {
      place(i, rects[static_cast<std::size_t>(i)]);
      r.State = full ? kStateFullGrid : kStateGrid;
      if (i < count) {
        r.Backdrop->setVisible(links_.PreviewSet->ShowBackdrop(i) && !r.PreviewRequested.load());
      } else {
        r.Backdrop->show();
      }
      showPanel(i, true);
      r.Panel->raise();
    } else {
      showPanel(i, false);
    }
    r.Indicator->setPicture(r.Playing.load() ? r.WorkPicture : r.IdlePicture);
    r.Indicator->setVisible(i < indicators);
    updateCaption(i);
  }
  showSelectFrame(SelectedPanel);
}

void TPreview::SelectPanel(int i) {
  // The outline is not drawn here; a caller that wants it calls showSelectFrame afterwards.
  SelectedPanel = i;
  // Sent, not posted: the form moves its colour knobs before this returns.
  platform::sendMessage(messageTarget_, msg::kPanelSelected, i, 0);
}

void TPreview::ShowIndicators() {
  for (int i = 0; i < kPanelCount; ++i) Record(i).Indicator->setVisible(i < ChannelCount());
}

void TPreview::HideIndicators() {
  for (int i = 0; i < kPanelCount; ++i) Record(i).Indicator->hide();
}

void TPreview::SplitMenuClick(int mode) {
  const int c = ChannelCount();
  int first = SelectedPanel;
  // Pulls the start back so that the split is filled. With 16 channels, panel 14 selected and mode
  // 4, it begins at 12. A mode larger than the channel count gives a negative start, which the
  // next line makes 0.
  if (first + mode >= c) first = c - mode;
  if (first < 0) first = 0;
  if (mode <= 0 || mode > static_cast<int>(links_.SystemInfo->PanelRects.size())) return;
  maximized_ = -1;
  // The first panel's state tells whether the grid fills the screen, and the new split keeps that.
  ApplySplit(first, std::min(c, mode), isFull(Record(first).State.load()));
  SplitMode = mode;
}

// Shows count panels from first on and hides the others, apart from spare cells after the last
// channel. It sets the shown panels back to a grid state but leaves maximized_ and SplitMode
// alone: callers reset or restore those themselves.
void TPreview::ApplySplit(int first, int count, bool full) {
  const settings::TRect area = links_.SystemInfo->VideoArea;
  if (first < 0 || count <= 0 || first + count > kPanelCount) return;
  std::vector<settings::TRect> cells(static_cast<std::size_t>(count));
  const int n = settings::TArithmetic::GetSplitRects(area, count, cells);
  // Nothing has been changed up to here, so a split that cannot be computed leaves the old layout
  // standing.
  if (n <= 0) return;
  // Every cell of the layout, for the empty ones after the last channel.
  std::vector<settings::TRect> layout(static_cast<std::size_t>(n));
  settings::TArithmetic::GetSplitRects(area, n, layout);
  std::vector<settings::TRect>& table = links_.SystemInfo->PanelRects;

  splitFirst_ = first;
  splitCount_ = count;
  for (int j = 0; j < first; ++j) showPanel(j, false);
  for (int j = first; j < first + count; ++j) {
    TPanelRecord& r = Record(j);
    // cells counts from the start of the split, table from panel 0: in a split that starts at 4,
    // panel 6 takes cells[2] but is stored in table[6].
    const settings::TRect& rect = cells[static_cast<std::size_t>(j - first)];
    // Kept as the panel's place in the grid, where a maximised panel returns to.
    if (static_cast<std::size_t>(j) < table.size()) table[static_cast<std::size_t>(j)] = rect;
    place(j, rect);
    r.Backdrop->setVisible(links_.PreviewSet->ShowBackdrop(j) && !r.PreviewRequested.load());
    r.State = full ? kStateFullGrid : kStateGrid;
    showPanel(j, true);
    r.Panel->raise();
  }
  for (int j = first + count; j < kPanelCount; ++j) showPanel(j, false);
  for (int j = first; j < first + count; ++j) updateCaption(j);
  const int c = ChannelCount();
  // Runs only if the layout has more cells than there are channels. With 6 channels shown from
  // panel 0 in a layout of 9 cells, panels 6, 7 and 8 fill the last three cells with the bare
  // backdrop.
  for (int k = c; k < n && k < kPanelCount; ++k) {
    TPanelRecord& r = Record(k);
    const settings::TRect& rect = layout[static_cast<std::size_t>(k)];
    if (static_cast<std::size_t>(k) < table.size()) table[static_cast<std::size_t>(k)] = rect;
    place(k, rect);
    r.Backdrop->show();
    r.State = full ? kStateFullGrid : kStateGrid;
    showPanel(k, true);
    r.Panel->raise();
  }
  showSelectFrame(SelectedPanel);
  // Panels a page change closed come back whenever they are shown, with or without the tour.
  if (Tour != nullptr) Tour->PanelsShown();
}

// Switches between the window and the whole screen. Both ways lead to the grid of all channels
// from panel 0, so a smaller split, a later page or a maximised panel is given up.
void TPreview::ToggleFullArea() {
  const int c = ChannelCount();
  int shown = -1;
  for (int i = 0; i < c && shown < 0; ++i) {
    if (Record(i).Shown.load()) shown = i;
  }
  maximized_ = -1;
  settings::TSystemInfo& info = *links_.SystemInfo;
  // With no panel shown the area in use tells the mode.
  const bool toNormal =
      shown >= 0 ? isFull(Record(shown).State.load()) : info.VideoArea == fullArea_;
  info.VideoArea = toNormal ? normalArea_ : fullArea_;
  // Has to follow the change of VideoArea and come before the channel count and the size of
  // PanelRects are read again.
  info.Recalculate();
  refreshChannelCount();
  if (toNormal) {
    FullAreaBackdrop->hide();
  } else {
    FullAreaBackdrop->show();
    // Raised over everything in the form first; ApplySplit then raises the panels it shows above
    // it. The other way round it would cover them.
    FullAreaBackdrop->raise();
  }
  ApplySplit(0, ChannelCount(), !toNormal);
  SplitMode = static_cast<int>(info.PanelRects.size());
  if (onFullArea) onFullArea(!toNormal);
}

int TPreview::pageSize() const {
  // The inner max keeps the bounds of clamp in order when there are no channels; the page size is
  // then 1.
  return std::clamp(SplitMode, 1, std::max(1, ChannelCount()));
}

int TPreview::pageFirst(int page) const {
  // The last page is pulled back to stay full: 10 channels at 4 a page give pages that start at 0,
  // 4 and 6, so panels 6 and 7 appear on two pages.
  return std::max(0, std::min(page * pageSize(), ChannelCount() - pageSize()));
}

int TPreview::PageCount() const {
  const int c = ChannelCount();
  // Rounds up: 10 channels at 4 a page make 13 / 4 = 3 pages.
  return c > 0 ? (c + pageSize() - 1) / pageSize() : 0;
}

int TPreview::CurrentPage() const {
  // Compares with the real page starts, as division misjudges the pulled-back last page: with 10
  // channels at 4 a page it starts at 6, and 6 / 4 would say page 1 instead of 2. Division serves
  // only for a split that starts between pages, such as 5, which counts as page 1.
  for (int page = 0; page < PageCount(); ++page) {
    if (pageFirst(page) == splitFirst_) return page;
  }
  return std::min(splitFirst_ / pageSize(), std::max(0, PageCount() - 1));
}

int TPreview::PageOf(int panel) const {
  return std::clamp(panel / pageSize(), 0, std::max(0, PageCount() - 1));
}

void TPreview::ShowPage(int page) {
  if (page < 0 || page >= PageCount()) return;
  const int mode = SplitMode;
  maximized_ = -1;
  ApplySplit(pageFirst(page), pageSize(), InFullArea());
  SplitMode = mode;
}

bool TPreview::InFullArea() const {
  // The mode is read from the rectangle in use, so the normal and the full area must differ for
  // the answer to mean anything.
  return links_.SystemInfo->VideoArea == fullArea_;
}

void TPreview::SetAreas(const settings::TRect& normal, const settings::TRect& full,
                        int sideBarShift) {
  settings::TSystemInfo& info = *links_.SystemInfo;
  // Taken before fullArea_ is replaced; afterwards the comparison would be with the new rectangle.
  const bool wasFull = InFullArea();
  if (normal == normalArea_ && full == fullArea_ && sideBarShift == sideBarShift_) return;
  normalArea_ = normal;
  fullArea_ = full;
  if (sideBarShift != sideBarShift_) {
    sideBarShift_ = sideBarShift;
    for (int i = 0; i < kPanelCount; ++i) {
      Record(i).Indicator->move(kIndicatorLeft[static_cast<std::size_t>(i % 4)] + sideBarShift_,
                                kIndicatorTop + kIndicatorRowHeight * (i / 4));
    }
  }
  info.VideoArea = wasFull ? fullArea_ : normalArea_;
  // The backdrop grows with the full area but never gets smaller than 1024 by 768.
  FullAreaBackdrop->setGeometry(0, 0, std::max(kFullAreaBackdropWidth, fullArea_.Right),
                                std::max(kFullAreaBackdropHeight, fullArea_.Bottom));
  // The layout's rectangles follow the new area; the split shown and a maximised panel stay.
  const int maximized = maximized_.load();
  const int mode = SplitMode;
  info.Recalculate();
  if (splitCount_ > 0) ApplySplit(splitFirst_, splitCount_, wasFull);
  SplitMode = mode;
  if (maximized >= 0) {
    // ApplySplit has just put this panel back into its cell with a grid state. It is spread over
    // the new area again, while its new cell stays in PanelRects for the way back.
    Record(maximized).State = wasFull ? kStateFullMaximized : kStateMaximized;
    PlacePanel(maximized);
    hideSelectFrame();
  }
}

void TPreview::StartRegionZoom() {
  const int p = MenuPanel;
  // Checked again although the menu greys the item: the stream can end while the menu is open.
  if (!validPanel(p) || !Record(p).Playing.load() || regionZoom_ == nullptr) return;
  regionZoom_->Start(p);
}

void TPreview::StartAudio(int i) {
  if (links_.NetClient != nullptr && i >= 0 && i < kPanelCount) links_.NetClient->PlaySound(i);
}

void TPreview::StopAudio(int i) {
  if (links_.NetClient != nullptr && i >= 0 && i < kPanelCount) links_.NetClient->CloseSound(i);
}

// Sends the picture settings of one panel's channel to its server as a single datagram. The result
// is that of the send; no answer from the server is waited for.
bool TPreview::SendColorAdjust(int i, const TColorValues& v) {
  if (!validPanel(i) || links_.NetClient == nullptr || links_.MessageClient == nullptr) {
    return false;
  }
  const TNetClient::SlotServer server = links_.NetClient->ServerOfSlot(i);
  // A camera's colours are its own: the DVR's datagram would reach the wrong peer.
  if (!server.Valid || server.Address.empty() || server.Camera) return false;
  int port = server.Ports.port(settings::TPortSet::UDPMessageServerPort);
  // A port outside 1 to 65535 is replaced by 57000.
  if (port <= 0 || port > 65535) port = kDefaultMessageServerPort;
  // Starts out zeroed, so bytes 1 to 3 and 20 to 27, which are not written below, go out as 0.
  std::array<std::uint8_t, kColorDatagramSize> d{};
  const platform::Bytes b(d);
  // The channel's number on its server, which need not be the panel's index.
  platform::writeU8(b, 0, static_cast<std::uint8_t>(links_.NetClient->Slot(i).channelNo()));
  platform::writeI32(b, 4, v.Brightness);
  platform::writeI32(b, 8, v.Contrast);
  platform::writeI32(b, 12, v.Saturation);
  platform::writeI32(b, 16, v.Hue);
  return links_.MessageClient->SendTo(d.data(), kColorDatagramSize, port,
                                      QString::fromStdString(server.Address));
}

bool TPreview::PreviewRequested(int i) const {
  return i >= 0 && i < kPanelCount && Record(i).PreviewRequested.load();
}

bool TPreview::Playing(int i) const {
  return i >= 0 && i < kPanelCount && Record(i).Playing.load();
}

bool TPreview::LinkShown(int i) const {
  if (i < 0 || i >= kPanelCount) return false;
  const TLinkState link = Record(i).link();
  return link != TLinkState::Idle && link != TLinkState::Playing;
}

// Starts an opening and returns at once: 0 if a preview is already wanted or the check has begun,
// -1 if the panel has no channel, is not shown, lies behind a maximised one, or the check could
// not start. The stream itself is opened later, by the answer.
int TPreview::RequestOpen(int i) {
  if (!validPanel(i)) return -1;
  TPanelRecord& r = Record(i);
  if (r.PreviewRequested.load()) return 0;
  const int maximized = maximized_.load();
  const int state = r.State.load();
  if (!r.Shown.load() || (maximized >= 0 && isGrid(state))) return -1;
  if (links_.NetClient == nullptr) return -1;
  // Each request and each close raises the ticket. If this request gets 5 and the panel is closed
  // before the answer, the ticket stands at 6 and the answer, still holding 5, opens nothing.
  const std::uint64_t ticket = ++r.OpenTicket;
  // A weak pointer, because the answer may come after the grid is gone; lock() then yields
  // nothing, or the record it finds has a null preview.
  std::weak_ptr<Lifeline> weak = lifeline_;
  const bool started =
      links_.NetClient->RequestClientCheck(i, '3', 0, [weak, ticket](int slot, int) {
        const std::shared_ptr<Lifeline> line = weak.lock();
        if (!line) return;
        std::lock_guard lock(line->lock);
        TPreview* preview = line->preview;
        if (preview == nullptr || slot < 0 || slot >= kPanelCount) return;
        if (preview->Record(slot).OpenTicket.load() != ticket) return;  // closed meanwhile
        preview->OpenPreview(slot);
      });
  return started ? 0 : -1;
}

// Normally reached from a check's answer with the lifeline locked and off the UI thread, so it
// touches no widgets.
void TPreview::OpenPreview(int i) {
  if (i < 0 || i >= kPanelCount || links_.NetClient == nullptr) return;
  TNetClient& net = *links_.NetClient;
  TTCPDataClient& client = net.DataClient(i);
  const TCaptureChannel* capture = client.Capture.load();
  // A recording that is connected, or still connecting, already brings this channel's stream, so a
  // second connection is not opened.
  const bool recorderHoldsConnection = capture != nullptr && capture->Recording.load() &&
                                       (client.Connected.load() || client.Connecting.load());
  if (!recorderHoldsConnection) {
    net.OpenPreviewStream(i);
    return;
  }
  // The recording's connection serves the preview too: the stream thread starts the decoder
  // once it sees the request, beginning with the key frame asked for here.
  Record(i).PreviewRequested = true;
  // After the flag: a key frame that came before it was set would pass without starting the
  // preview.
  net.RequestKeyFrame(i);
}

// Returns 1 if a preview was closed, 0 if none was wanted, and -1 if the panel has no channel or
// lies behind a maximised one and the caller did not insist. May be called from any thread, as
// widget work is posted when this is not the grid's own.
int TPreview::ClosePreview(int i, bool evenBehindMaximized) {
  if (!validPanel(i)) return -1;
  TPanelRecord& r = Record(i);
  if (!r.PreviewRequested.load()) {
    // A check still under way for this panel opens nothing now, and its line goes.
    cancelPendingOpen(i);
    if (links_.NetClient != nullptr) links_.NetClient->SetPanelLink(i, TLinkState::Idle);
    return 0;
  }
  if (!evenBehindMaximized && maximized_.load() >= 0 && isGrid(r.State.load())) return -1;
  // Before the stream is closed, so that an answer arriving just after the close cannot open it
  // again.
  cancelPendingOpen(i);
  if (links_.NetClient != nullptr) links_.NetClient->ClosePreviewStream(i);
  // Cleared before the idle look is applied, which shows the backdrop only when no preview is
  // wanted.
  r.PreviewRequested = false;
  if (QThread::currentThread() == thread()) {
    applyIdleLook(i, true);
  } else {
    platform::postMessage(this, msg::kPanelClosed, i, 0);
  }
  return 1;
}

void TPreview::cancelPendingOpen(int i) {
  // Under the lifeline's lock a granted check either has opened already (and the close that
  // follows sees the preview) or sees the new ticket and opens nothing.
  std::lock_guard lock(lifeline_->lock);
  ++Record(i).OpenTicket;
}

// Gives a panel that no longer plays its resting look. A close from this side also removes the
// alarm mark; a stream that ended by itself leaves it standing.
void TPreview::applyIdleLook(int i, bool clearAlarm) {
  TPanelRecord& r = Record(i);
  if (r.Playing.load()) return;  // opened again since
  r.Backdrop->setVisible(links_.PreviewSet->ShowBackdrop(i) && !r.PreviewRequested.load());
  r.Indicator->setPicture(r.IdlePicture);
  if (clearAlarm) {
    r.AlarmLabel->clear();
    r.AlarmLabel->hide();
  }
  updateCaption(i);
  r.Panel->update();
}

void TPreview::showSelectFrame(int i) {
  // Only a shown panel in its grid cell gets an outline; otherwise the edges are hidden, wherever
  // they were.
  if (i < 0 || i >= kPanelCount || !Record(i).Shown.load() || !isGrid(Record(i).State.load())) {
    hideSelectFrame();
    return;
  }
  QWidget* panel = Record(i).Panel;
  const int w = panel->width();
  const int h = panel->height();
  // Left, top, right and bottom, each one pixel wide and inside the panel: in a panel of 100 by 80
  // the right edge is at x 99 and the bottom one at y 79.
  const std::array<QRect, 4> edges{QRect(0, 0, 1, h), QRect(0, 0, w, 1), QRect(w - 1, 0, 1, h),
                                   QRect(0, h - 1, w, 1)};
  for (std::size_t k = 0; k < SelectFrame.size(); ++k) {
    // Qt hides a widget when its parent changes, so show has to come after this.
    SelectFrame[k]->setParent(panel);
    SelectFrame[k]->setGeometry(edges[k]);
    SelectFrame[k]->show();
    SelectFrame[k]->raise();
  }
}

void TPreview::hideSelectFrame() {
  for (QWidget* edge : SelectFrame) edge->hide();
}

void TPreview::PanelClick(int i) {
  if (i < 0 || i >= kPanelCount) return;
  // Sound follows the selection. This must run before SelectPanel, while SelectedPanel still names
  // the panel to be silenced.
  if (i != SelectedPanel && Listening) {
    StopAudio(SelectedPanel);
    StartAudio(i);
  }
  SelectPanel(i);
  showSelectFrame(i);
}

void TPreview::PanelDblClick(int i) {
  if (i < 0 || i >= kPanelCount) return;
  // Over a steering zone two quick presses are two camera commands, not a wish to maximise. In the
  // middle zone the cursor is 0 and the double-click goes on.
  if (steeringOn() && ScreenCursor >= 1) return;
  TPanelRecord& r = Record(i);
  // The full area is the grid alone on the whole screen: a double-click there brings the
  // window back, as Escape does.
  if (r.State.load() == kStateFullGrid) {
    ToggleFullArea();
    return;
  }
  switch (r.State.load()) {
    case kStateFullGrid:
      r.State = kStateFullMaximized;
      break;
    case kStateFullMaximized:
      r.State = kStateFullGrid;
      break;
    case kStateGrid:
      r.State = kStateMaximized;
      break;
    default:
      r.State = kStateGrid;
      break;
  }
  // PlacePanel reads the state set above and takes the geometry from it.
  PlacePanel(i);
  if (isGrid(r.State.load())) {
    showSelectFrame(i);
  } else {
    hideSelectFrame();
  }
}

// Brings geometry and maximized_ into line with the panel's state. The other panels stay shown
// underneath a maximised one, so the raise at the end is what covers them.
void TPreview::PlacePanel(int i) {
  if (i < 0 || i >= kPanelCount) return;
  TPanelRecord& r = Record(i);
  const std::vector<settings::TRect>& table = links_.SystemInfo->PanelRects;
  switch (r.State.load()) {
    case kStateFullMaximized:
      place(i, fullArea_);
      maximized_ = i;
      break;
    case kStateMaximized:
      place(i, normalArea_);
      maximized_ = i;
      break;
    default:
      // Returns the panel to the cell the last layout stored for it. Without an entry it keeps its
      // present geometry.
      if (static_cast<std::size_t>(i) < table.size()) place(i, table[static_cast<std::size_t>(i)]);
      maximized_ = -1;
      break;
  }
  r.Panel->raise();
}

void TPreview::IndicatorClick(int i) {
  if (!validPanel(i)) return;
  // Clicks are ignored while a batch is running, so they cannot mix with its work.
  if ((openAll_ != nullptr && openAll_->Busy()) || (closeAll_ != nullptr && closeAll_->Busy())) {
    return;
  }
  const TPanelRecord& r = Record(i);
  // A panel that is wanted but does not play yet counts as open, so a click on its indicator calls
  // the opening off.
  if (!r.PreviewRequested.load() && !r.Playing.load()) {
    if (openAll_ != nullptr) openAll_->Request(i, true, false, false);
  } else if (closeAll_ != nullptr) {
    closeAll_->Request(i, true, false, false, false, -1);
  }
}

void TPreview::SwitchGroupClick(int group) {
  // No single panel is named, hence -1, and the last argument carries the group. IndicatorClick
  // fills the two the other way round.
  if (closeAll_ != nullptr) closeAll_->Request(-1, true, true, true, true, group);
}

void TPreview::AssignChannel(const settings::TChannelRecord* record) {
  if (record == nullptr) return;
  // Copied now, since the menu may be opened on another panel before the delayed step runs.
  const int p = MenuPanel;
  ReassignPanel(p, *record, {}, [this, p] {
    if (openAll_ != nullptr) openAll_->Request(p, true, false, false);
  });
}

// Closes what the panel shows and puts another channel into its slot after a short pause. True
// means the change is scheduled, not done; work that needs the new channel belongs in then.
bool TPreview::ReassignPanel(int p, const settings::TChannelRecord& record,
                             const std::string& address, std::function<void()> then) {
  if (!validPanel(p)) {
    notice(QStringLiteral("画面 %1 没有通道，不能切换到“%2”")
               .arg(p + 1)
               .arg(QString::fromStdString(record.name())));
    return false;
  }
  if (Record(p).PreviewRequested.load()) {
    // Insists, so that a panel behind a maximised one is closed too.
    ClosePreview(p, true);
    if (recorder_ != nullptr) recorder_->StopRecord(p, TRecorderLink::kReason);
  }
  // The pause lets the old connection wind down; it runs on the event loop, not in it.
  QTimer::singleShot(kAssignDelayMs, this, [this, p, record, address, then = std::move(then)] {
    if (links_.NetClient == nullptr) return;
    links_.NetClient->AssignSlot(p, record, address);
    updateCaption(p);
    if (then) then();
  });
  return true;
}

// The tour is held on every alarm, even when the mark is already up; the early return spares only
// the work on the label. The mark stays until a close clears it.
void TPreview::ShowAlarmMark(int i) {
  if (i < 0 || i >= kPanelCount) return;
  // A touring grid stops on the alarm's page.
  Tour->HoldOnPanel(i);
  QLabel* label = Record(i).AlarmLabel;
  if (!label->isHidden() && label->text() == QStringLiteral("侦")) return;  // marked already
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
  label->setPalette(pal);
  label->setText(QStringLiteral("侦"));
  label->adjustSize();
  label->show();
  label->raise();
}

bool TPreview::steeringOn() const {
  return steering_ != nullptr && steering_->SteeringMode();
}

int TPreview::zoneOf(int i, QPoint pos) const {
  const QWidget* panel = Record(i).Panel;
  // A panel narrower than three pixels still has three columns, and the remainder pixels at
  // the right and bottom edges belong to the last column and row.
  const int cw = std::max(1, panel->width() / 3);
  const int ch = std::max(1, panel->height() / 3);
  // In a panel of 352 by 288 a column is 117 wide and a row 96 high. At (351, 10) the division
  // gives 3, clamped to column 2, so the zone is 2, the top right.
  const int col = std::clamp(pos.x() / cw, 0, 2);
  const int row = std::clamp(pos.y() / ch, 0, 2);
  return col + 3 * row;
}

void TPreview::setScreenCursor(int i, int n) {
  // One number serves the whole grid, while the cursor picture is set on the single panel given.
  ScreenCursor = n;
  if (n == 0) {
    Record(i).Panel->unsetCursor();
  } else {
    Record(i).Panel->setCursor(grid::screenCursor(n));
  }
}

void TPreview::panelMousePress(int i, QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (steeringOn()) {
    // No zone has been entered, or the pointer is in the middle one, so the press is ignored and
    // the release will find steeringPressed_ false.
    if (ScreenCursor < 1) return;
    const Zone& z = kZones[static_cast<std::size_t>(zoneOf(i, pos))];
    // The pressed picture follows the hover one: 3 becomes 4.
    setScreenCursor(i, ScreenCursor + 1);
    SelectPanel(i);
    steeringPressed_ = true;
    // Remembered so that the release lifts the same pad button even if the pointer has moved to
    // another zone meanwhile.
    pressedTag_ = e->button() == Qt::LeftButton    ? z.left
                  : e->button() == Qt::RightButton ? z.right
                                                   : -1;
    if (pressedTag_ >= 0) steering_->ButtonDown(pressedTag_);
    return;
  }
  if (e->button() == Qt::LeftButton && regionZoom_ != nullptr && regionZoom_->IsVisible() &&
      Record(i).Playing.load()) {
    zoomPanel_ = i;
    zoomStart_ = pos;
    ZoomBand = {pos.x(), pos.y(), 0, 0};
    // A rubber band belongs to the panel it is drawn on, so a drag on another panel needs a new
    // one.
    if (band_ == nullptr || band_->parentWidget() != Record(i).Panel) {
      delete band_;
      band_ = new QRubberBand(QRubberBand::Rectangle, Record(i).Panel);
      band_->setObjectName(QStringLiteral("ZoomBand"));
    }
    band_->setGeometry(QRect(pos, QSize(0, 0)));
    band_->show();
  }
}

void TPreview::panelMouseMove(int i, QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  QWidget* panel = Record(i).Panel;
  if (zoomPanel_ == i && (e->buttons() & Qt::LeftButton)) {
    // While the button is held Qt keeps sending moves from outside the panel; the clamp stops the
    // band at the border.
    const int x = std::clamp(pos.x(), 0, panel->width());
    const int y = std::clamp(pos.y(), 0, panel->height());
    // Sorted, so a drag may go in any direction: from (200, 150) to (80, 40) gives {80, 40, 200,
    // 150}.
    ZoomBand = {std::min(zoomStart_.x(), x), std::min(zoomStart_.y(), y),
                std::max(zoomStart_.x(), x), std::max(zoomStart_.y(), y)};
    if (band_ != nullptr) band_->setGeometry(toQRect(ZoomBand));
    return;
  }
  if (!steeringOn()) {
    if (ScreenCursor != 0) setScreenCursor(i, 0);
    return;
  }
  // With a button down the pressed picture has to stay until the release.
  if (e->buttons() != Qt::NoButton || !panel->rect().contains(pos)) return;
  setScreenCursor(i, kZones[static_cast<std::size_t>(zoneOf(i, pos))].cursor);
}

void TPreview::panelMouseRelease(int i, QMouseEvent* e) {
  if (steeringOn()) {
    if (!steeringPressed_) return;
    steeringPressed_ = false;
    // Back from the pressed picture to the hover one, 4 to 3.
    setScreenCursor(i, std::max(0, ScreenCursor - 1));
    SelectPanel(i);
    if (pressedTag_ >= 0) steering_->ButtonUp(pressedTag_);
    pressedTag_ = -1;
    return;
  }
  if (e->button() == Qt::RightButton) {
    // The menu acts on the panel it was opened on: a split from it starts at that panel.
    PanelClick(i);
    updateSplitItems(contextSplitGroup_);
    updateSplitItems(splitGroup_);
    enableBuiltItems();
    enableForMenuPanel(i);
    if (TourItem != nullptr) {
      TourItem->setChecked(Tour->Running());
      TourItem->setEnabled(PageCount() > 1);
    }
    // The menu's handlers read this when an item is chosen, after popup has long returned.
    MenuPanel = i;
    if (LocalRecordItem != nullptr) {
      LocalRecordItem->setChecked(recorder_ != nullptr && recorder_->IsRecording(i));
    }
    ContextMenu->popup(e->globalPosition().toPoint());
    return;
  }
  if (e->button() != Qt::LeftButton || zoomPanel_ != i) return;
  zoomPanel_ = -1;
  if (band_ != nullptr) band_->hide();
  const QWidget* panel = Record(i).Panel;
  const int w = panel->width();
  const int h = panel->height();
  const settings::TRect& b = ZoomBand;
  const int left = std::max(0, b.Left);
  const int top = std::max(0, b.Top);
  const int right = std::min(w, b.Right);
  const int bottom = std::min(h, b.Bottom);
  // In a panel of 704 by 576, a drag from (100, 100) to (300, 200) becomes {50, 50, 150, 100} in
  // the 352 by 288 source space.
  const T15_RECT scaled{
      scaleHalfEven(left, kZoomSourceWidth, w), scaleHalfEven(top, kZoomSourceHeight, h),
      scaleHalfEven(right, kZoomSourceWidth, w), scaleHalfEven(bottom, kZoomSourceHeight, h)};
  // A click without a drag chooses no region; the one shown stays.
  if (scaled.right <= scaled.left || scaled.bottom <= scaled.top) return;
  // Playback is checked again, as it may have ended during the drag.
  if (regionZoom_ != nullptr && Record(i).Playing.load()) regionZoom_->ShowRegion(i, scaled);
}

void TPreview::panelMouseLeave(int i) {
  // While a pad button is held the cursor stays as it is, because the release derives the hover
  // picture from it.
  if (steeringOn() && !steeringPressed_) setScreenCursor(i, 0);
}

// Carries out on the grid's thread what other threads have posted. Messages of other types go to
// QObject, and an index outside the panels is swallowed without effect.
bool TPreview::event(QEvent* e) {
  if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
  const auto* m = static_cast<const platform::WindowMessage*>(e);
  const int i = static_cast<int>(m->wParam());
  if (i < 0 || i >= kPanelCount) return true;
  TPanelRecord& r = Record(i);
  // Each message says what changed on another thread; the flags say what holds now, so a
  // message overtaken by a later change does nothing.
  switch (m->message()) {
    case msg::kPanelPlaying:
      if (r.Playing.load()) {
        r.Backdrop->hide();
        r.Indicator->setPicture(r.WorkPicture);
        updateCaption(i);
      }
      return true;
    case msg::kPanelIdle:
      if (!r.Playing.load()) r.Indicator->setPicture(r.IdlePicture);
      updateCaption(i);
      return true;
    case msg::kPanelStreamEnded:
      // A preview wanted again since the message was posted keeps its present look.
      if (!r.Playing.load() && !r.PreviewRequested.load()) applyIdleLook(i, false);
      return true;
    case msg::kPanelClosed:
      // Posted by ClosePreview when it runs on another thread, to do what it does directly on this
      // one.
      if (!r.PreviewRequested.load()) applyIdleLook(i, true);
      return true;
    case msg::kPanelLink:
      r.Status->Show(r.link(), r.LostAtMs.load(), r.lastPicture());
      updateCaption(i);
      // Labels stay readable above the state line.
      r.RecordLabel->raise();
      r.AlarmLabel->raise();
      return true;
    case msg::kPanelRecordMarkShown:
      r.RecordLabel->setText(QStringLiteral("录"));
      r.RecordLabel->adjustSize();
      r.RecordLabel->show();
      return true;
    case msg::kPanelRecordMarkHidden:
      r.RecordLabel->clear();
      r.RecordLabel->hide();
      return true;
    default:
      return QObject::event(e);
  }
}
