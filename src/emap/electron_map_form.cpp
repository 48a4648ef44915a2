/*
 * Shows a tree of nodes beside the picture of one of them, with leader, camera and detector
 * markers over it that can be added, dragged, tied to a target and saved. watchers_ holds the
 * marker data by tree node, while the marker widgets are made when a node is displayed and
 * released when another takes its place. FCurrentNode is the displayed node, which can differ from
 * the tree's selected one, and mapShown_ tells whether its picture loaded. Alarms wait in a queue
 * until a kAlarmQueued message has AlarmDisplay match one to the markers, and kShowMap messages
 * then display the node found.
 */
#include "emap/electron_map_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <map>
#include <set>

#include "alarm/alarm.h"
#include "emap/electron_map_set_form.h"
#include "emap/map_file_name.h"
#include "emap/map_folder.h"
#include "emap/map_pictures.h"
#include "emap/map_placement.h"
#include "platform/drives.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/named.h"
#include "settings/net_client_set.h"
#include "worklog/append_work_log.h"

TElectronMapForm* gElectronMapForm = nullptr;

namespace {

// Item data slot for the icon number, 1 for a node with a picture and 0 without, since an icon
// cannot be turned back into its number.
constexpr int kIconRole = Qt::UserRole + 1;
constexpr int kTreeWidth = 145;
constexpr int kSplitterWidth = 3;
constexpr int kWorkLogEnteredMap = 60;
constexpr int kWorkLogLeftMap = 61;

// This text is a node's identity: map files, kept markers and leader targets are found by it, not
// by position in the tree.
std::string textOf(const QTreeWidgetItem* node) {
  return node->text(0).toStdString();
}

// Later, not now: a control may be released from inside its own mouse handler.
template <typename Pointer>
void dropControl(Pointer& p) {
  // Hiding takes effect at once, while deletion waits for the event loop. The pointer is cleared
  // so that later code sees a marker without a control.
  if (p != nullptr) {
    p->hide();
    p->deleteLater();
  }
  p = nullptr;
}

}  // namespace

// The directory is kept as a pointer and read again on each rebuild and picker run, so it must
// outlive the form; null leaves just the root in the tree. The rebuild comes last because it needs
// the tree and panel already made.
TElectronMapForm::TElectronMapForm(const settings::TNetClientSet* directory,
                                   const std::string& dataPath, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint), directory_(directory) {
  setObjectName(QStringLiteral("TElectronMapForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    电子地图"));
  mapFolder_ = emap::mapFolderOf(dataPath);
  resize(780, 540);

  buildActions();
  sp_Splitter = ui::named<QSplitter>("sp_Splitter", Qt::Horizontal, this);
  sp_Splitter->setHandleWidth(kSplitterWidth);
  sp_Splitter->setChildrenCollapsible(false);
  tv_MapTree = ui::named<QTreeWidget>("tv_MapTree", sp_Splitter);
  tv_MapTree->setHeaderHidden(true);
  tv_MapTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tv_MapTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tv_MapTree->setAllColumnsShowFocus(true);
  pn_MapPanel = ui::named<QLabel>("pn_MapPanel", sp_Splitter);
  pn_MapPanel->setScaledContents(true);  // the picture is stretched to the panel
  pn_MapPanel->setMinimumSize(1, 1);
  // The label's size hint follows its pixmap, so it is ignored here; otherwise a large picture
  // would push the splitter and window about.
  pn_MapPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  pn_MapPanel->setAutoFillBackground(true);
  pn_MapPanel->installEventFilter(this);
  sp_Splitter->addWidget(tv_MapTree);
  sp_Splitter->addWidget(pn_MapPanel);
  sp_Splitter->setStretchFactor(1, 1);
  // At the 780 pixels set above this gives the tree 145 and the map 635, and the stretch factor
  // sends later widening to the map.
  sp_Splitter->setSizes({kTreeWidth, width() - kTreeWidth});
  setCentralWidget(sp_Splitter);
  // Escape closes (hides) it like the title bar's close, as it does every other window.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          [this] { close(); });
  auto* status = ui::named<QStatusBar>("StatusBar", this);
  status->addWidget(
      new QLabel(QStringLiteral("注：按住 Ctrl 键，即可拖动地图航标、摄像头、探头"), status));
  setStatusBar(status);
  connect(tv_MapTree, &QTreeWidget::itemDoubleClicked, this, [this] { ShowSelectedMap(); });

  // Both dialogs are reached through replaceable callables; an empty ChoosePicture makes loading
  // do nothing, and an empty RunPicker counts as a cancelled picker.
  RunPicker = [](TElectronMapSetForm& picker) { return picker.exec(); };
  ChoosePicture = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        QStringLiteral("电子地图 (*.jpg)"));
  };

  RebuildTree();
}

