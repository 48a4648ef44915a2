#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "playback/file_list_filter.h"
#include "playback/remote_file_record.h"

namespace playback {

// The player's file list: the entries a search brought, kept once, and the rows the chooser
// lets through as indexes into them. A filter change rebuilds only those indexes, and a row's
// texts are made when the view asks for that row, so a list of a full search costs the UI
// thread what its shown rows cost. UI thread only.
class FileListModel : public QAbstractTableModel {
 public:
  static constexpr int kColumns = 7;
  // The hidden last column: the remote name (its bytes as Qt::UserRole, its size in bytes as
  // kSizeRole), shown as UTF-8 text.
  static constexpr int kNameColumn = 6;
  static constexpr int kSizeRole = Qt::UserRole + 1;

  explicit FileListModel(QObject* parent = nullptr);

  void setHeaderTexts(const QStringList& texts);
  // Forgets every entry and tick.
  void clear();
  // Entries come only at the end (a search's replies); they show after the next refilter().
  void append(const std::vector<TRemoteFileRecord>& more);
  std::size_t entryCount() const { return entries_.size(); }
  // Shows the entries `filter` lets through, in the list's order, with dates in `locale`. A
  // tick on an entry no longer shown is dropped: play and backup take only what is shown.
  void refilter(const FileListFilter& filter, const QLocale& locale = QLocale());

  // The entry of a row, and the row of an entry (-1 when it is not shown).
  int entryOf(int row) const;
  int rowOf(int entry) const;
  bool ticked(int row) const;
  void setTicked(int row, bool on);
  std::string remoteName(int row) const;
  std::int64_t sizeBytes(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // What the filter looks at, per entry, so that a refilter reads no record bytes.
  struct Key {
    std::int32_t kind = 0;
    std::int32_t channel = 0;
    double start = 0;
    double end = 0;
    std::uint32_t type = 0;  // index into types_
  };

  const TRemoteFileRecord& entryAt(int row) const;
  std::uint32_t typeIdOf(const TRemoteFileRecord& entry);

  std::vector<TRemoteFileRecord> entries_;
  std::vector<Key> keys_;  // per entry
  QStringList types_;      // the types the entries name, as shown
  QHash<QString, std::uint32_t> typeIds_;
  std::vector<std::uint32_t> order_;  // every entry, in the list's order
  std::vector<std::uint32_t> shown_;  // the rows: entries the filter lets through, in order
  std::vector<std::int32_t> rowOf_;   // per entry: its row, -1 when not shown
  std::vector<char> ticked_;          // per entry
  QLocale locale_;
  QStringList headers_;
};

}  // namespace playback
