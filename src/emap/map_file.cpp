/*
 * Turns a marker file into three lists of records and back. The file is a header with three 32-bit
 * counts, then the leaders, vidicons and detectors packed one after another. Records keep their
 * raw bytes and the setters write fields in place at fixed offsets, so bytes no setter touches are
 * written back as read, apart from stored alarm state, which is cleared in the output.
 */
#include "emap/map_file.h"

#include <algorithm>

#include "platform/gbk.h"

namespace emap {

std::string TMapLeader::Target() const {
  return platform::readShortString(bytes_, 0, kTargetBytes);
}
std::string TMapLeader::TargetGbk() const {
  return platform::readShortStringGbk(bytes_, 0, kTargetBytes);
}
void TMapLeader::setTarget(std::string_view utf8) {
  platform::writeShortString(bytes_, 0, kTargetBytes, utf8);
}
void TMapLeader::setPosition(double x, double y) {
  platform::writeF64(bytes_, 48, x);
  platform::writeF64(bytes_, 56, y);
}

template <int N, std::size_t XOffset>
std::string TMapChannelMarker<N, XOffset>::Name() const {
  return platform::readShortString(bytes_, 0, kNameBytes);
}
template <int N, std::size_t XOffset>
std::string TMapChannelMarker<N, XOffset>::NameGbk() const {
  return platform::readShortStringGbk(bytes_, 0, kNameBytes);
}
template <int N, std::size_t XOffset>
void TMapChannelMarker<N, XOffset>::setName(std::string_view utf8) {
  platform::writeShortString(bytes_, 0, kNameBytes, utf8);
}
template <int N, std::size_t XOffset>
std::string TMapChannelMarker<N, XOffset>::ServerAddrGbk() const {
  return platform::readShortStringGbk(bytes_, 21, kAddressBytes);
}
template <int N, std::size_t XOffset>
void TMapChannelMarker<N, XOffset>::setServerAddr(std::string_view utf8) {
  platform::writeShortString(bytes_, 21, kAddressBytes, utf8);
}
template <int N, std::size_t XOffset>
void TMapChannelMarker<N, XOffset>::setPosition(double x, double y) {
  // x and y take 8 bytes each: <192, 176> puts them at 176 and 184, <200, 184> at 184 and 192, so
  // both pairs end exactly at N.
  platform::writeF64(bytes_, XOffset, x);
  platform::writeF64(bytes_, XOffset + 8, y);
}

// The member bodies are in this .cpp, so other sources link against these two instantiations; a
// further marker layout needs its own line here.
template class TMapChannelMarker<192, 176>;
template class TMapChannelMarker<200, 184>;

static_assert(sizeof(TMapLeader) == TMapLeader::kSize);
static_assert(sizeof(TMapVidicon) == TMapVidicon::kSize);
static_assert(sizeof(TMapDetector) == TMapDetector::kSize);

namespace {

template <typename Record>
std::size_t readList(platform::ConstBytes file, std::size_t offset, std::int32_t count,
                     std::vector<Record>& out) {
  // A negative count must stop here, since the cast below would make it huge; the offset test
  // keeps the subtraction from wrapping.
  if (count <= 0 || offset >= file.size()) return offset;
  // The division drops a cut-off last record: with count 5 and room for three and a half, three
  // are read.
  const std::size_t present = (file.size() - offset) / Record::kSize;
  const std::size_t n = std::min(present, static_cast<std::size_t>(count));
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.emplace_back(file.subspan(offset, Record::kSize));
    offset += Record::kSize;
  }
  return offset;
}

template <typename Record>
void appendList(std::vector<std::uint8_t>& out, const std::vector<Record>& list) {
  // r is a copy, so clearing its alarm state leaves the caller's list as it was.
  for (Record r : list) {
    if constexpr (requires { r.clearStoredAlarmState(); }) r.clearStoredAlarmState();
    const auto b = r.bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
}

template <typename Record>
bool sameBytes(const std::vector<Record>& a, const std::vector<Record>& b) {
  // Both end iterators are given, so lists of different lengths compare unequal instead of being
  // read past the end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Record& x, const Record& y) {
    return std::ranges::equal(x.bytes(), y.bytes());
  });
}

}  // namespace

bool TMapFileContent::operator==(const TMapFileContent& other) const {
  return sameBytes(Leaders, other.Leaders) && sameBytes(Vidicons, other.Vidicons) &&
         sameBytes(Detectors, other.Detectors);
}

TMapFileContent parseMapFile(platform::ConstBytes file) {
  TMapFileContent content;
  // A file too short for the header gives the same empty content as three zero counts.
  if (file.size() < static_cast<std::size_t>(kMapFileHeaderSize)) return content;
  std::size_t offset = kMapFileHeaderSize;
  // Each list starts where the one before ended, so these calls must keep the order in which
  // serializeMapFile appends.
  offset = readList(file, offset, platform::readI32(file, 0), content.Leaders);
  offset = readList(file, offset, platform::readI32(file, 4), content.Vidicons);
  readList(file, offset, platform::readI32(file, 8), content.Detectors);
  return content;
}

std::vector<std::uint8_t> serializeMapFile(const TMapFileContent& content) {
  std::vector<std::uint8_t> out(kMapFileHeaderSize, 0);
  platform::writeI32(out, 0, static_cast<std::int32_t>(content.Leaders.size()));
  platform::writeI32(out, 4, static_cast<std::int32_t>(content.Vidicons.size()));
  platform::writeI32(out, 8, static_cast<std::int32_t>(content.Detectors.size()));
  appendList(out, content.Leaders);
  appendList(out, content.Vidicons);
  appendList(out, content.Detectors);
  return out;
}

}  // namespace emap