TElectronMapForm::~TElectronMapForm() = default;

void TElectronMapForm::buildActions() {
  auto* bar = ui::named<QToolBar>("tb_MapTools", this);
  bar->setMovable(false);
  bar->setIconSize(QSize(16, 16));
  auto add = [this, bar](QAction*& action, const char* name, const QString& hint,
                         emap::MapTool tool, void (TElectronMapForm::*handler)()) {
    action = bar->addAction(emap::toolIcon(tool), hint);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    connect(action, &QAction::triggered, this, handler);
  };
  using T = emap::MapTool;
  using F = TElectronMapForm;
  add(tb_LoadMap, "tb_LoadMap", QStringLiteral("加载地图"), T::LoadMap, &F::tb_LoadMapClick);
  add(tb_DelMap, "tb_DelMap", QStringLiteral("删除地图"), T::DelMap, &F::tb_DelMapClick);
  bar->addSeparator();
  add(tb_AddLeader, "tb_AddLeader", QStringLiteral("添加地图航标"), T::AddLeader,
      &F::tb_AddLeaderClick);
  add(tb_DelLeader, "tb_DelLeader", QStringLiteral("删除地图航标"), T::DelLeader,
      &F::tb_DelLeaderClick);
  add(tb_ModLeader, "tb_ModLeader", QStringLiteral("设置地图航标关联"), T::ModLeader,
      &F::tb_ModLeaderClick);
  bar->addSeparator();
  add(tb_AddVidicon, "tb_AddVidicon", QStringLiteral("添加摄像头"), T::AddVidicon,
      &F::tb_AddVidiconClick);
  add(tb_DelVidicon, "tb_DelVidicon", QStringLiteral("删除摄像头"), T::DelVidicon,
      &F::tb_DelVidiconClick);
  add(tb_ModVidicon, "tb_ModVidicon", QStringLiteral("设置摄像头关联"), T::ModVidicon,
      &F::tb_ModVidiconClick);
  bar->addSeparator();
  add(tb_AddDetector, "tb_AddDetector", QStringLiteral("添加探头"), T::AddDetector,
      &F::tb_AddDetectorClick);
  add(tb_DelDetector, "tb_DelDetector", QStringLiteral("删除探头"), T::DelDetector,
      &F::tb_DelDetectorClick);
  add(tb_ModDetector, "tb_ModDetector", QStringLiteral("设置探头关联"), T::ModDetector,
      &F::tb_ModDetectorClick);
  bar->addSeparator();
  add(tb_Save, "tb_Save", QStringLiteral("保存当前地图设置"), T::Save, &F::tb_SaveClick);
  add(tb_HideTree, "tb_HideTree", QStringLiteral("隐藏/显示地图表"), T::HideTree,
      &F::tb_HideTreeClick);
  add(tb_Exit, "tb_Exit", QStringLiteral("关闭电子地图"), T::Exit, &F::tb_ExitClick);
  bar->addSeparator();
  cb_AutoShowForAlarm =
      ui::named<QCheckBox>("cb_AutoShowForAlarm", QStringLiteral("报警时自动弹出"), bar);
  cb_AutoShowForAlarm->setChecked(true);
  bar->addWidget(cb_AutoShowForAlarm);
  addToolBar(Qt::TopToolBarArea, bar);
}

void TElectronMapForm::setIcon(QTreeWidgetItem* node, int index) {
  node->setData(0, kIconRole, index);
  node->setIcon(0, emap::treeIcon(index));
}

int TElectronMapForm::IconIndex(const QTreeWidgetItem* node) {
  return node != nullptr ? node->data(0, kIconRole).toInt() : 0;
}

// The root is made first and so stays topLevelItem(0), which the pickers and AlarmDisplay rely on.
// Clearing deletes the old items, so watchers_ and FCurrentNode must no longer refer to them by
// then.
void TElectronMapForm::buildTree() {
  tv_MapTree->clear();
  auto* root = new QTreeWidgetItem(tv_MapTree, QStringList(QStringLiteral("地图列表")));
  if (directory_ != nullptr) directory_->FillGroupTree(tv_MapTree, true);
  for (QTreeWidgetItemIterator it(tv_MapTree); *it != nullptr; ++it) {
    setIcon(*it, emap::findMapFile(mapFolder_, textOf(*it), emap::kPictureExtension) ? 1 : 0);
  }
  tv_MapTree->expandAll();
  tv_MapTree->setCurrentItem(root);
}

