/*
 * Lays out text lines on a QPrinter. printTextLines() reduces the choice of destination to one
 * string, a PDF path that stays empty for a real printer. Both branches then hand their configured
 * printer to paint(), whose result becomes `printed`.
 */
#include "worklog/text_printer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdlib>

#include "platform/data_root.h"

namespace {

QString pdfFromEnvironment() {
  const char* env = std::getenv("KESTROVA_PRINTER");
  if (env == nullptr) return {};
  const QString value = QString::fromLocal8Bit(env);
  // "pdf:/tmp/a.pdf" gives "/tmp/a.pdf"; any other value, a bare "pdf:" included, gives an empty
  // string, which means no override.
  return value.startsWith(QLatin1String("pdf:")) ? value.mid(4) : QString();
}

bool paint(QPrinter& printer, const QStringList& lines, QFont font) {
  // A widget's font may be sized in pixels, which would be specks at printer resolution.
  if (font.pointSizeF() <= 0) font.setPointSize(10);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  painter.setFont(font);
  // Measured against the printer, so line heights are in the same device pixels as the page
  // rectangle.
  const QFontMetricsF metrics(font, &printer);
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const qreal step = metrics.lineSpacing();
  qreal y = 0;
  for (const QString& line : lines) {
    // With height 1000 and step 300, lines start at 0, 300 and 600; the fourth would end at 1200
    // and opens a new page. The y > 0 test keeps a step taller than the page from ejecting a blank
    // one.
    if (y > 0 && y + step > page.height()) {
      if (!printer.newPage()) return false;
      y = 0;
    }
    // drawText() takes the baseline, hence the added ascent.
    painter.drawText(QPointF(0, y + metrics.ascent()), line);
    y += step;
  }
  return painter.end();
}

}  // namespace

PrintResult printTextLines(const QStringList& lines, const QFont& font, const QString& document) {
  PrintResult result;
  QString pdf = pdfFromEnvironment();
  const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
  if (pdf.isEmpty() && printerInfo.isNull()) {
    const QDir folder(QString::fromStdString((platform::dataRoot() / "print").string()));
    folder.mkpath(QStringLiteral("."));
    pdf = folder.filePath(QStringLiteral("%1-%2.pdf")
                              .arg(document, QDateTime::currentDateTime().toString(
                                                 QStringLiteral("yyyyMMdd-HHmmss"))));
    // Stays true even when painting fails, so `printed` must be checked too.
    result.noPrinter = true;
  }
  if (!pdf.isEmpty()) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setDocName(document);
    result.printed = paint(printer, lines, font);
    if (result.printed) result.pdfFile = QFileInfo(pdf).absoluteFilePath();
    return result;
  }
  QPrinter printer(printerInfo, QPrinter::HighResolution);
  printer.setDocName(document);
  result.printed = paint(printer, lines, font);
  return result;
}
