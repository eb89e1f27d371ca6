#pragma once

#include <lucen/records/report.h>
#include <lucen/records/sitting.h>

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace lucen::app {

// Report entries for sittings, each marked when its scale's content in the test database now
// differs from what it was taken on.
std::vector<records::ReportEntry> ReportEntriesFor(const std::vector<records::Sitting>& sittings,
                                                   const QString& contentDatabasePath);

// Told once a report was printed or written (the audit trail), not when the user cancelled.
using ReportDone = std::function<void(bool printed)>;

// The platform print dialog, then the report on the printer chosen. False when cancelled.
bool PrintSittings(QWidget* parent, const std::vector<records::ReportEntry>& entries);
// Asks where to save (ChooseSaveFile), then writes the report as PDF. Returns the file written,
// or an empty text when the user cancelled. Throws RecordsError when writing fails.
QString ExportSittingsPdf(QWidget* parent, const std::vector<records::ReportEntry>& entries);

// Where an export of fileName is first offered: the folder of this run's last export, else the
// documents folder, else home.
QString SuggestedExportPath(const QString& fileName);
// After an export: remembers its folder and tells the user which file was written.
void ExportFinished(const QString& file);

// A window showing the report of sittings, with buttons to print it or save it as PDF.
// done: told after each print or PDF made from it.
void ShowReport(QWidget* parent, const std::vector<records::ReportEntry>& entries,
                ReportDone done = {});

}  // namespace lucen::app
