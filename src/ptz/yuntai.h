#pragma once

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>

#include "ptz/ptz_datagram.h"
#include "ptz/yuntai_button.h"
#include "ptz/yuntai_pictures.h"
#include "view/ptz_steering.h"

namespace settings {
class TSystemInfo;
class TNetClientSet;
}  // namespace settings
class TNetClient;
class TPreview;
class TUDPMessageClient;
class TYunTaiSet;

// U_YunTai: steering the pan/tilt head and the lens of the camera behind the selected panel.
// The pad's 20 buttons sit on the form; every action becomes a 130-byte datagram to the
// message port of the server that owns the panel's slot. The preview grid drives the same
// buttons from gestures on the picture (TPtzSteering).
//
// A held direction or lens button repeats its start datagram every 20 ms, and whatever ends
// the hold (release inside or outside the button, the window losing focus or being disabled,
// the cover closing, the target panel closing, the pad going away) sends the stop datagrams,
// so a camera never keeps turning after the operator let go. UI thread only.
class TYunTai : public QObject, public TPtzSteering {
  Q_OBJECT
 public:
  static constexpr int kRepeatIntervalMs = 20;
  // Work-log event of a click on the pad.
  static constexpr int kClickEvent = 25;
  // Top-left corners of the buttons in the form, by tag.
  static constexpr std::array<QPoint, ptz::kButtonCount> kButtonPositions{{
      {812, 490}, {794, 401}, {841, 401}, {794, 442}, {841, 442}, {865, 524}, {789, 547},
      {865, 547}, {789, 569}, {865, 569}, {789, 592}, {865, 592}, {820, 474}, {843, 483},
      {853, 498}, {844, 522}, {820, 533}, {804, 521}, {794, 499}, {801, 484},
  }};
  static constexpr QPoint kPadPosition{769, 368};

  struct Links {
    settings::TSystemInfo* SystemInfo = nullptr;   // required
    settings::TNetClientSet* Directory = nullptr;  // required
    TYunTaiSet* Set = nullptr;                     // required
    TPreview* Preview = nullptr;                   // null: the target is panel 0, never playing
    TNetClient* NetClient = nullptr;               // null: nothing is sent
    TUDPMessageClient* MessageClient = nullptr;    // null: nothing is sent
  };

  // Places the pad and its buttons on form.
  TYunTai(QWidget* form, const Links& links);
  // Ends a held button (its stop datagrams go out) and removes the pad from the form.
  ~TYunTai() override;

  // Builds the datagram for panel's slot and sends it; false (nothing sent) when no channel
  // is in use, panel is not below the channel count, or the slot has no server.
  bool Send(int panel, int command, int action, int argument1 = 0, int argument2 = 0);
  // Send with action start; commands 0..9 also repeat every 20 ms on panel from now on.
  void StartCommand(int panel, int command, int argument1 = 0, int argument2 = 0);
  // Ends the repeat and sends the stop.
  void StopCommand(int panel, int command, int argument1 = 0, int argument2 = 0);

  // The buttons' mouse handlers; the grid calls ButtonDown and ButtonUp for steering gestures.
  void ButtonDown(int tag) override;
  void ButtonUp(int tag) override;
  void ButtonClick(int tag);
  // Auxiliary menu item k (0..3).
  void AuxMenuClick(int k);
  bool SteeringMode() const override { return steeringMode; }

  // A held button is let go as if released: its stop datagrams are sent. Nothing when no
  // button is held.
  void ReleaseHeld();
  // After a full reload of the directory: the slots behind the panels changed, so a held
  // command ends first.
  void Rebind();
  // The speed-dome dialog the 快球 button shows.
  void SetSpeedDome(QWidget* dialog) { speedDome_ = dialog; }

  // Which button is held down (-1 none).
  int HeldButton() const { return held_; }

  bool steeringMode = false;
  bool AutoMode = false;
  bool Locked = false;
  std::array<bool, 4> AuxOn{};
  int TargetPanel = 0;
  int RepeatCommand = 0;
  // 0 plain; 1 up-left, 2 up-right, 3 down-right, 4 down-left.
  int RepeatKind = 0;
  bool RepeatToggle = false;
  QTimer* RepeatTimer = nullptr;
  QMenu* AuxMenu = nullptr;
  QLabel* Pad = nullptr;
  std::array<TYunTaiButton*, ptz::kButtonCount> Buttons{};
  // The message of the 速度 button (shown without blocking).
  QPointer<QMessageBox> Notice;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void repeatTick();
  void startSecondDiagonal();
  void showPicture(int tag, bool down);
  bool targetPlaying() const;
  int selectedPanel() const;

  QWidget* form_;
  Links links_;
  QPointer<QWidget> speedDome_;
  // The button whose command repeats or is about to (-1 none), and whether its panel showed
  // video when it was pressed: a panel that stops showing video ends the hold.
  int held_ = -1;
  bool heldOnPlaying_ = false;
  // The second command of a diagonal, started 20 ms after the first.
  QTimer* secondStart_ = nullptr;
  int secondCommand_ = -1;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TYunTai* gYunTai;
