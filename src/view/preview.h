#pragma once

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRubberBand>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "net/panel_state.h"
#include "platform/decoder/t15dec.h"
#include "platform/message_numbers.h"
#include "settings/arithmetic.h"
#include "view/batch_thread.h"
#include "view/cz_panel.h"
#include "view/panel_caption.h"
#include "view/panel_status.h"
#include "view/preview_set.h"

namespace settings {
class TSystemInfo;
class TNetClientSet;
class TChannelRecord;
}  // namespace settings
class TNetClient;
class TUDPMessageClient;
class TPtzSteering;
class TRecorderLink;
class TThreadOpenAll;
class TThreadCloseAll;
class TPageTour;

// What the grid needs of the region zoom window, which fills it in: opening it on a panel and
// showing a region of that panel's picture. UI thread.
class TRegionZoom {
 public:
  virtual ~TRegionZoom() = default;
  // "局部放大" on a playing panel: closes a zoom window that is open and shows the whole picture
  // of port in a new one.
  virtual void Start(int port) = 0;
  virtual bool IsVisible() const = 0;
  // A region chosen on panel port, in the 352 x 288 picture space: replaces the region shown.
  virtual void ShowRegion(int port, const T15_RECT& rect) = 0;
};

// One panel of the grid, index = panel number = slot = decoder port. The part the live stream
// layer reads (PanelState) is bound to the slot; the widgets are the grid's, UI thread only.
struct TPanelRecord : PanelState {
  TCZPanel* Panel = nullptr;
  TGridImage* Indicator = nullptr;
  QPixmap IdlePicture;
  QPixmap WorkPicture;
  // Placement: TPreview::kStateGrid ... kStateFullMaximized. Read by batch threads.
  std::atomic<int> State{143};
  TGridImage* Backdrop = nullptr;
  QLabel* RecordLabel = nullptr;
  QLabel* AlarmLabel = nullptr;
  // The stream's state line (and, reconnecting, the darkened last picture) over the backdrop.
  TPanelStatus* Status = nullptr;
  // The channel's number and name and its server's, shown while the panel is closed.
  TPanelCaption* Caption = nullptr;
  // Panel is shown by the layout; what worker threads read instead of the widget.
  std::atomic<bool> Shown{false};
  // Bumped by every open request and close; a client check that is granted after the panel
  // was closed again finds a newer ticket and opens nothing.
  std::atomic<std::uint64_t> OpenTicket{0};
};

// U_Preview: the 49 live video panels of the form. It creates them as children of the form,
// places them in the split layouts, selects and maximises them, opens and closes the live
// stream behind each (through the client check and TNetClient), turns mouse gestures on a
// panel into steering or a region zoom, and builds the panel menu.
//
// Threads. The object lives on the UI thread, where every method runs except those of
// TBatchPanels and OpenPreview, which batch threads and client-check threads call: they read
// and write only atomics, talk to TNetClient (thread-safe) and leave every widget change to a
// message posted to this object.
class TPreview : public QObject, public TBatchPanels {
  Q_OBJECT
 public:
  static constexpr int kPanelCount = settings::kMaxChannels;
  // Placement states.
  static constexpr int kStateFullGrid = 141;
  static constexpr int kStateFullMaximized = 142;
  static constexpr int kStateGrid = 143;
  static constexpr int kStateMaximized = 144;
  // The skin's video window, and the whole form, at the form's default size. A resized form
  // hands its own two areas to SetAreas.
  static constexpr settings::TRect kNormalArea{13, 12, 770, 571};
  static constexpr settings::TRect kFullArea{0, 0, 896, 644};
  // The split modes offered, in menu order.
  static constexpr std::array<int, 18> kSplitModes{1,  4,  6,  9,  10, 13, 16, 19, 22,
                                                   25, 27, 30, 33, 36, 40, 43, 46, 49};

  struct Links {
    settings::TSystemInfo* SystemInfo = nullptr;   // required
    settings::TNetClientSet* Directory = nullptr;  // required
    TPreviewSet* PreviewSet = nullptr;             // required
    TNetClient* NetClient = nullptr;               // null: no stream is ever opened
    TUDPMessageClient* MessageClient = nullptr;    // null: colours are not sent
  };

