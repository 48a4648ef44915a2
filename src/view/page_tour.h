#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

#include "settings/arithmetic.h"

class TPreview;

// The grid's page tour: the pages of the split shown (16 channels of 49 at a time, say) come in
// turn, each for a dwell time the operator sets. An alarm on a channel stops the tour on the
// page holding it for as long as `holdWhile` says (the alarm list is open). The dwell and
// whether the tour runs are kept in the store across restarts. UI thread.
//
// Only the page shown is decoded: starting the tour and every page change (by the tour or by
// hand) close the previews of the panels not shown, and open again those closed so when their
// page comes back. Closing costs
// about what keeping them connected with their decoders stopped does, and brings the pictures
// back at once instead of at the next key frame (bench/tour). Recordings go on either way.
class TPageTour : public QObject {
 public:
  static constexpr int kMinDwellSeconds = 5;
  static constexpr int kMaxDwellSeconds = 600;
  static constexpr int kDefaultDwellSeconds = 10;
  // Milliseconds of a steady clock; tests pass their own.
  using Clock = std::function<std::int64_t()>;

  explicit TPageTour(TPreview& grid, Clock clock = {}, QObject* parent = nullptr);
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  void Start();
  void Stop();
  bool Running() const { return running_; }
  // Clamped to 5..600 s; a running tour counts the page shown from now.
  void SetDwellSeconds(int seconds);
  int DwellSeconds() const { return dwellSeconds_; }
  // PageDown and PageUp: the next or the previous page, by hand, also while the tour runs.
  void Next();
  void Previous();
  // An alarm on panel: its page is shown and stays while holdWhile() is true.
  void HoldOnPanel(int panel);
  bool Held() const { return heldPanel_ >= 0; }
  // Shows the next page when the dwell is over; the timer calls it, tests call it after
  // moving their clock.
  void Poll();
  // The grid shows other panels (a split, a page or a full panel, by the tour or the operator):
  // the ones a page change closed and now shown are opened again, whether the tour runs or not.
  void PanelsShown();

  // The stored dwell and running state (saved by every change); Load starts the tour when it
  // was running.
  void Load();
  void Save() const;

  // Whether an alarm's hold goes on (the alarm list is open); unset: one dwell.
  std::function<bool()> holdWhile;
  // A page was shown by the tour or by hand: page (0-based) of pages.
  std::function<void(int page, int pages)> onPage;
  std::function<void(bool running)> onRunningChanged;

 private:
  std::int64_t now() const;
  void show(int page);
  // Closes the previews of the panels not shown, reopens the ones closed so that are shown now.
  void followPage();
  // Asks again for each panel closed by a page change and shown now; true while one waits.
  bool reopenShown();

  TPreview& grid_;
  Clock clock_;
  QTimer timer_;
  bool running_ = false;
  int dwellSeconds_ = kDefaultDwellSeconds;
  std::int64_t shownAtMs_ = 0;
  int heldPanel_ = -1;
  // Panels whose preview a page change closed, to be opened when they are shown again.
  std::array<bool, settings::kMaxChannels> closedByPage_{};
  // Panels reopened so whose client check may still be under way.
  std::array<bool, settings::kMaxChannels> reopening_{};
};
