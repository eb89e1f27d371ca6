#pragma once

#include <lucen/records/sitting.h>

#include <QString>
#include <memory>
#include <vector>

class QFont;
class QPagedPaintDevice;
class QTextDocument;

namespace lucen::records {

struct ReportEntry {
    Sitting sitting;
    // The scale's content now differs from what the sitting was taken on (or is gone).
    bool contentChanged = false;
};

// The report of one or more sittings, each starting on a new page: the scale, who, where and
// when, the score, band, category and alerts, the disclaimer, and every question with the
// option chosen and its value. Laid out once; Print sends it to a printer or a PDF alike.
// disclaimer: the result view's fixed text; what follows its first line break is left off.
std::unique_ptr<QTextDocument> ReportDocument(const std::vector<ReportEntry>& entries,
                                              const QString& disclaimer);

// The font of every report: a CJK face the PDF's text layer can name.
QFont ReportFont();

// A4 pages with 15 mm margins.
void PrintReport(QTextDocument& document, QPagedPaintDevice& device);

// Writes the report as a PDF file, replacing it only once the whole file is written; throws
// RecordsError naming the file on failure.
void WriteReportPdf(QTextDocument& document, const QString& fileName);

}  // namespace lucen::records