// Unsaved edits and alarm states survive a rebuild because markers move from old to new nodes by
// text. With two nodes named "A", the first old one hands its markers to the first new one, and
// the second new one reads the file again.
void TElectronMapForm::RebuildTree() {
  // What the old nodes held, by text (the first node of each text in tree order).
  std::map<std::string, std::unique_ptr<emap::TWatchers>> kept;
  for (QTreeWidgetItemIterator it(tv_MapTree); *it != nullptr; ++it) {
    auto found = watchers_.find(*it);
    std::unique_ptr<emap::TWatchers> w =
        found != watchers_.end() ? std::move(found->second) : nullptr;
    if (w != nullptr) releaseControls(*w);
    // A null entry is kept too, and it tells the second pass that the node existed but had no
    // markers.
    kept.try_emplace(textOf(*it), std::move(w));
  }
  // Texts are copied out before buildTree deletes the items they come from.
  const QString shown = FCurrentNode != nullptr ? FCurrentNode->text(0) : QString();
  const QTreeWidgetItem* current = tv_MapTree->currentItem();
  const QString selected = current != nullptr ? current->text(0) : QString();
  const bool hadSelection = current != nullptr;
  const bool hadMap = FCurrentNode != nullptr;
  FCurrentNode = nullptr;
  watchers_.clear();

  buildTree();
  for (QTreeWidgetItemIterator it(tv_MapTree); *it != nullptr; ++it) {
    auto old = kept.find(textOf(*it));
    if (old != kept.end()) {
      // A map deleted earlier stays without markers until it is displayed again.
      if (old->second != nullptr) watchers_[*it] = std::move(old->second);
      kept.erase(old);
      continue;
    }
    auto w = std::make_unique<emap::TWatchers>();
    LoadMapFile(textOf(*it), *w);
    watchers_[*it] = std::move(w);
  }

  // A displayed map takes precedence over the selection, so if it still exists the tree's
  // selection moves to it.
  if (QTreeWidgetItem* again = hadMap ? firstNodeWithText(shown) : nullptr) {
    tv_MapTree->setCurrentItem(again);
    ShowSelectedMap();
    return;
  }
  clearMap();
  if (QTreeWidgetItem* node = hadSelection ? firstNodeWithText(selected) : nullptr) {
    tv_MapTree->setCurrentItem(node);
  }
}

QTreeWidgetItem* TElectronMapForm::firstNodeWithText(const QString& text) const {
  for (QTreeWidgetItemIterator it(tv_MapTree); *it != nullptr; ++it) {
    if ((*it)->text(0) == text) return *it;
  }
  return nullptr;
}

// Only the records are filled; controls stay empty and alarm states false until the node is
// displayed or an alarm arrives.
void TElectronMapForm::LoadMapFile(const std::string& name, emap::TWatchers& watchers) const {
  watchers.MapName = name;
  const emap::TMapFileContent content = emap::readMarkerFile(mapFolder_, name);
  for (const auto& r : content.Leaders) watchers.Leaders.push_back({r, {}});
  for (const auto& r : content.Vidicons) watchers.Vidicons.push_back({r, false, {}, {}});
  for (const auto& r : content.Detectors) watchers.Detectors.push_back({r, false, {}, {}});
}

emap::TWatchers* TElectronMapForm::WatchersOf(const QTreeWidgetItem* node) const {
  auto it = watchers_.find(node);
  return it != watchers_.end() ? it->second.get() : nullptr;
}

// Can be non-null while no picture is shown, which is why adding and saving test mapShown_ as
// well.
emap::TWatchers* TElectronMapForm::displayedWatchers() const {
  return FCurrentNode != nullptr ? WatchersOf(FCurrentNode) : nullptr;
}

// Records, positions and alarm states stay; releasing twice is harmless because dropControl clears
// each pointer.
void TElectronMapForm::releaseControls(emap::TWatchers& w) {
  for (auto& m : w.Leaders) dropControl(m.Button);
  for (auto& m : w.Vidicons) {
    dropControl(m.Icon);
    dropControl(m.Caption);
  }
  for (auto& m : w.Detectors) {
    dropControl(m.Icon);
    dropControl(m.Caption);
  }
}

void TElectronMapForm::clearMap() {
  pn_MapPanel->clear();
  mapShown_ = false;
}

