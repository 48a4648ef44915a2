#pragma once

#include <QString>
#include <array>

// The player window's texts are written in English and shown in Chinese through this table.
namespace playback {

struct ReplayTextRow {
  const char* english;
  const char* chinese;
  int chineseWidth;  // pixels in the window's font
  int englishWidth;
};

class ReplayTextTable {
 public:
  static constexpr int kRows = 100;
  static const std::array<ReplayTextRow, kRows>& rows();
};

// The Chinese text of an English one (both trimmed), or the trimmed input when the table does not
// hold it.
QString TranslateText(const QString& english);
// The pixel width of a Chinese text of the table, or 7 pixels per character for any other.
int TextPixelWidth(const QString& chinese);

}  // namespace playback
