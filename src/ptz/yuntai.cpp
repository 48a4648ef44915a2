#include "ptz/yuntai.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>

#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "ptz/yuntai_set.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "view/preview.h"
#include "worklog/append_work_log.h"

TYunTai* gYunTai = nullptr;

namespace {

// What a diagonal starts (first, then 20 ms later second) and which argument its repeats
// alternate through, by RepeatKind.
struct Diagonal {
  int kind;
  int first;
  int second;
};
// The second command is the one the repeats go on with. Tag 13, for example, starts up, 20 ms
// later right, and from then on repeats right with argument 3, 0, 3, 0.
Diagonal diagonalOf(int tag) {
  switch (tag) {
    case 13:
      return {2, ptz::kUp, ptz::kRight};
    case 15:
      return {3, ptz::kRight, ptz::kDown};
    case 17:
      return {4, ptz::kLeft, ptz::kDown};
    case 19:
      return {1, ptz::kUp, ptz::kLeft};
    default:
      return {0, -1, -1};
  }
}
// Kind 1 sends 2, 0, 2, 0 ...; kind 2 sends 3, 0 ...; kind 3 sends 1, 3 ...; kind 4 sends 1, 2.
constexpr std::array<std::array<int, 2>, 5> kAlternation{{{0, 0}, {2, 0}, {3, 0}, {1, 3}, {1, 2}}};

// The straight directions have the even rose tags; -1 for an odd one sends ButtonDown on to
// diagonalOf.
int straightCommandOf(int tag) {
  switch (tag) {
    case 12:
      return ptz::kUp;
    case 14:
      return ptz::kRight;
    case 16:
      return ptz::kDown;
    case 18:
      return ptz::kLeft;
    default:
      return -1;
  }
}

bool isLens(int tag) {
  return tag >= 6 && tag <= 11;
}
bool isRose(int tag) {
  return tag >= 12 && tag <= 19;
}
// The steering centre, the automatic switch and the lock show their state, not the press.
bool showsPress(int tag) {
  return tag != 0 && tag != 1 && tag != 5;
}

}  // namespace

TYunTai::TYunTai(QWidget* form, const Links& links) : QObject(form), form_(form), links_(links) {
  // The pad is made before the buttons because later siblings lie on top in Qt; the other way
  // round it would cover them.
  Pad = new QLabel(form_);
  Pad->setObjectName(QStringLiteral("YT_Pad"));
  Pad->setPixmap(ptz::picture(QStringLiteral("YT_Pad")));
  Pad->setGeometry(QRect(kPadPosition, Pad->pixmap().size()));
  for (int tag = 0; tag < ptz::kButtonCount; ++tag) {
    auto* b = new TYunTaiButton(form_, tag, kButtonPositions[static_cast<std::size_t>(tag)]);
    b->setPicture(ptz::picture(QStringLiteral("YT_Ctrl_Up_%1").arg(tag + 1)));
    connect(b, &TYunTaiButton::pressed, this, &TYunTai::ButtonDown);
    connect(b, &TYunTaiButton::clicked, this, &TYunTai::ButtonClick);
    connect(b, &TYunTaiButton::released, this, &TYunTai::ButtonUp);
    Buttons[static_cast<std::size_t>(tag)] = b;
  }
  Buttons[0]->setToolTip(
      QStringLiteral("点亮后，在监视画面上，按鼠标左键拖动，即可控制云台上下左右转动"));
  // Children added to a form that is already visible stay hidden until they are shown.
  Pad->show();
  for (TYunTaiButton* b : Buttons) b->show();

  AuxMenu = new QMenu(form_);
  AuxMenu->setObjectName(QStringLiteral("YT_AuxMenu"));
  for (int k = 0; k < 4; ++k) {
    QAction* a = AuxMenu->addAction(QStringLiteral("辅助 %1").arg(k + 1));
    a->setObjectName(QStringLiteral("YT_Aux_%1").arg(k + 1));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, k] { AuxMenuClick(k); });
  }

  RepeatTimer = new QTimer(this);
  RepeatTimer->setObjectName(QStringLiteral("YT_RepeatTimer"));
  RepeatTimer->setTimerType(Qt::PreciseTimer);
  RepeatTimer->setInterval(kRepeatIntervalMs);
  connect(RepeatTimer, &QTimer::timeout, this, &TYunTai::repeatTick);
  secondStart_ = new QTimer(this);
  secondStart_->setSingleShot(true);
  secondStart_->setTimerType(Qt::PreciseTimer);
  secondStart_->setInterval(kRepeatIntervalMs);
  connect(secondStart_, &QTimer::timeout, this, &TYunTai::startSecondDiagonal);

  // Whatever takes the mouse away from a held button ends the hold.
  form_->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) ReleaseHeld();
  });
}

