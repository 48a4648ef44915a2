/*
 * Draws a floor plan with QPainter and stores it, together with a marker file, as the map of one
 * node. ensureDemoSitePlan() treats the two files apart and writes each when findMapFile() finds
 * none, so a later run leaves existing files as they are. The drawing and the marker positions
 * share one canvas of kWidth by kHeight pixels; moving a room in drawPlan() means moving its
 * marker as well.
 */
#include "emap/demo_site_plan.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <system_error>

#include "emap/map_file_name.h"
#include "emap/map_folder.h"

namespace emap {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 560;

struct Room {
  QRect area;
  const char* name;
  QColor floor;
};

QImage drawPlan() {
  QImage plan(kWidth, kHeight, QImage::Format_RGB32);
  plan.fill(QColor(236, 232, 220));
  QPainter g(&plan);
  g.setRenderHint(QPainter::Antialiasing);
  // The yard and the road outside.
  g.fillRect(QRect(0, 470, kWidth, 90), QColor(170, 170, 165));
  g.setPen(QPen(QColor(250, 250, 250), 3, Qt::DashLine));
  g.drawLine(0, 515, kWidth, 515);

  const Room rooms[] = {
      {QRect(40, 40, 300, 250), "仓库", QColor(214, 224, 236)},
      {QRect(340, 40, 220, 160), "办公室", QColor(232, 222, 206)},
      {QRect(560, 40, 200, 160), "机房", QColor(220, 236, 220)},
      {QRect(340, 200, 420, 90), "走廊", QColor(244, 242, 236)},
      {QRect(40, 290, 420, 170), "大厅", QColor(240, 230, 214)},
      {QRect(460, 290, 300, 170), "会议室", QColor(226, 220, 238)},
  };
  QFont font = g.font();
  font.setPixelSize(22);
  font.setBold(true);
  g.setFont(font);
  // Floor first, then the outline over it. A floor covers half of a wall shared with an earlier
  // room, and the room's own outline then draws that wall again.
  for (const Room& r : rooms) {
    g.fillRect(r.area, r.floor);
    g.setPen(QPen(QColor(60, 60, 70), 6));
    g.setBrush(Qt::NoBrush);
    g.drawRect(r.area);
    g.setPen(QColor(90, 90, 100));
    g.drawText(r.area, Qt::AlignCenter, QString::fromUtf8(r.name));
  }
  // Doors: gaps in the walls with their swing.
  g.setPen(QPen(QColor(236, 232, 220), 8));
  // The pen has the background's colour and is 8 wide against the walls' 6, so each line blots out
  // a stretch of wall.
  g.drawLine(140, 460, 200, 460);  // the main door
  g.drawLine(360, 290, 410, 290);
  g.drawLine(340, 220, 340, 270);
  g.drawLine(600, 200, 650, 200);
  g.drawLine(520, 290, 570, 290);
  g.setPen(QPen(QColor(120, 120, 130), 2));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The circle's
  // centre is (140, 460) and its radius 60, so the quarter runs from (200, 460) to (140, 400),
  // hinged at the door's left end.
  g.drawArc(QRect(80, 400, 120, 120), 0, 90 * 16);
  font.setPixelSize(18);
  g.setFont(font);
  g.setPen(QColor(40, 40, 40));
  g.drawText(QRect(120, 476, 120, 30), Qt::AlignCenter, QStringLiteral("大门"));
  // Title and north arrow.
  font.setPixelSize(20);
  g.setFont(font);
  g.drawText(QRect(480, 525, 300, 30), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("一层平面图"));
  g.setBrush(QColor(40, 40, 40));
  const QPoint n(780, 470);
  const QPoint arrow[] = {n + QPoint(0, -40), n + QPoint(-9, -12), n + QPoint(9, -12)};
  g.drawPolygon(arrow, 3);
  g.drawText(QRect(n.x() - 12, n.y() - 12, 24, 22), Qt::AlignCenter, QStringLiteral("N"));
  return plan;
}

}  // namespace

bool ensureDemoSitePlan(const std::filesystem::path& mapFolder, const DemoSitePlan& plan) {
  if (mapFolder.empty()) return false;
  std::error_code ec;
  // The error code is not looked at: a folder that could not be made shows when the files cannot
  // be written.
  std::filesystem::create_directories(mapFolder, ec);
  if (!findMapFile(mapFolder, plan.nodeText, kPictureExtension)) {
    const auto file = mapFilePath(mapFolder, plan.nodeText, kPictureExtension);
    if (!drawPlan().save(QString::fromStdString(file.string()), "JPEG", 90)) return false;
  }
  if (findMapFile(mapFolder, plan.nodeText, kMarkerExtension)) return true;
  TMapFileContent content;
  TMapVidicon camera;
  camera.setName(plan.nodeText);
  camera.setServerAddr(plan.serverAddress);
  camera.setChannel(plan.channelNo);
  // Positions are fractions of the picture, so they hold at whatever size it is shown: 190 / 800 =
  // 0.2375 across and 410 / 560, about 0.73, down.
  camera.setPosition(190.0 / kWidth, 410.0 / kHeight);  // inside the main door
  content.Vidicons.push_back(camera);
  TMapDetector detector;
  detector.setName(plan.nodeText);
  detector.setServerAddr(plan.serverAddress);
  detector.setChannel(plan.channelNo);
  detector.setDetectorNo(0);
  detector.setPosition(120.0 / kWidth, 110.0 / kHeight);  // in the warehouse
  content.Detectors.push_back(detector);
  return writeMarkerFile(mapFolder, plan.nodeText, content);
}

}  // namespace emap
