#pragma once

#include <QPixmap>
#include <QString>

// The form's skin. The pictures are drawn by code rather than shipped as bitmaps, and are
// looked up by the resource names the form asks for ("Function_Up_1" .. "Function_Up_16",
// "Function_Down_1" .. "Function_Down_16", "FaceImage", "PreviewBar", ...).
namespace skin {

inline constexpr int kFormWidth = 896;
inline constexpr int kFormHeight = 644;
inline constexpr int kPicturePairs = 16;

// The form's face at a size of at least the default one ("FaceImage" is it at the default).
QPixmap facePicture(QSize size);
// The size picture pair `index` (0-based) is drawn at, and the words on it (none for the tool
// bar's pictures, which carry their own caption under an icon).
QSize pairSize(int index);
struct PairCaption {
  QString text;
  int pixelSize = 0;
};
PairCaption pairCaption(int index);
// A null pixmap for a name that is not a picture of the skin.
QPixmap loadBitmapResource(const QString& name);

}  // namespace skin
