/*
 * Serves stored recording entries to a Qt view as a filtered, sorted table. append() stores
 * entries with their filter keys and merges them into a sorted order; refilter() walks that order
 * and collects the passing indexes into shown_, which are the view's rows. Row-based calls turn a
 * row into an entry index through entryOf(). Ticks are held per entry, so they survive a refilter
 * that still shows the entry.
 */
#include "playback/file_list_model.h"

#include <algorithm>

#include "platform/gbk.h"

namespace playback {

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FileListModel::setHeaderTexts(const QStringList& texts) {
  headers_ = texts;
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

// Empties the per-entry vectors and the type tables together, because they index into one another.
// Header texts and locale stay.
void FileListModel::clear() {
  beginResetModel();
  entries_.clear();
  keys_.clear();
  types_.clear();
  typeIds_.clear();
  order_.clear();
  shown_.clear();
  rowOf_.clear();
  ticked_.clear();
  endResetModel();
}

// Sends no model signals: shown_ is untouched, so the view's row count still holds until
// refilter() resets the model.
void FileListModel::append(const std::vector<TRemoteFileRecord>& more) {
  if (more.empty()) return;
  const auto first = static_cast<std::uint32_t>(entries_.size());
  entries_.insert(entries_.end(), more.begin(), more.end());
  for (const TRemoteFileRecord& e : more) {
    keys_.push_back({e.kind(), e.channel(), e.startTime(), e.endTime(), typeIdOf(e)});
  }
  // rowOf_ and ticked_ must stay as long as entries_, since both are indexed by entry number
  // without a further check in refilter().
  rowOf_.resize(entries_.size(), -1);
  ticked_.resize(entries_.size(), 0);
  // The list keeps every entry in order, so a filter change needs no sort: the new ones are
  // sorted among themselves and merged in.
  const auto before = [this](std::uint32_t a, std::uint32_t b) {
    return entryBefore(entries_[a], entries_[b]);
  };
  const auto middle = static_cast<std::ptrdiff_t>(order_.size());
  for (auto i = first; i < entries_.size(); ++i) order_.push_back(i);
  std::sort(order_.begin() + middle, order_.end(), before);
  // The merge is stable, so on a tie the entries that arrived earlier stay in front.
  std::inplace_merge(order_.begin(), order_.begin() + middle, order_.end(), before);
}

// Gives equal type texts one number, their position in types_. refilter() can then compare texts
// once per type instead of once per entry.
std::uint32_t FileListModel::typeIdOf(const TRemoteFileRecord& entry) {
  const QString type = shownType(entry);
  const auto it = typeIds_.constFind(type);
  if (it != typeIds_.cend()) return *it;
  const auto id = static_cast<std::uint32_t>(types_.size());
  types_.push_back(type);
  typeIds_.insert(type, id);
  return id;
}

void FileListModel::refilter(const FileListFilter& filter, const QLocale& locale) {
  beginResetModel();
  locale_ = locale;
  // Must run before shown_ is cleared: it resets just the entries that had a row, not the whole
  // table.
  for (const std::uint32_t e : shown_) rowOf_[e] = -1;
  shown_.clear();
  // listable() over the keys: the ticked channels and types as tables looked up by number.
  const int highest = filter.channels.empty() ? -1 : *filter.channels.rbegin();
  // With channels 1 and 3 ticked the table has 4 places, with 1 and 3 set; an entry of channel 5
  // then fails the size test in passes(). With no channel ticked the table is empty and nothing
  // passes.
  std::vector<char> channelOn(highest >= 0 ? static_cast<std::size_t>(highest) + 1 : 0, 0);
  for (const int c : filter.channels) {
    if (c >= 0) channelOn[static_cast<std::size_t>(c)] = 1;
  }
  std::vector<char> typeOn(static_cast<std::size_t>(types_.size()), 0);
  for (qsizetype t = 0; t < types_.size(); ++t) {
    typeOn[static_cast<std::size_t>(t)] = filter.types.contains(types_[t]) ? 1 : 0;
  }
  const auto passes = [&](const Key& k) {
    return filter.start < filter.end && k.kind == 1 && k.channel >= 0 &&
           static_cast<std::size_t>(k.channel) < channelOn.size() &&
           channelOn[static_cast<std::size_t>(k.channel)] != 0 &&
           overlapsRange(k.start, k.end, filter) && typeOn[k.type] != 0;
  };
  for (const std::uint32_t e : order_) {
    if (passes(keys_[e])) {
      // The row number is the size of shown_ before the push, so rowOf_ and shown_ stay inverse to
      // each other.
      rowOf_[e] = static_cast<std::int32_t>(shown_.size());
      shown_.push_back(e);
    } else {
      ticked_[e] = 0;
    }
  }
  endResetModel();
}

int FileListModel::entryOf(int row) const {
  return row >= 0 && row < rowCount() ? static_cast<int>(shown_[static_cast<std::size_t>(row)])
                                      : -1;
}

int FileListModel::rowOf(int entry) const {
  return entry >= 0 && static_cast<std::size_t>(entry) < rowOf_.size()
             ? rowOf_[static_cast<std::size_t>(entry)]
             : -1;
}

bool FileListModel::ticked(int row) const {
  const int e = entryOf(row);
  return e >= 0 && ticked_[static_cast<std::size_t>(e)] != 0;
}

// A row out of range or a tick that already has this value changes nothing and sends no signal.
void FileListModel::setTicked(int row, bool on) {
  const int e = entryOf(row);
  if (e < 0 || (ticked_[static_cast<std::size_t>(e)] != 0) == on) return;
  ticked_[static_cast<std::size_t>(e)] = on ? 1 : 0;
  const QModelIndex i = index(row, 0);
  emit dataChanged(i, i, {Qt::CheckStateRole});
}

// Does no range check; callers must first have seen entryOf(row) >= 0.
const TRemoteFileRecord& FileListModel::entryAt(int row) const {
  return entries_[shown_[static_cast<std::size_t>(row)]];
}

std::string FileListModel::remoteName(int row) const {
  return entryOf(row) >= 0 ? entryAt(row).remoteName() : std::string();
}

std::int64_t FileListModel::sizeBytes(int row) const {
  return entryOf(row) >= 0 ? fileSizeBytes(entryAt(row)) : 0;
}

// Table rows have no children, so a valid parent gives 0, as Qt expects of a flat model.
int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || entryOf(index.row()) < 0) return {};
  const int column = index.column();
  const TRemoteFileRecord& e = entryAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      if (column == kNameColumn) {
        return QString::fromStdString(platform::gbkToUtf8(e.remoteName()));
      }
      return cellText(e, column, locale_);
    case Qt::CheckStateRole:
      if (column != 0) return {};
      return ticked(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      if (column != 0) return {};
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::UserRole:
      if (column != kNameColumn) return {};
      // The name's bytes as received, without the UTF-8 conversion made for display.
      return QByteArray::fromStdString(e.remoteName());
    case kSizeRole:
      if (column != kNameColumn) return {};
      return static_cast<qlonglong>(fileSizeBytes(e));
    default:
      return {};
  }
}

// Takes check state changes in column 0; a partial check counts as unticked. The change signal
// comes from setTicked().
bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  if (entryOf(index.row()) < 0) return false;
  setTicked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section >= 0 && section < headers_.size() ? headers_[section] : QVariant();
}

}  // namespace playback
