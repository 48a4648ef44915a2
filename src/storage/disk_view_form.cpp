/*
 * Lists the drives that are present with their size, free space, remaining recording hours and the
 * folder behind the letter. Refresh walks the letters, asks present_ and then probe_, and Row
 * turns the answer into the five column texts. The figures are a snapshot, taken on construction
 * and again at each press of the refresh button.
 */
#include "storage/disk_view_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

TDiskViewForm::TDiskViewForm(QWidget* parent, SpaceProbe probe, DrivePresent present)
    : QDialog(parent), probe_(std::move(probe)), present_(std::move(present)) {
  setObjectName(QStringLiteral("DiskViewForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    磁盘信息"));
  // An empty probe or presence test falls back to the real drives. Both must be set before Refresh
  // runs at the end of the constructor.
  if (!probe_) probe_ = platform::diskSpace;
  if (!present_) present_ = platform::driveExists;

  ListView = new QTreeWidget(this);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setRootIsDecorated(false);
  ListView->setColumnCount(5);
  ListView->setHeaderLabels(
      {QStringLiteral("磁盘"), QStringLiteral("容量(M)"), QStringLiteral("剩余空间"),
       QStringLiteral("还可录像时间（100M/小时/每通道)"), QStringLiteral("位置")});
  const int widths[] = {40, 60, 150, 220, 260};
  for (int c = 0; c < 5; ++c) ListView->setColumnWidth(c, widths[c]);
  bt_Refresh = new QPushButton(QStringLiteral("刷新"), this);
  bt_Refresh->setObjectName(QStringLiteral("bt_Refresh"));
  bt_Exit = new QPushButton(QStringLiteral("关闭"), this);
  bt_Exit->setObjectName(QStringLiteral("bt_Exit"));
  bt_Exit->setDefault(true);
  connect(bt_Refresh, &QPushButton::clicked, this, &TDiskViewForm::Refresh);
  connect(bt_Exit, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bt_Refresh);
  buttons->addWidget(bt_Exit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListView, 1);
  layout->addLayout(buttons);
  resize(760, 300);
  setTabOrder(ListView, bt_Refresh);
  setTabOrder(bt_Refresh, bt_Exit);
  ListView->setFocus();
  Refresh();
}

QStringList TDiskViewForm::Row(char drive, const platform::DiskSpace& space) {
  // An empty row tells Refresh to leave the drive out, as for one that is present but cannot be
  // queried.
  if (!space.ok) return {};
  const std::uint64_t totalMB = space.totalBytes / 1024 / 1024;
  const std::uint64_t freeMB = space.freeBytes / 1024 / 1024;
  // A total of 0 would divide by zero, so it shows as 0 percent. With 250 of 1000 MB free the row
  // reads 25 percent and, at 100 MB an hour, 250 / 100 = 2 whole hours for one channel.
  const long percent = space.totalBytes == 0
                           ? 0
                           : std::lround(100.0 * static_cast<double>(space.freeBytes) /
                                         static_cast<double>(space.totalBytes));
  const auto folder = platform::driveFolder(drive);
  return {QStringLiteral("%1:\\").arg(QLatin1Char(drive)), QString::number(totalMB),
          QStringLiteral("%1  比例：%2%").arg(freeMB).arg(percent), QString::number(freeMB / 100),
          QString::fromStdString(folder.string())};
}

void TDiskViewForm::Refresh() {
  ListView->clear();
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (!present_(d)) continue;
    const QStringList row = Row(d, probe_(d));
    // The item adds itself to ListView, which owns it and deletes it in the next clear().
    if (!row.isEmpty()) new QTreeWidgetItem(ListView, row);
  }
}