TYunTai::~TYunTai() {
  form_->removeEventFilter(this);
  // This needs the button and the linked objects still alive, since it resets the button's picture
  // and sends the stops, so it comes before the deletes.
  ReleaseHeld();
  // These are children of the form, not of this object, so without the deletes they would stay on
  // it.
  delete Pad;
  for (TYunTaiButton* b : Buttons) delete b;
  delete AuxMenu;
}

bool TYunTai::Send(int panel, int command, int action, int argument1, int argument2) {
  const settings::TSystemInfo& info = *links_.SystemInfo;
  if (info.ChannelCount <= 0 || panel < 0 || panel >= info.ChannelCount) return false;
  if (links_.NetClient == nullptr || links_.MessageClient == nullptr) return false;
  const TNetClient::SlotServer server = links_.NetClient->ServerOfSlot(panel);
  if (!server.Valid || server.Address.empty()) return false;
  // The port of the first directory entry of that address, as servers of one address share
  // one message port.
  int port = ptz::kDefaultMessagePort;
  for (const settings::TServerEntry& e : links_.Directory->Servers) {
    if (e.Address != server.Address) continue;
    port = e.Ports.port(settings::TPortSet::UDPMessageServerPort);
    break;
  }
  // A port of 0 or 70000 in the directory falls back to the default, which also serves an address
  // with no entry.
  if (port <= 0 || port > 65535) port = ptz::kDefaultMessagePort;
  ptz::Datagram d;
  d.ServerAddress = server.Address;
  d.LocalIP = info.LocalIP;
  d.ChannelNo = links_.NetClient->Slot(panel).channelNo();
  d.Protocol = links_.Set->ProtocolOf(panel);
  d.Command = command;
  d.Action = action;
  d.Argument1 = argument1;
  d.Argument2 = argument2;
  d.UserName = server.UserName;
  d.Password = server.Password;
  const auto bytes = d.bytes();
  // A lost datagram is the network's business; the next repeat or press tries again.
  return links_.MessageClient->SendTo(bytes.data(), ptz::kDatagramSize, port,
                                      QString::fromStdString(server.Address));
}

void TYunTai::StartCommand(int panel, int command, int argument1, int argument2) {
  // The result is not looked at: even if this datagram cannot be sent, the repeats go on trying
  // for a command in the range below.
  Send(panel, command, ptz::kStart, argument1, argument2);
  if (command < ptz::kUp || command > ptz::kZoomRight) return;
  RepeatCommand = command;
  TargetPanel = panel;
  // A running timer keeps its beat; its next tick picks up the new command and panel.
  if (!RepeatTimer->isActive()) RepeatTimer->start();
}

void TYunTai::StopCommand(int panel, int command, int argument1, int argument2) {
  // With the timer left running, the next tick would start the movement again after this stop.
  RepeatTimer->stop();
  RepeatKind = 0;
  Send(panel, command, ptz::kStop, argument1, argument2);
}

void TYunTai::ButtonDown(int tag) {
  if (tag < 0 || tag >= ptz::kButtonCount) return;
  if (Locked) {
    // The lock is lifted on the panel selected now: the one locked on may have closed.
    if (tag == 5) TargetPanel = selectedPanel();
    return;
  }
  // One hold at a time: a new press ends the one before with its stops.
  if (held_ >= 0) ReleaseHeld();
  // Fixed here for the whole hold: selecting another panel meanwhile redirects neither the repeats
  // nor the stops.
  TargetPanel = selectedPanel();
  RepeatKind = 0;
  RepeatToggle = false;
  if (showsPress(tag)) showPicture(tag, true);
  if (!isLens(tag) && !isRose(tag)) return;
  held_ = tag;
  // A hold begun on a panel without video is not ended for lack of video later; repeatTick tests
  // this flag.
  heldOnPlaying_ = targetPlaying();
  if (isLens(tag)) {
    // Lens tags 6..11 become commands 4..9; ButtonUp has to use the same offset to stop the right
    // one.
    StartCommand(TargetPanel, tag - 2);
    return;
  }
  if (const int command = straightCommandOf(tag); command >= 0) {
    StartCommand(TargetPanel, command);
    return;
  }
  const Diagonal diag = diagonalOf(tag);
  RepeatKind = diag.kind;
  StartCommand(TargetPanel, diag.first);
  // The repeats begin once the second direction has started.
  RepeatTimer->stop();
  secondCommand_ = diag.second;
  secondStart_->start();
}

void TYunTai::startSecondDiagonal() {
  if (held_ < 0 || secondCommand_ < 0) return;
  const int command = secondCommand_;
  secondCommand_ = -1;
  StartCommand(TargetPanel, command);
}

