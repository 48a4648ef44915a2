#include "playback/file_list_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/oledate.h"

namespace {

using playback::FileListFilter;
using playback::FileListModel;
using playback::TRemoteFileRecord;

const QDate kDay(2026, 12, 24);

// A search's worth of awkward entries: other kinds, channels beyond the ticks (negative too),
// types the list never shows, NaN times, and files that start together so the texts decide.
std::vector<TRemoteFileRecord> searchEntries() {
  std::mt19937 random(7);
  const char* types[] = {"Manual", "Alarm", "Motion", "Schedule"};
  std::vector<TRemoteFileRecord> out;
  for (int i = 0; i < 400; ++i) {
    TRemoteFileRecord r;
    r.setKind(i % 17 == 0 ? 2 : 1);
    r.setChannel(static_cast<int>(random() % 22) - 1);
    const QDateTime start(kDay, QTime(static_cast<int>(random() % 4) + 8, 0));
    const double s = i % 41 == 0 ? std::nan("") : platform::toOleDate(start);
    r.setStartTime(s);
    r.setEndTime(platform::toOleDate(start.addSecs(60 * static_cast<int>(random() % 90))));
    r.setFileType(QString::fromLatin1(types[random() % 4]));
    r.setSizeKb(static_cast<int>(random() % 3) * 1000 - 1);
    r.setDurationSeconds(static_cast<int>(random() % 5000));
    r.setRemoteName("D:\\" + std::to_string(i) + ".MPG");
    out.push_back(r);
  }
  return out;
}

FileListFilter filterOf(QTime from, QTime to, std::set<int> channels, QStringList types) {
  FileListFilter f = playback::rangeOf(kDay, from, kDay, to);
  f.channels = std::move(channels);
  f.types = std::move(types);
  return f;
}

std::vector<std::string> namesShown(const FileListModel& m) {
  std::vector<std::string> out;
  for (int row = 0; row < m.rowCount(); ++row) out.push_back(m.remoteName(row));
  return out;
}

// The model's rows are exactly what the filter and the list's order give for every entry, also
// when the entries come in several replies.
TEST(FileListModel, ShowsWhatTheFilterListsInTheListsOrder) {
  const auto entries = searchEntries();
  const QStringList both = {QStringLiteral("普通录像"), QStringLiteral("报警录像")};
  std::set<int> all;
  for (int c = 1; c <= 20; ++c) all.insert(c);
  const struct {
    const char* what;
    FileListFilter filter;
  } cases[] = {
      {"the whole day", filterOf(QTime(0, 0), QTime(23, 59, 59), all, both)},
      {"two channels, manual", filterOf(QTime(0, 0), QTime(23, 59, 59), {1, 2}, {both[0]})},
      {"one hour", filterOf(QTime(9, 0), QTime(10, 0), all, both)},
      {"an empty range", filterOf(QTime(9, 0), QTime(9, 0), all, both)},
      {"nothing ticked", filterOf(QTime(0, 0), QTime(23, 59, 59), {}, {})},
  };
  for (const auto& c : cases) {
    std::vector<playback::FileRow> expected;
    for (const auto& e : entries) {
      if (playback::listable(e, c.filter)) expected.push_back(playback::fileRowOf(e));
    }
    std::sort(expected.begin(), expected.end(), playback::rowBefore);
    std::vector<std::string> expectedNames;
    for (const auto& r : expected) expectedNames.push_back(r.remoteName);

    FileListModel model;
    for (std::size_t at = 0; at < entries.size(); at += 150) {
      model.append(
          {entries.begin() + static_cast<std::ptrdiff_t>(at),
           entries.begin() + static_cast<std::ptrdiff_t>(std::min(at + 150, entries.size()))});
      model.refilter(c.filter);
    }
    EXPECT_EQ(namesShown(model), expectedNames) << c.what;
    // A row reads as the list's row of its entry.
    for (int row = 0; row < model.rowCount(); ++row) {
      for (int column = 0; column < 6; ++column) {
        ASSERT_EQ(model.index(row, column).data().toString(),
                  expected[static_cast<std::size_t>(row)].texts[column])
            << c.what << " row " << row << " column " << column;
      }
    }
  }
}

// Ticks belong to entries: a refilter keeps those still shown and drops the hidden ones, so a
// later play cannot start a file the operator no longer sees.
TEST(FileListModel, KeepsTicksOfShownEntriesAndDropsHiddenOnes) {
  std::set<int> all;
  for (int c = 1; c <= 20; ++c) all.insert(c);
  const QStringList both = {QStringLiteral("普通录像"), QStringLiteral("报警录像")};
  const FileListFilter wide = filterOf(QTime(0, 0), QTime(23, 59, 59), all, both);
  FileListModel model;
  model.append(searchEntries());
  model.refilter(wide);
  ASSERT_GT(model.rowCount(), 20);
  const int kept = model.entryOf(1);
  int hidden = -1;
  for (int row = 0; row < model.rowCount() && hidden < 0; ++row) {
    if (model.index(row, 0).data().toString().trimmed() == QStringLiteral("20")) {
      hidden = model.entryOf(row);
    }
  }
  ASSERT_GE(hidden, 0);
  for (const int e : {kept, hidden}) {
    const QModelIndex i = model.index(model.rowOf(e), 0);
    EXPECT_TRUE(i.flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.setData(i, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(i.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  }
  EXPECT_FALSE(model.setData(model.index(0, 3), Qt::Checked, Qt::CheckStateRole));

  std::set<int> no20 = all;
  no20.erase(20);
  model.refilter(filterOf(QTime(0, 0), QTime(23, 59, 59), no20, both));
  EXPECT_EQ(model.rowOf(hidden), -1);
  ASSERT_GE(model.rowOf(kept), 0);
  EXPECT_TRUE(model.ticked(model.rowOf(kept)));
  model.refilter(wide);
  EXPECT_FALSE(model.ticked(model.rowOf(hidden)));
  EXPECT_TRUE(model.ticked(model.rowOf(kept)));

  // The hidden column hands the name's bytes and the size in bytes (a negative size as none).
  const QModelIndex name = model.index(model.rowOf(kept), FileListModel::kNameColumn);
  EXPECT_EQ(name.data(Qt::UserRole).toByteArray().toStdString(), model.remoteName(name.row()));
  EXPECT_EQ(name.data(FileListModel::kSizeRole).toLongLong(), model.sizeBytes(name.row()));
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.entryCount(), 0u);
}

}  // namespace