// Displays the tree's current node, also when it is the one already shown: its controls are
// released and made again, which is how changed alarm states reach the screen. The old controls
// must go before FCurrentNode changes, since displayedWatchers finds them through it.
void TElectronMapForm::ShowSelectedMap() {
  QTreeWidgetItem* node = tv_MapTree->currentItem();
  if (node == nullptr) return;
  if (emap::TWatchers* old = displayedWatchers()) releaseControls(*old);
  FCurrentNode = node;
  mapShown_ = false;
  const auto picture = emap::findMapFile(mapFolder_, textOf(node), emap::kPictureExtension);
  QPixmap pixmap;
  if (!picture || !pixmap.load(QString::fromStdString(picture->string()))) {
    clearMap();
    return;
  }
  pn_MapPanel->setPixmap(pixmap);
  mapShown_ = true;
  // A node that has no marker set gets an empty slot here and its markers are read from the file;
  // an existing set is reused with its unsaved edits.
  auto& slot = watchers_[node];
  if (slot == nullptr) {
    slot = std::make_unique<emap::TWatchers>();
    LoadMapFile(textOf(node), *slot);
  }
  for (auto& m : slot->Leaders) createLeaderControls(m);
  for (auto& m : slot->Vidicons) createChannelControls(m, Kind::Vidicon);
  for (auto& m : slot->Detectors) createChannelControls(m, Kind::Detector);
  placeMarkers();
}

// The width comes from the length of the GBK text, where a Chinese character takes two bytes, so
// "大门" counts as 4 rather than 2.
void TElectronMapForm::updateLeaderButton(emap::TLeaderMarker& m) {
  if (m.Button == nullptr) return;
  const QString target = QString::fromStdString(m.Record.Target());
  m.Button->setText(target);
  m.Button->setToolTip(target);
  m.Button->setFixedSize(emap::leaderWidth(m.Record.TargetGbk().size()), emap::kLeaderHeight);
}

void TElectronMapForm::createLeaderControls(emap::TLeaderMarker& m) {
  auto* b = ui::named<QToolButton>("MapLeader", pn_MapPanel);
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setIcon(QIcon(emap::leaderPicture()));
  b->setStyleSheet(QStringLiteral("QToolButton { color: lime; }"));
  b->installEventFilter(this);
  m.Button = b;
  updateLeaderButton(m);
  b->show();
}

// Serves cameras and detectors alike, with kind choosing the picture and object name. The icon is
// drawn unselected, and it alone gets the event filter, so the caption does not react to the
// mouse.
template <typename Marker>
void TElectronMapForm::createChannelControls(Marker& m, Kind kind) {
  const QString name = QString::fromStdString(m.Record.Name());
  auto* icon = ui::named<QLabel>(
      kind == Kind::Vidicon ? QStringLiteral("MapVidicon") : QStringLiteral("MapDetector"),
      pn_MapPanel);
  const QPixmap picture = kind == Kind::Vidicon
                              ? emap::vidiconPicture(emap::markerState(m.AlarmState, false))
                              : emap::detectorPicture(emap::markerState(m.AlarmState, false));
  icon->setPixmap(picture);
  icon->setFixedSize(picture.size());
  icon->setToolTip(name);
  icon->installEventFilter(this);
  auto* caption = ui::named<QLabel>("MapCaption", name, pn_MapPanel);
  caption->adjustSize();
  m.Icon = icon;
  m.Caption = caption;
  icon->show();
  caption->show();
}

namespace {

// The caption hangs to the right of the icon, 5 pixels below its top: an icon 16 wide at (100, 40)
// puts it at (116, 45).
template <typename Marker>
void placeChannelMarker(Marker& m, const QSize& panel) {
  if (m.Icon == nullptr) return;
  m.Icon->move(emap::placeFraction(panel.width(), m.Record.X()),
               emap::placeFraction(panel.height(), m.Record.Y()));
  if (m.Caption != nullptr) m.Caption->move(m.Icon->x() + m.Icon->width(), m.Icon->y() + 5);
}

}  // namespace

void TElectronMapForm::placeMarkers() {
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr) return;
  const QSize panel = pn_MapPanel->size();
  for (auto& m : w->Leaders) {
    if (m.Button == nullptr) continue;
    m.Button->move(emap::placeFraction(panel.width(), m.Record.X()),
                   emap::placeFraction(panel.height(), m.Record.Y()));
  }
  for (auto& m : w->Vidicons) placeChannelMarker(m, panel);
  for (auto& m : w->Detectors) placeChannelMarker(m, panel);
}

