#include "view/page_tour.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/store.h"
#include "view/preview.h"

namespace {

// Our own key, beside the directory's: the start-up wipe of what the web host announces does
// not reach it.
constexpr std::string_view kTourKey = "SOFTWARE\\KESTROVA\\VIEW";
constexpr std::string_view kDwellValue = "TourDwell";
constexpr std::string_view kRunningValue = "TourRunning";
// How often the timer looks at the clock: a page changes within this of its time.
constexpr int kPollMs = 200;

}  // namespace

TPageTour::TPageTour(TPreview& grid, Clock clock, QObject* parent)
    : QObject(parent), grid_(grid), clock_(std::move(clock)) {
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

std::int64_t TPageTour::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TPageTour::Start() {
  if (running_) return;
  running_ = true;
  shownAtMs_ = now();
  timer_.start();
  followPage();
  Save();
  if (onRunningChanged) onRunningChanged(true);
}

void TPageTour::Stop() {
  if (!running_) return;
  running_ = false;
  heldPanel_ = -1;
  timer_.stop();
  Save();
  if (onRunningChanged) onRunningChanged(false);
}

void TPageTour::SetDwellSeconds(int seconds) {
  dwellSeconds_ = std::clamp(seconds, kMinDwellSeconds, kMaxDwellSeconds);
  shownAtMs_ = now();
  Save();
}

void TPageTour::show(int page) {
  const int pages = grid_.PageCount();
  if (pages <= 0) return;
  page = ((page % pages) + pages) % pages;
  grid_.ShowPage(page);
  followPage();
  shownAtMs_ = now();
  if (onPage) onPage(page, pages);
}

void TPageTour::followPage() {
  const int channels = std::min<int>(grid_.ChannelCount(), settings::kMaxChannels);
  for (int i = 0; i < channels; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const bool shown = grid_.Record(i).Shown.load();
    if (!shown) {
      if (grid_.PreviewRequested(i)) {
        closedByPage_[k] = grid_.ClosePreview(i, true) == 1;
      } else if (reopening_[k]) {
        // Its page went again before the client check answered: the open is called off and
        // waits for the next time the page comes.
        grid_.ClosePreview(i, true);
        closedByPage_[k] = true;
      }
      reopening_[k] = false;
    }
  }
  reopenShown();
}

bool TPageTour::reopenShown() {
  const int channels = std::min<int>(grid_.ChannelCount(), settings::kMaxChannels);
  bool waiting = false;
  for (int i = 0; i < channels; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!closedByPage_[k] || !grid_.Record(i).Shown.load()) continue;
    // A check that cannot start now (one is still under way for the slot) is asked again on
    // the next tick.
    reopening_[k] = grid_.RequestOpen(i) == 0;
    closedByPage_[k] = !reopening_[k];
    waiting = waiting || closedByPage_[k];
  }
  return waiting;
}

void TPageTour::PanelsShown() {
  // Without the tour the timer runs only until every shown panel has been asked for again.
  if (reopenShown() && !timer_.isActive()) timer_.start();
}

void TPageTour::Next() {
  heldPanel_ = -1;
  show(grid_.CurrentPage() + 1);
}

void TPageTour::Previous() {
  heldPanel_ = -1;
  show(grid_.CurrentPage() - 1);
}

void TPageTour::HoldOnPanel(int panel) {
  if (!running_ || panel < 0 || panel >= grid_.ChannelCount()) return;
  heldPanel_ = panel;
  const int page = grid_.PageOf(panel);
  if (page != grid_.CurrentPage()) {
    show(page);
  } else {
    shownAtMs_ = now();
  }
}

void TPageTour::Poll() {
  if (!running_) {
    if (!reopenShown()) timer_.stop();
    return;
  }
  followPage();
  if (grid_.PageCount() <= 1) return;
  const std::int64_t dwellMs = static_cast<std::int64_t>(dwellSeconds_) * 1000;
  if (heldPanel_ >= 0) {
    // Held while the alarm list is open; without one to ask, for one dwell.
    const bool holding = holdWhile ? holdWhile() : now() - shownAtMs_ < dwellMs;
    if (holding) return;
    heldPanel_ = -1;
    shownAtMs_ = now();
    return;
  }
  if (now() - shownAtMs_ >= dwellMs) show(grid_.CurrentPage() + 1);
}

void TPageTour::Load() {
  platform::Store& store = platform::store();
  std::int32_t dwell = 0;
  if (store.readBinary(platform::kLocalMachine, kTourKey, kDwellValue, &dwell, sizeof dwell) ==
      static_cast<int>(sizeof dwell)) {
    dwellSeconds_ = std::clamp<int>(dwell, kMinDwellSeconds, kMaxDwellSeconds);
  }
  std::uint8_t running = 0;
  if (store.readBinary(platform::kLocalMachine, kTourKey, kRunningValue, &running, 1) == 1 &&
      running != 0 && !running_) {
    running_ = true;
    shownAtMs_ = now();
    timer_.start();
    if (onRunningChanged) onRunningChanged(true);
  }
}

void TPageTour::Save() const {
  platform::Store& store = platform::store();
  const std::int32_t dwell = dwellSeconds_;
  const std::uint8_t running = running_ ? 1 : 0;
  store.writeBinary(platform::kLocalMachine, kTourKey, kDwellValue, &dwell, sizeof dwell);
  store.writeBinary(platform::kLocalMachine, kTourKey, kRunningValue, &running, 1);
}