  // Create: builds the panels, the pictures, the menus and the selection frame on form, binds
  // the panels to the slots and sets SplitMode to the cell count of TSystemInfo.PanelRects.
  // messageTarget receives the panel-selected message (normally the form).
  TPreview(QWidget* form, QObject* messageTarget, const Links& links);
  // Closes what is still open, unbinds the panels from the slots; a client check that answers
  // later finds no grid and does nothing.
  ~TPreview() override;

  // Wiring done by the start-up sequence once the other objects exist (null detaches).
  void SetBatchThreads(TThreadOpenAll* openAll, TThreadCloseAll* closeAll);
  void SetRecorder(TRecorderLink* recorder) { recorder_ = recorder; }
  void SetSteering(TPtzSteering* steering) { steering_ = steering; }
  void SetRegionZoom(TRegionZoom* zoom) {
    regionZoom_ = zoom;
    enableBuiltItems();
  }
  // "报警静音" checked (true) or unchecked: the alarm engine mutes and unmutes its sounds.
  std::function<void(bool muted)> onAlarmMute;
  // The full area was entered (true) or left: the form shows its window on the whole screen,
  // or puts it back.
  std::function<void(bool full)> onFullArea;
  // A line for the operator about a command that could not act (the form's status line).
  std::function<void(const QString& text)> onNotice;

  // The form's two areas after a resize (or full screen): the panels of the split shown are
  // laid out again in the area in use, a maximised panel stays maximised. sideBarShift: how
  // far the side bar, with the channel buttons, has moved right of its default place.
  void SetAreas(const settings::TRect& normal, const settings::TRect& full, int sideBarShift);
  const settings::TRect& NormalArea() const { return normalArea_; }
  const settings::TRect& FullArea() const { return fullArea_; }
  bool InFullArea() const;

  // Pages: the channels in blocks of the split mode shown (the last block ends with the last
  // channel, so it may repeat some of the one before). The page tour steps through them.
  int PageCount() const;
  int CurrentPage() const;
  int PageOf(int panel) const;
  void ShowPage(int page);
  // The grid's page tour ("轮巡" in the panel menu; the form's keys). Child of the grid.
  TPageTour* Tour = nullptr;

  // --- what the form, the directory change and the other subsystems call (UI thread) ---
  void BindPanels();
  void ApplyDefaultLayout(int count, std::span<const settings::TRect> rects, int indicators,
                          int last);
  void SelectPanel(int i);
  void ShowIndicators();
  void HideIndicators();
  void SplitMenuClick(int mode);
  void ApplySplit(int first, int count, bool full);
  void ToggleFullArea();
  // On the menu's panel.
  void StartRegionZoom();
  void StartAudio(int i);
  void StopAudio(int i);
  // The 28-byte colour datagram of panel i to its server's message port. False when panel i
  // is not in use, has no server or nothing could be sent.
  bool SendColorAdjust(int i, const TColorValues& values);
  // Returns 0 when nothing was open, 1 when the preview was closed, -1 when refused (a grid
  // panel while another is maximised) or i is not a panel in use.
  int ClosePreview(int i) { return ClosePreview(i, false); }

  // Gestures, public so the form and tests can drive them like the mouse does.
  void PanelClick(int i);
  void PanelDblClick(int i);
  void PlacePanel(int i);
  void IndicatorClick(int i);
  void SwitchGroupClick(int group);
  // The menu's panel gets this channel; null does nothing.
  void AssignChannel(const settings::TChannelRecord* record);
  // Panel p gets the channel of record: an open preview is closed and its recording stopped,
  // and after a pause (on the event loop) the slot takes the record, its server's address
  // replaced by address unless that is empty; then `then` runs (it asks for the opening).
  // False, said through onNotice, when p is not a panel in use.
  bool ReassignPanel(int p, const settings::TChannelRecord& record, const std::string& address,
                     std::function<void()> then);
  // The alarm engine's mark: a red "侦" on panel i, until its preview is closed.
  void ShowAlarmMark(int i);
  // The "本地录像" item: on records the menu's panel (RequestRecord), off stops its recording.
  // False, said through onNotice, when the menu's panel has no channel or there is no recorder.
  bool LocalRecordClick(bool on);

  // --- TBatchPanels: any thread ---
  int ChannelCount() const override { return channelCount_.load(); }
  bool PreviewRequested(int i) const override;
  bool Playing(int i) const override;
  bool LinkShown(int i) const override;
  // 0 when a client check was started for panel i (or its preview is already wanted); -1 when
  // the panel is hidden, behind a maximised panel, not in use, or has no server.
  int RequestOpen(int i) override;
  int ClosePreview(int i, bool evenBehindMaximized) override;
  // Called by the granted client check on its thread.
  void OpenPreview(int i);