// An index of -1, for no selection, or one beyond the list is ignored, so callers need not check
// it first.
void TElectronMapForm::showMarkerState(Kind kind, int index) {
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr || index < 0) return;
  if (kind == Kind::Vidicon && index < w->VidiconCount()) {
    auto& m = w->Vidicons[static_cast<std::size_t>(index)];
    if (m.Icon != nullptr) {
      m.Icon->setPixmap(
          emap::vidiconPicture(emap::markerState(m.AlarmState, index == FVidiconIndex)));
    }
  } else if (kind == Kind::Detector && index < w->DetectorCount()) {
    auto& m = w->Detectors[static_cast<std::size_t>(index)];
    if (m.Icon != nullptr) {
      m.Icon->setPixmap(
          emap::detectorPicture(emap::markerState(m.AlarmState, index == FDetectorIndex)));
    }
  }
}

std::optional<TElectronMapForm::Located> TElectronMapForm::locate(const QObject* control) const {
  const emap::TWatchers* w = displayedWatchers();
  if (w == nullptr || control == nullptr) return std::nullopt;
  for (int i = 0; i < w->LeaderCount(); ++i) {
    if (w->Leaders[static_cast<std::size_t>(i)].Button == control) return Located{Kind::Leader, i};
  }
  for (int i = 0; i < w->VidiconCount(); ++i) {
    if (w->Vidicons[static_cast<std::size_t>(i)].Icon == control) return Located{Kind::Vidicon, i};
  }
  for (int i = 0; i < w->DetectorCount(); ++i) {
    if (w->Detectors[static_cast<std::size_t>(i)].Icon == control) {
      return Located{Kind::Detector, i};
    }
  }
  return std::nullopt;
}

// Returns false throughout, so the widgets still handle their own events. Markers react to a press
// and a move; a double click is looked up but brings no action of its own.
bool TElectronMapForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pn_MapPanel) {
    if (e->type() == QEvent::Resize) placeMarkers();
    return false;
  }
  if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseMove &&
      e->type() != QEvent::MouseButtonDblClick) {
    return false;
  }
  const auto at = locate(watched);
  if (!at) return false;
  auto* mouse = static_cast<QMouseEvent*>(e);
  if (e->type() == QEvent::MouseButtonPress) {
    markerPressed(*at, mouse);
  } else if (e->type() == QEvent::MouseMove) {
    markerDragged(static_cast<QWidget*>(watched), *at, mouse);
  }
  return false;
}

void TElectronMapForm::markerPressed(const Located& at, QMouseEvent* e) {
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr) return;
  switch (at.kind) {
    case Kind::Leader: {
      FLeaderIndex = at.index;
      // A press with Ctrl begins a drag, so it selects the leader without following it.
      if (e->button() != Qt::LeftButton || (e->modifiers() & Qt::ControlModifier)) return;
      const QString target =
          QString::fromStdString(w->Leaders[static_cast<std::size_t>(at.index)].Record.Target());
      // The item has to be current before the message, since the kShowMap handler displays
      // whatever is current. The flag 0 keeps it from popping the form up.
      if (QTreeWidgetItem* node = firstNodeWithText(target)) {
        tv_MapTree->setCurrentItem(node);
        platform::postMessage(this, msg::kShowMap, 0, 0);
      }
      return;
    }
    case Kind::Vidicon: {
      const int before = FVidiconIndex;
      // The new index is stored before the two redraws because showMarkerState compares against
      // it. Moving from 0 to 2 draws marker 0 unselected, then marker 2 selected.
      FVidiconIndex = at.index;
      showMarkerState(Kind::Vidicon, before);
      showMarkerState(Kind::Vidicon, at.index);
      return;
    }
    case Kind::Detector: {
      const int before = FDetectorIndex;
      FDetectorIndex = at.index;
      showMarkerState(Kind::Detector, before);
      showMarkerState(Kind::Detector, at.index);
      return;
    }
  }
}

