#pragma once

#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "host/skin_image.h"
#include "view/preview_set.h"

class THostBootstrap;

// The control form: the whole user interface of the client. It draws its own skin, owns every
// long-lived object through the start-up sequence, and handles the window messages by which the
// preview grid and the batch threads report a selected panel or a changed directory.
class TKestrovaIE_ZK : public QWidget {
  Q_OBJECT
 public:
  // The default size, which is also the smallest: the skin's bars keep their layout and the
  // grid takes whatever more the form is given.
  static constexpr int kWidth = 896;
  static constexpr int kHeight = 644;
  // Window messages the form handles (offsets from the first user message).
  static constexpr int kPanelSelected = 0x40C;
  static constexpr int kDirectoryChanged = 0x40D;

  // pageUrl: the hosting page's URL as the program was given it (empty: no web host).
  explicit TKestrovaIE_ZK(const QString& pageUrl, QWidget* parent = nullptr);
  ~TKestrovaIE_ZK() override;

  // Whether the start-up found a web host and began the announcement conversation.
  bool hostFound() const { return hostFound_; }
  // Whether the start-up could clear the store; false leaves an earlier run's settings in it.
  bool storeWiped() const { return storeWiped_; }
  THostBootstrap* bootstrap() const { return bootstrap_; }
  // The text shown in the grid area while it has no directory to show (empty: none).
  QString gridNotice() const;
  // Open every channel once the first directory has been shown (video walls, the demo).
  void setOpenAllOnFirstDirectory(bool on) { openAllOnFirstDirectory_ = on; }
  // Record every channel the batch opener opens (--record-all).
  void setRecordEveryOpen(bool on);
  // Stops every recording through the batch closer and runs `then` once the closer is done and
  // the work log has taken the lines it queued (at most 3 s later): a program told to quit
  // records its recordings as stopped, which the shut-down sequence itself would drop.
  void stopRecordingsThen(std::function<void()> then);

  // Handlers (public so tests and the other subsystems' menus can drive them).
  void im_PreviewBarClick();
  void im_PreviewParaBarClick();
  void CurrentTimeTimerTimer();
  void N13Click();
  // The local disk view.
  void N15Click();
  void N26Click();
  void N4Click();
  // The remote disk view, the remote control panel and the remote work log, each modal.
  void N16Click();
  void N21Click();
  void N27Click();
  // "报警设置": the alarm reactions of the channels in use.
  void AlarmSetClick();
  // "电子地图": shows the electronic map.
  void ElectronMapClick();
  // The connection settings command (im_SystemSet).
  void N2Click();
  void im_PreviewAudioClick();
  void im_OpenAllClick();
  void im_CloseAllClick();
  void im_DefaultColorClick();
  void im_CopyColorToAllClick();
  void im_SaveColorClick();
  void im_YTUnconverClick();
  void im_YTRecoverClick();
  void im_BrightMouseMove(TSkinImage* knob, QMouseEvent* e);
  // Whether the form takes input; false while a batch open or close runs.
  int batchDepth() const { return batchDepth_; }
  // The status line under the grid: what a command did (a file saved) or why it could not act.
  // Cleared after a while.
  void showStatus(const QString& text);
  QString statusText() const;
  // Called by the start-up sequence once the grid exists: the grid's full area and notices
  // reach the form, and the grid takes the room the form has.
  void wireGrid();
  // How far the side bar and the bottom bar stand from their default places.
  QPoint barShift() const { return barShift_; }
  // Where a pop-up of this size goes: beside the form's window where the screen has room,
  // else over the side bar, so that it covers no panel. A window the operator moved goes back
  // where he put it (remembered per object name for the run).
  QPoint popUpPlace(const QWidget* popUp) const;
  // Moves a pop-up to its place (before it is shown).
  void placePopUp(QWidget* popUp);

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ActiveFormCreate();
  void FreeAllResources();
  void buildControls();
  void loadPicturePairs();
  void im_SystemSetMouseDown(TSkinImage* image, QMouseEvent* e);
  void im_SystemSetMouseUp(TSkinImage* image, QMouseEvent* e);
  void directoryChanged(qintptr w, qintptr l);
  void layOutPanels();
  void placeKnobs(int panel);
  // Switches off the controls that do nothing for the panel's channel (a camera's).
  void enableForPanel(int panel);
  void batchRunning(bool running);
  void closePreviewsOneByOne(int from);
  void showGridNotice(const QString& text);
  void startAlarms();
  void copyColoursFrom(int panel, const TColorValues& colours);
  void relayout();
  void showWindowFullScreen(bool full);
  void placeHiddenPopUps();
  TSkinImage* image(const QString& name, int tag, const QRect& geometry, const QString& hint = {});

