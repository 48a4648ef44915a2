#include "settings/arithmetic.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/oledate.h"

namespace settings {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// The part as a number of 0..255 (a sign and leading zeros allowed, as any integer text
// converts), -1 for anything else (the "does not convert" value).
int addressPart(std::string_view part) {
  const bool negative = !part.empty() && part.front() == '-';
  if (!part.empty() && (part.front() == '+' || negative)) part.remove_prefix(1);
  if (part.empty()) return -1;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > 255) return -1;
  }
  return negative && value != 0 ? -1 : value;
}

// Cells of one layout, in panel order, before the seam is taken off.
std::vector<TRect> layoutCells(const TRect& a, int n) {
  int k = 0;
  if (n == 1) {
    k = 1;
  } else if (n >= 2 && n <= 4) {
    k = 2;
  } else if (n >= 5 && n <= 9) {
    k = 3;
  } else if (n >= 10 && n <= 16) {
    k = 4;
  } else if (n >= 17 && n <= 25) {
    k = 5;
  } else if (n >= 26 && n <= 36) {
    k = 6;
  } else if (n >= 37 && n <= 49) {
    k = 7;
  } else {
    return {};
  }
  const int w = (a.Right - a.Left) / k;
  const int h = (a.Bottom - a.Top) / k;
  // Column and row edges; the last ones take the area's edge, so the remainders go there.
  auto colLeft = [&](int c) { return c >= k ? a.Right : a.Left + c * w; };
  auto rowTop = [&](int r) { return r >= k ? a.Bottom : a.Top + r * h; };
  auto grid = [&](int r, int c) {
    return TRect{colLeft(c), rowTop(r), colLeft(c + 1), rowTop(r + 1)};
  };

  std::vector<TRect> cells;
  cells.reserve(k * k);
  if (n == 11) {
    // The upper-left 3 x 3 block split into quarters at the middle of grid cell (1, 1).
    const int mx = colLeft(1) + w / 2;
    const int my = rowTop(1) + h / 2;
    const int x3 = colLeft(3);
    const int y3 = rowTop(3);
    cells.push_back({a.Left, a.Top, mx, my});
    cells.push_back({mx, a.Top, x3, my});
    cells.push_back({a.Left, my, mx, y3});
    cells.push_back({mx, my, x3, y3});
    for (int r = 0; r < 3; ++r) cells.push_back(grid(r, 3));
    for (int c = 0; c < 4; ++c) cells.push_back(grid(3, c));
    return cells;
  }

  // Big cells of 2 x 2 grid cells, side by side in rows 0 and 1 from column 0.
  int big = 0;
  if (n == 5 || n == 6 || n == 12 || n == 13 || (n >= 20 && n <= 22) || (n >= 31 && n <= 33) ||
      (n >= 44 && n <= 46)) {
    big = 1;
  } else if (n == 10 || (n >= 17 && n <= 19) || (n >= 28 && n <= 30) || (n >= 41 && n <= 43)) {
    big = 2;
  } else if (n == 26 || n == 27 || (n >= 37 && n <= 40)) {
    big = 3;
  }
  for (int j = 0; j < big; ++j) {
    cells.push_back({colLeft(2 * j), rowTop(0), colLeft(2 * j + 2), rowTop(2)});
  }
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c) {
      if (r < 2 && c < 2 * big) continue;  // inside a big cell
      cells.push_back(grid(r, c));
    }
  }
  return cells;
}

}  // namespace

TArithmetic::TArithmetic() {
  SetDefaultPorts(DefaultPorts);
  LoadLocalPorts();
  SetDefaultLogonServer(LogonServer);
  LoadLogonServer();
}

std::string TArithmetic::ReadRegString(std::string_view root, std::string_view key,
                                       std::string_view name) {
  return platform::store().readString(root, key, name);
}

int TArithmetic::WriteRegString(std::string_view root, std::string_view key, std::string_view name,
                                std::string_view text) {
  return platform::store().writeString(root, key, name, text);
}

int TArithmetic::ReadRegBinary(std::string_view root, std::string_view key, std::string_view name,
                               void* buffer, int capacity) {
  return platform::store().readBinary(root, key, name, buffer, capacity);
}

int TArithmetic::WriteRegBinary(std::string_view root, std::string_view key, std::string_view name,
                                const void* buffer, int size) {
  return platform::store().writeBinary(root, key, name, buffer, size);
}

int TArithmetic::RegDataSize(std::string_view root, std::string_view key, std::string_view name) {
  return platform::store().dataSize(root, key, name);
}

void TArithmetic::SetDefaultPorts(TPortSet& ports) {
  ports = TPortSet{};
  for (int i = 0; i < TPortSet::kPortCount; ++i) {
    ports.setPort(static_cast<TPortSet::Port>(i), TPortSet::kDefaults[i]);
  }
}

void TArithmetic::LoadLocalPorts() {
  SetDefaultPorts(LocalPorts);
  ReadRegBinary(platform::kLocalMachine, kSocketPortKey, kSocketPortValue,
                LocalPorts.bytes().data(), TPortSet::kSize);
}

void TArithmetic::SetDefaultLogonServer(TLogonServerRecord& record) {
  record = TLogonServerRecord{};
  record.setAddress("127.0.0.1");
}

void TArithmetic::LoadLogonServer() {
  ReadRegBinary(platform::kLocalMachine, kLogonServerKey, kLogonServerValue,
                LogonServer.bytes().data(), TLogonServerRecord::kSize);
}

int TArithmetic::SaveLogonServer(const TLogonServerRecord& record) {
  return WriteRegBinary(platform::kLocalMachine, kLogonServerKey, kLogonServerValue,
                        record.bytes().data(), TLogonServerRecord::kSize);
}

bool TArithmetic::IsIPAddress(std::string_view text) {
  if (text.size() < 7 || text.size() > 15) return false;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    // The dot must stand at 1-based position 1..4; at position 1 the part before it is empty
    // and does not convert.
    if (dot == std::string_view::npos || dot > 3) return false;
    if (addressPart(text.substr(0, dot)) < 0) return false;
    text.remove_prefix(dot + 1);
  }
  return addressPart(text) >= 0;
}

std::int32_t TArithmetic::TimeToHHMMSS(double oleDate) {
  if (!std::isfinite(oleDate) || std::fabs(oleDate) > 1e9) return 0;
  // Rounded to the millisecond, as the stored time stamps are; for negative dates the
  // fraction still counts the time of day forward.
  const std::int64_t ms = std::llabs(std::llround(oleDate * kMsPerDay)) % kMsPerDay;
  const std::int64_t s = ms / 1000;
  return static_cast<std::int32_t>((s / 3600) * 10000 + (s / 60 % 60) * 100 + s % 60);
}

std::int32_t TArithmetic::TimeToHHMMSS(const QDateTime& t) {
  return TimeToHHMMSS(platform::toOleDate(t));
}

int TArithmetic::GetSplitRects(const TRect& area, int n, std::span<TRect> out) {
  const std::vector<TRect> cells = layoutCells(area, n);
  if (cells.empty()) return 0;
  const std::size_t written = std::min({static_cast<std::size_t>(n), cells.size(), out.size()});
  for (std::size_t i = 0; i < written; ++i) {
    out[i] = cells[i];
    out[i].Right -= 1;
    out[i].Bottom -= 1;
  }
  return static_cast<int>(cells.size());
}

}  // namespace settings
