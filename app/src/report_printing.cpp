#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/report_printing.h>
#include <lucen/content/administration.h>
#include <lucen/records/fingerprint.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lucen::app {
namespace {

// The translation context of the report's windows and dialogs.
struct ReportPrinting {
    Q_DECLARE_TR_FUNCTIONS(ReportPrinting)
};

// The folder of this run's last export.
QString g_exportFolder;

}  // namespace

QString SuggestedExportPath(const QString& fileName) {
    QString folder = g_exportFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(fileName);
}

void ExportFinished(const QString& file) {
    g_exportFolder = QFileInfo(file).absolutePath();
    Boxes().Inform(ApplicationTitle(),
                   ReportPrinting::tr("已导出到 %1。").arg(QDir::toNativeSeparators(file)));
}

std::vector<records::ReportEntry> ReportEntriesFor(const std::vector<records::Sitting>& sittings,
                                                   const QString& contentDatabasePath) {
    std::vector<records::ReportEntry> entries;
    for (const records::Sitting& s : sittings) {
        // Set before the attempt, so an exception from the fingerprint leaves the sitting flagged
        // as changed and still in the list.
        bool changed = true;
        try {
            changed = records::ContentFingerprint(contentDatabasePath, s.scaleId) != s.fingerprint;
        } catch (const std::exception&) {
            // Content that cannot be read is not the content the sitting was taken on.
        }
        entries.push_back({s, changed});
    }
    return entries;
}

bool PrintSittings(QWidget* parent, const std::vector<records::ReportEntry>& entries) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(ReportPrinting::tr("打印"));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const auto document = records::ReportDocument(entries, content::Disclaimer());
    records::PrintReport(*document, printer);
    return true;
}

QString ExportSittingsPdf(QWidget* parent, const std::vector<records::ReportEntry>& entries) {
    // Named by scale and day, never by the respondent: the name shows in folders and mail.
    QString suggested = ReportPrinting::tr("测试报告.pdf");
    if (entries.size() == 1) {
        const records::Sitting& s = entries.front().sitting;
        suggested = ReportPrinting::tr("测试报告-%1-%2.pdf")
                        .arg(s.scaleName,
                             s.finishedUtc.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
        suggested.replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    const QString file =
        ChooseSaveFile(parent, ReportPrinting::tr("导出 PDF"), SuggestedExportPath(suggested),
                       ReportPrinting::tr("PDF 文件 (*.pdf)"));
    if (file.isEmpty()) {
        return {};
    }
    const auto document = records::ReportDocument(entries, content::Disclaimer());
    records::WriteReportPdf(*document, file);
    ExportFinished(file);
    return file;
}

void ShowReport(QWidget* parent, const std::vector<records::ReportEntry>& entries,
                ReportDone done) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("reportWindow"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ReportPrinting::tr("测试报告"));
    dialog->resize(720, 640);
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QTextBrowser(dialog);
    view->setObjectName(QStringLiteral("reportView"));
    auto document = records::ReportDocument(entries, content::Disclaimer());
    document->setParent(view);
    view->setDocument(document.release());
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* print =
        buttons->addButton(ReportPrinting::tr("打印…"), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("printButton"));
    QPushButton* pdf =
        buttons->addButton(ReportPrinting::tr("导出 PDF…"), QDialogButtonBox::ActionRole);
    pdf->setObjectName(QStringLiteral("pdfButton"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    QObject::connect(print, &QPushButton::clicked, dialog, Guarded([dialog, entries, done] {
                         if (PrintSittings(dialog, entries) && done) {
                             done(true);
                         }
                     }));
    QObject::connect(pdf, &QPushButton::clicked, dialog, Guarded([dialog, entries, done] {
                         if (!ExportSittingsPdf(dialog, entries).isEmpty() && done) {
                             done(false);
                         }
                     }));
    layout->addWidget(buttons);
    dialog->show();
}

}  // namespace lucen::app
