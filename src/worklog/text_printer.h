#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// Prints plain text lines, one per printed line, breaking pages when a page is full.
//
// Destination: $KESTROVA_PRINTER = "pdf:/path/file.pdf" writes that PDF; otherwise the default
// printer; when there is none, a PDF in the data root's folder "print" (named after `document`
// and the time). The caller tells the operator where a PDF went.
struct PrintResult {
  bool printed = false;
  // Set when the output is a PDF file.
  QString pdfFile;
  // True when a PDF was written because no printer exists.
  bool noPrinter = false;
};

PrintResult printTextLines(const QStringList& lines, const QFont& font, const QString& document);