void TElectronMapForm::markerDragged(QWidget* control, const Located& at, QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton) || !(e->modifiers() & Qt::ControlModifier)) return;
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr) return;
  // The marker's corner jumps to the pointer.
  const QPoint corner = control->pos() + e->position().toPoint();
  control->move(corner);
  const int width = pn_MapPanel->width();
  const int height = pn_MapPanel->height();
  // Positions are stored as fractions of the panel: a corner at x 200 on a panel 800 wide gives
  // 0.25. An empty panel gives 0 instead of dividing by zero.
  const double x = width > 0 ? static_cast<double>(corner.x()) / width : 0.0;
  const double y = height > 0 ? static_cast<double>(corner.y()) / height : 0.0;
  const auto i = static_cast<std::size_t>(at.index);
  switch (at.kind) {
    case Kind::Leader:
      w->Leaders[i].Record.setPosition(x, y);
      return;
    case Kind::Vidicon:
      w->Vidicons[i].Record.setPosition(x, y);
      placeChannelMarker(w->Vidicons[i], pn_MapPanel->size());
      return;
    case Kind::Detector:
      w->Detectors[i].Record.setPosition(x, y);
      placeChannelMarker(w->Detectors[i], pn_MapPanel->size());
      return;
  }
}

// --- the tool bar ---

void TElectronMapForm::tb_LoadMapClick() {
  QTreeWidgetItem* node = tv_MapTree->currentItem();
  if (node == nullptr || !ChoosePicture) return;
  const QString file = ChoosePicture();
  if (file.isEmpty()) return;
  // This marks the node but does not display it; the panel changes when the node is next shown.
  if (emap::copyPictureIn(mapFolder_, textOf(node), file.toStdString())) setIcon(node, 1);
}

void TElectronMapForm::tb_DelMapClick() {
  QTreeWidgetItem* node = tv_MapTree->currentItem();
  if (node == nullptr || IconIndex(node) != 1) return;
  const bool displayed = node == FCurrentNode;
  // A picture already gone from the folder counts as deleted, so only the state here is tidied up;
  // when deletion fails, the node keeps its icon and markers.
  const bool present =
      emap::findMapFile(mapFolder_, textOf(node), emap::kPictureExtension).has_value();
  if (present && !emap::deleteMap(mapFolder_, textOf(node))) return;
  setIcon(node, 0);
  // Controls are released before the erase destroys the set that points to them; otherwise they
  // would stay on the panel.
  if (emap::TWatchers* w = WatchersOf(node)) releaseControls(*w);
  watchers_.erase(node);
  if (displayed) {
    clearMap();
    FLeaderIndex = FVidiconIndex = FDetectorIndex = -1;
  }
}

// Adding needs a picture on show. The new marker exists only in memory until tb_SaveClick writes
// it.
void TElectronMapForm::tb_AddLeaderClick() {
  emap::TWatchers* w = mapShown_ ? displayedWatchers() : nullptr;
  if (w == nullptr) return;
  w->Leaders.push_back({});
  createLeaderControls(w->Leaders.back());
  w->Leaders.back().Button->move(0, 0);
}

void TElectronMapForm::tb_AddVidiconClick() {
  emap::TWatchers* w = mapShown_ ? displayedWatchers() : nullptr;
  if (w == nullptr) return;
  w->Vidicons.push_back({});
  createChannelControls(w->Vidicons.back(), Kind::Vidicon);
  placeChannelMarker(w->Vidicons.back(), pn_MapPanel->size());
}

void TElectronMapForm::tb_AddDetectorClick() {
  emap::TWatchers* w = mapShown_ ? displayedWatchers() : nullptr;
  if (w == nullptr) return;
  w->Detectors.push_back({});
  createChannelControls(w->Detectors.back(), Kind::Detector);
  placeChannelMarker(w->Detectors.back(), pn_MapPanel->size());
}

namespace {

// Removes marker `index` of the list when it is within it; the selection becomes -1.
template <typename Marker, typename Release>
void deleteMarker(std::vector<Marker>& list, int& selection, Release release) {
  if (selection < 0 || selection >= static_cast<int>(list.size())) return;
  // Release comes before the erase, which would lose the marker's pointers to its widgets.
  release(list[static_cast<std::size_t>(selection)]);
  list.erase(list.begin() + selection);
  selection = -1;
}

}  // namespace

void TElectronMapForm::tb_DelLeaderClick() {
  if (emap::TWatchers* w = displayedWatchers()) {
    deleteMarker(w->Leaders, FLeaderIndex, [](emap::TLeaderMarker& m) { dropControl(m.Button); });
  }
}

void TElectronMapForm::tb_DelVidiconClick() {
  if (emap::TWatchers* w = displayedWatchers()) {
    deleteMarker(w->Vidicons, FVidiconIndex, [](emap::TVidiconMarker& m) {
      dropControl(m.Icon);
      dropControl(m.Caption);
    });
  }
}