void TYunTai::ButtonUp(int tag) {
  if (tag < 0 || tag >= ptz::kButtonCount || Locked) return;
  if (showsPress(tag)) showPicture(tag, false);
  if (tag == held_ || (isLens(tag) || isRose(tag))) {
    held_ = -1;
    // A release within the first 20 ms must cancel the waiting second direction, or it would start
    // after the stops and repeat with no button held.
    secondStart_->stop();
    secondCommand_ = -1;
  }
  if (tag == 2) {
    const auto items = AuxMenu->actions();
    for (int k = 0; k < 4 && k < items.size(); ++k) {
      items[k]->setChecked(AuxOn[static_cast<std::size_t>(k)]);
    }
    AuxMenu->popup(QCursor::pos());
  } else if (isLens(tag)) {
    StopCommand(TargetPanel, tag - 2);
  } else if (isRose(tag)) {
    // All four directions are stopped whichever rose button it was, since a diagonal may have
    // started two of them.
    for (int command : {ptz::kUp, ptz::kDown, ptz::kLeft, ptz::kRight}) {
      StopCommand(TargetPanel, command);
    }
  }
}

void TYunTai::ButtonClick(int tag) {
  if (tag < 0 || tag >= ptz::kButtonCount || !targetPlaying()) return;
  if (tag == 5) {
    Locked = !Locked;
    showPicture(5, Locked);
  }
  if (Locked) return;
  appendWorkLog(kClickEvent);
  switch (tag) {
    case 0:
      steeringMode = !steeringMode;
      showPicture(0, steeringMode);
      break;
    case 1:
      AutoMode = !AutoMode;
      showPicture(1, AutoMode);
      if (AutoMode) {
        StartCommand(TargetPanel, ptz::kAuto);
      } else {
        StopCommand(TargetPanel, ptz::kAuto);
      }
      break;
    case 3:
      if (speedDome_ != nullptr) {
        speedDome_->show();
        speedDome_->raise();
        speedDome_->activateWindow();
      }
      break;
    case 4:
      if (Notice == nullptr) {
        Notice = new QMessageBox(QMessageBox::Information, form_->window()->windowTitle(),
                                 QStringLiteral("此功能暂时无法实现！"), QMessageBox::Ok, form_);
        Notice->setObjectName(QStringLiteral("YT_Notice"));
        Notice->setAttribute(Qt::WA_DeleteOnClose);
      }
      Notice->open();
      break;
    default:
      break;
  }
}

void TYunTai::AuxMenuClick(int k) {
  if (k < 0 || k >= 4) return;
  bool& on = AuxOn[static_cast<std::size_t>(k)];
  const auto items = AuxMenu->actions();
  // Qt has already toggled the checkable item when triggered arrives; setting it from AuxOn keeps
  // the tick tied to the stored state.
  if (k < items.size()) items[k]->setChecked(!on);
  if (on) {
    StopCommand(TargetPanel, ptz::kAux1 + k);
  } else {
    StartCommand(TargetPanel, ptz::kAux1 + k);
  }
  on = !on;
}

void TYunTai::ReleaseHeld() {
  if (held_ < 0) return;
  const int tag = held_;
  // The real release, should it still come, finds nothing held. (The lock cannot be on here:
  // it changes only by a click, and a press ends any hold first.)
  Buttons[static_cast<std::size_t>(tag)]->forgetPress();
  ButtonUp(tag);
}

void TYunTai::Rebind() {
  // The stops must go to the old target, so the hold ends before TargetPanel changes.
  ReleaseHeld();
  TargetPanel = selectedPanel();
}

void TYunTai::repeatTick() {
  // The panel the command steers stopped showing video or left the channels in use: the
  // operator can no longer see the camera move, so the hold ends.
  if (held_ >= 0 && heldOnPlaying_ && !targetPlaying()) {
    ReleaseHeld();
    return;
  }
  if (RepeatKind <= 0 || RepeatKind >= static_cast<int>(kAlternation.size())) {
    // Straight and lens holds repeat with argument 0; only kinds 1..4 go on to the table.
    Send(TargetPanel, RepeatCommand, ptz::kStart, 0, 0);
    return;
  }
  const auto& pair = kAlternation[static_cast<std::size_t>(RepeatKind)];
  Send(TargetPanel, RepeatCommand, ptz::kStart, pair[RepeatToggle ? 1 : 0], 0);
  RepeatToggle = !RepeatToggle;
}

void TYunTai::showPicture(int tag, bool down) {
  Buttons[static_cast<std::size_t>(tag)]->setPicture(
      ptz::picture(QStringLiteral("YT_Ctrl_%1_%2").arg(down ? "Down" : "Up").arg(tag + 1)));
}

bool TYunTai::targetPlaying() const {
  return links_.Preview != nullptr && links_.Preview->Playing(TargetPanel);
}

int TYunTai::selectedPanel() const {
  return links_.Preview != nullptr ? links_.Preview->SelectedPanel : 0;
}

bool TYunTai::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_ && held_ >= 0) {
    switch (event->type()) {
      case QEvent::WindowDeactivate:
      case QEvent::Hide:
        ReleaseHeld();
        break;
      case QEvent::EnabledChange:
        // EnabledChange comes for enabling as well; only disabling ends the hold.
        if (!form_->isEnabled()) ReleaseHeld();
        break;
      default:
        break;
    }
  }
  // The base class returns false, so the form still receives the event itself.
  return QObject::eventFilter(watched, event);
}
