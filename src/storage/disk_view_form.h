#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "platform/drives.h"

class QPushButton;
class QTreeWidget;

// F_DiskView: the local disk view, opened modally from the other-functions menu. One row per
// drive letter whose folder exists: its capacity, its free space with the free share, and the
// hours of recording left at 100 MB per hour per channel; the last column names the folder the
// letter is mapped to.
class TDiskViewForm : public QDialog {
  Q_OBJECT
 public:
  using SpaceProbe = std::function<platform::DiskSpace(char drive)>;
  using DrivePresent = std::function<bool(char drive)>;

  // Tests give the probes; by default the drive table and statvfs.
  explicit TDiskViewForm(QWidget* parent = nullptr, SpaceProbe probe = {},
                         DrivePresent present = {});

  // The columns of one drive's row; empty when its space cannot be read.
  static QStringList Row(char drive, const platform::DiskSpace& space);
  // Fills the list again (on creation and bt_Refresh).
  void Refresh();

  QTreeWidget* ListView = nullptr;
  QPushButton* bt_Refresh = nullptr;
  QPushButton* bt_Exit = nullptr;

 private:
  SpaceProbe probe_;
  DrivePresent present_;
};