void TElectronMapForm::tb_DelDetectorClick() {
  if (emap::TWatchers* w = displayedWatchers()) {
    deleteMarker(w->Detectors, FDetectorIndex, [](emap::TDetectorMarker& m) {
      dropControl(m.Icon);
      dropControl(m.Caption);
    });
  }
}

int TElectronMapForm::runPicker(TElectronMapSetForm& picker) {
  return RunPicker ? RunPicker(picker) : QDialog::Rejected;
}

void TElectronMapForm::tb_ModLeaderClick() {
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr || FLeaderIndex < 0 || FLeaderIndex >= w->LeaderCount()) return;
  TElectronMapSetForm picker(TElectronMapSetForm::kLeaderMode, tv_MapTree->topLevelItem(0),
                             directory_, this);
  if (runPicker(picker) == QDialog::Rejected) return;
  // The picker ran modally: the map shown may have changed meanwhile.
  w = displayedWatchers();
  if (w == nullptr || FLeaderIndex < 0 || FLeaderIndex >= w->LeaderCount()) return;
  auto& m = w->Leaders[static_cast<std::size_t>(FLeaderIndex)];
  // The chosen text is looked up among the tree's nodes when the leader is pressed, so it must
  // match a node's text to lead anywhere.
  m.Record.setTarget(picker.ChosenText.toStdString());
  updateLeaderButton(m);
}

namespace {

// Ties a camera or detector record to the channel the picker found.
template <typename Record>
void associate(Record& r, const TElectronMapSetForm& picker,
               const settings::TNetClientSet* directory) {
  r.setName(picker.ChosenText.toStdString());
  // Callers must have checked that ChosenChannel is set, as it is read here without a test.
  const settings::TChannelRecord& channel = *picker.ChosenChannel;
  const std::int32_t server = channel.serverIndex();
  // An index the table does not hold counts as no server, like a negative one.
  const bool known = directory != nullptr && server >= 0 &&
                     server < static_cast<std::int32_t>(directory->Servers.size());
  // With two servers, indexes 0 and 1 give their addresses, while 2 or -1 gives 127.0.0.1.
  // AlarmDisplay compares this address and the channel number with those of the report.
  r.setServerAddr(known ? directory->Servers[static_cast<std::size_t>(server)].Address
                        : std::string("127.0.0.1"));
  r.setChannel(channel.channelNo());
}

// Brings an edited name to the screen without making the controls again. The caption is in no
// layout, so it has to be resized to its new text here.
template <typename Marker>
void showAssociation(Marker& m) {
  const QString name = QString::fromStdString(m.Record.Name());
  if (m.Icon != nullptr) m.Icon->setToolTip(name);
  if (m.Caption != nullptr) {
    m.Caption->setText(name);
    m.Caption->adjustSize();
  }
}

}  // namespace

void TElectronMapForm::tb_ModVidiconClick() {
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr || FVidiconIndex < 0 || FVidiconIndex >= w->VidiconCount()) return;
  TElectronMapSetForm picker(TElectronMapSetForm::kVidiconMode, tv_MapTree->topLevelItem(0),
                             directory_, this);
  // Unlike a leader, a camera needs a channel, so an accepted picker without one changes nothing.
  if (runPicker(picker) == QDialog::Rejected || !picker.ChosenChannel) return;
  w = displayedWatchers();
  if (w == nullptr || FVidiconIndex < 0 || FVidiconIndex >= w->VidiconCount()) return;
  auto& m = w->Vidicons[static_cast<std::size_t>(FVidiconIndex)];
  associate(m.Record, picker, directory_);
  showAssociation(m);
}

void TElectronMapForm::tb_ModDetectorClick() {
  emap::TWatchers* w = displayedWatchers();
  if (w == nullptr || FDetectorIndex < 0 || FDetectorIndex >= w->DetectorCount()) return;
  TElectronMapSetForm picker(TElectronMapSetForm::kDetectorMode, tv_MapTree->topLevelItem(0),
                             directory_, this);
  if (runPicker(picker) == QDialog::Rejected || !picker.ChosenChannel) return;
  w = displayedWatchers();
  if (w == nullptr || FDetectorIndex < 0 || FDetectorIndex >= w->DetectorCount()) return;
  auto& m = w->Detectors[static_cast<std::size_t>(FDetectorIndex)];
  associate(m.Record, picker, directory_);
  // Stored from 0: detector 1 in the picker becomes 0, and AlarmDisplay compares the stored number
  // directly with the report's Area().
  m.Record.setDetectorNo(picker.DetectorNumber() - 1);
  showAssociation(m);
}