  QString pageUrl_;
  bool hostFound_ = false;
  bool storeWiped_ = false;
  bool openAllOnFirstDirectory_ = false;
  int batchDepth_ = 0;
  THostBootstrap* bootstrap_ = nullptr;  // child of the form
  // The region zoom window's owner, handed to the grid; freed before the grid.
  class TRegionZoomWindow* regionZoom_ = nullptr;
  // Says in the empty grid why it is empty (an unreachable web host); child of the form.
  QLabel* gridNotice_ = nullptr;
  std::array<QPixmap, 16> upPictures_;
  std::array<QPixmap, 16> downPictures_;
  QPoint FPressPoint;
  // The controls of the side bar (moved right) and of the bottom bar (moved down) as the form
  // grows; the skin picture is drawn again at each size.
  std::vector<QPointer<QWidget>> sideBar_;
  std::vector<QPointer<QWidget>> bottomBar_;
  QPoint barShift_;
  // The window's while it covers the screen (invalid in the window).
  QRect windowedGeometry_;
  QTimer statusClear_;
  // Where the operator left each pop-up this run, by object name.
  std::map<QString, QPoint> popUpPlaces_;
  // The chat room, the alarm list and the map: owned by the start-up sequence.
  std::vector<QPointer<QWidget>> popUps_;

 public:
  // The form's controls, named as the skin's layout names them.
  TSkinImage* im_FaceImage = nullptr;
  TSkinImage* im_SystemSet = nullptr;
  TSkinImage* im_Replay = nullptr;
  TSkinImage* im_PreviewAudio = nullptr;
  TSkinImage* im_OtherFunction = nullptr;
  TSkinImage* im_PreviewBar = nullptr;
  TSkinImage* im_PreviewParaBar = nullptr;
  TSkinImage* im_OpenAll = nullptr;
  TSkinImage* im_CloseAll = nullptr;
  TSkinImage* im_Bright = nullptr;
  TSkinImage* im_Contrast = nullptr;
  TSkinImage* im_Saturation = nullptr;
  TSkinImage* im_Hue = nullptr;
  TSkinImage* im_BrightBar = nullptr;
  TSkinImage* im_ContrastBar = nullptr;
  TSkinImage* im_SaturationBar = nullptr;
  TSkinImage* im_HueBar = nullptr;
  TSkinImage* im_DefaultColor = nullptr;
  TSkinImage* im_CopyColorToAll = nullptr;
  TSkinImage* im_SaveColor = nullptr;
  TSkinImage* im_PreviewParaSign = nullptr;
  TSkinImage* im_YTCover = nullptr;
  TSkinImage* im_YTUnconver = nullptr;
  TSkinImage* im_YTRecover = nullptr;
  QLabel* lb_Time = nullptr;
  QLabel* lb_Week = nullptr;
  QLabel* lb_Status = nullptr;
  // "亮度", "对比度", "饱和度", "色调" above the colour page's tracks.
  std::array<QLabel*, 4> lb_ColourNames{};
  // F11 toggles the full-screen grid; Escape leaves it (enabled only then).
  QShortcut* FullScreenKey = nullptr;
  QShortcut* LeaveFullScreenKey = nullptr;
  QMenu* pm_OtherFunction = nullptr;
  QAction* N15 = nullptr;  // "本地" under "磁盘空间状况"
  QAction* N13 = nullptr;  // "聊天室", enabled while the chat window exists
  QTimer* CurrentTimeTimer = nullptr;
  // "电子地图", enabled while the map exists.
  QAction* N_ElectronMap = nullptr;
};

// The one form; set first thing at start-up and cleared last at shut-down. Workers post their
// window messages to it.
extern TKestrovaIE_ZK* gKestrovaForm;