  TPanelRecord& Record(int i) { return records_[static_cast<std::size_t>(i)]; }
  const TPanelRecord& Record(int i) const { return records_[static_cast<std::size_t>(i)]; }

  // State the form and the tests read (UI thread).
  int SelectedPanel = 0;
  int MaximizedPanel() const { return maximized_.load(); }
  int SplitMode = 0;
  // Channel audio follows the selected panel (the form's listen button).
  bool Listening = false;
  // The panel the context menu was opened on (the menu's tag).
  int MenuPanel = 0;
  // The screen cursor: 0 the default, 1..16 the steering cursors.
  int ScreenCursor = 0;
  // The rubber band in the panel's coordinates: left, top, right, bottom.
  settings::TRect ZoomBand;
  std::array<QWidget*, 4> SelectFrame{};
  QWidget* FullAreaBackdrop = nullptr;
  TGridImage* BackgroundImage = nullptr;
  QMenu* SplitMenu = nullptr;
  QMenu* ContextMenu = nullptr;
  QAction* AlarmMuteItem = nullptr;
  // "本地录像": checked while the menu's panel records; checking it asks to record the panel,
  // unchecking it stops the recording.
  QAction* LocalRecordItem = nullptr;
  QAction* RegionZoomItem = nullptr;
  // "轮巡" (checked while the tour runs) and "轮巡间隔…".
  QAction* TourItem = nullptr;
  QAction* TourDwellItem = nullptr;

 protected:
  bool event(QEvent* e) override;

 private:
  struct Lifeline;

  bool validPanel(int i) const { return i >= 0 && i < ChannelCount(); }
  bool steeringOn() const;
  void buildPanel(int i);
  void buildSplitItems(QMenu* menu, QActionGroup* group);
  void rebuildContextMenu();
  void addGroupTree(QMenu* menu, int groupIndex, std::vector<bool>& visited);
  void updateSplitItems(QActionGroup* group);
  void enableBuiltItems();
  void loadBackground();
  void place(int i, const settings::TRect& r);
  void showPanel(int i, bool on);
  void showSelectFrame(int i);
  void hideSelectFrame();
  void applyIdleLook(int i, bool clearAlarm);
  void cancelPendingOpen(int i);
  void refreshChannelCount();
  void updateCaption(int i);
  void enableForMenuPanel(int i);
  void notice(const QString& text);
  int pageSize() const;
  int pageFirst(int page) const;

  void panelMousePress(int i, QMouseEvent* e);
  void panelMouseRelease(int i, QMouseEvent* e);
  void panelMouseMove(int i, QMouseEvent* e);
  void panelMouseLeave(int i);
  int zoneOf(int i, QPoint pos) const;
  void setScreenCursor(int i, int n);

  QWidget* form_;
  QObject* messageTarget_;
  Links links_;
  TThreadOpenAll* openAll_ = nullptr;
  TThreadCloseAll* closeAll_ = nullptr;
  TRecorderLink* recorder_ = nullptr;
  TPtzSteering* steering_ = nullptr;
  TRegionZoom* regionZoom_ = nullptr;
  std::array<TPanelRecord, kPanelCount> records_{};
  std::atomic<int> channelCount_{0};
  // Read by batch threads; -1 when no panel is maximised.
  std::atomic<int> maximized_{-1};
  QPixmap background_;
  QActionGroup* splitGroup_ = nullptr;         // SplitMenu's items
  QActionGroup* contextSplitGroup_ = nullptr;  // their copies in ContextMenu
  // ContextMenu's rows from here on hold the channels to put on the menu's panel.
  int channelRowsFirst_ = 0;
  settings::TRect normalArea_ = kNormalArea;
  settings::TRect fullArea_ = kFullArea;
  int sideBarShift_ = 0;
  // The split last laid out, laid out again when the areas change.
  int splitFirst_ = 0;
  int splitCount_ = 0;
  bool alarmMuted_ = false;
  // Steering: the button a press drove, released by the next release.
  int pressedTag_ = -1;
  bool steeringPressed_ = false;
  // Region zoom: the panel the band is drawn on (-1 none) and where the drag started.
  int zoomPanel_ = -1;
  QPoint zoomStart_;
  QPointer<QRubberBand> band_;
  std::shared_ptr<Lifeline> lifeline_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TPreview* gPreview;