void TElectronMapForm::tb_SaveClick() {
  const emap::TWatchers* w = mapShown_ ? displayedWatchers() : nullptr;
  if (w == nullptr) return;
  // A file that cannot be written is skipped without a word, and the old one stays.
  emap::writeMarkerFile(mapFolder_, w->MapName, w->Content());
}

void TElectronMapForm::tb_HideTreeClick() {
  // isHidden reflects the tree's own hiding, so the toggle works even while the whole form is
  // hidden.
  const bool show = tv_MapTree->isHidden();
  tv_MapTree->setVisible(show);
  sp_Splitter->setHandleWidth(show ? kSplitterWidth : 0);
}

void TElectronMapForm::tb_ExitClick() {
  close();
}

void TElectronMapForm::closeEvent(QCloseEvent* e) {
  // A close that arrives while the form is already hidden adds no entry.
  if (isVisible()) appendWorkLog(kWorkLogLeftMap);
  QMainWindow::closeEvent(e);
}

// Logs the entry from the menu; a pop-up through ShowMapNotification does not pass here and logs
// none.
void TElectronMapForm::ShowFromMenu() {
  appendWorkLog(kWorkLogEnteredMap);
  show();
  raise();
  activateWindow();
}

// --- alarms ---

void TElectronMapForm::QueueAlarm(const TAlarmReport& report) {
  // Once kMaxQueuedAlarms reports wait, new ones are counted and dropped while the older ones keep
  // their place.
  if (FAlarmQueue.size() >= kMaxQueuedAlarms) {
    ++droppedAlarms_;
    return;
  }
  FAlarmQueue.push_back(report);
}

// Takes one report from the queue per call. A flag above 0 puts matching markers into alarm and
// any other value ends it; the report is removed even when no marker matches.
void TElectronMapForm::AlarmDisplay(int flag) {
  if (FAlarmQueue.empty()) return;
  // m refers into the queue, so the report must stay there until the search is done.
  const TAlarmReport& m = FAlarmQueue.front();
  const std::string address = m.AddressGbk();
  const bool detectorAlarm = m.Kind() == TAlarmReport::kSensor;
  QTreeWidgetItem* root = tv_MapTree->topLevelItem(0);
  // Setting AlarmState alone changes nothing on screen, so each match asks for the node's map to
  // be displayed. When several nodes match, the last in tree order ends up current.
  const auto announce = [&](QTreeWidgetItem* node) {
    // The root first: the node's map is then shown anew with the marker's alarm picture.
    tv_MapTree->setCurrentItem(root);
    platform::postMessage(this, msg::kShowMap, 0, 0);
    tv_MapTree->setCurrentItem(node);
    platform::postMessage(this, msg::kShowMap, flag, 0);
  };
  for (QTreeWidgetItemIterator it(tv_MapTree); *it != nullptr; ++it) {
    emap::TWatchers* w = WatchersOf(*it);
    if (w == nullptr) continue;
    if (detectorAlarm) {
      for (auto& d : w->Detectors) {
        // A detector must match on address, channel and area; a camera alarm below needs address
        // and channel only. The search goes on after a hit, as one channel may be marked on
        // several maps.
        if (d.Record.ServerAddrGbk() != address || d.Record.Channel() != m.ChannelNo() ||
            d.Record.DetectorNo() != m.Area()) {
          continue;
        }
        d.AlarmState = flag > 0;
        announce(*it);
      }
    } else {
      for (auto& v : w->Vidicons) {
        if (v.Record.ServerAddrGbk() != address || v.Record.Channel() != m.ChannelNo()) continue;
        v.AlarmState = flag > 0;
        announce(*it);
      }
    }
  }
  FAlarmQueue.pop_front();
}

// The map is displayed whatever the flag; only the pop-up depends on it, on the check box and on
// the form being hidden. A visible form is not raised.
void TElectronMapForm::ShowMapNotification(int flag) {
  ShowSelectedMap();
  if (flag > 0 && cb_AutoShowForAlarm->isChecked() && isHidden()) {
    show();
    raise();
  }
}

// Each WindowMessage ends here, even one with an unknown number, and other events go to
// QMainWindow. wParam carries the flag.
bool TElectronMapForm::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<const platform::WindowMessage*>(e);
    if (m->message() == msg::kAlarmQueued) {
      AlarmDisplay(static_cast<int>(m->wParam()));
    } else if (m->message() == msg::kShowMap) {
      ShowMapNotification(static_cast<int>(m->wParam()));
    }
    return true;
  }
  return QMainWindow::event(e);
}
