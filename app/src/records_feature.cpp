#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/report_printing.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/content/content_reader.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>
#include <lucen/records/taken_test.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QSysInfo>

namespace lucen::app {

namespace schema = store::schema;

namespace {

SaveFileChooser& Chooser() {
    static SaveFileChooser chooser;
    return chooser;
}

}  // namespace

void SetSaveFileChooser(SaveFileChooser chooser) {
    Chooser() = std::move(chooser);
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                       const QString& filter) {
    if (Chooser()) {
        return Chooser()(parent, caption, suggestedName, filter);
    }
    return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
}

QString PendingSitting::AlertLines() const {
    QString lines;
    if (sitting) {
        for (const QString& alert : sitting->alerts) {
            lines += QLatin1Char('\r') + alert;
        }
    }
    return lines;
}

RecordsFeature::RecordsFeature(MainWindow& window, QMenu& operationMenu)
    : QObject(&window),
      m_window(window),
      m_sink(std::make_unique<records::DatabaseSink>(RecordsPath())) {
    m_respondentAction = new QAction(tr("受测者…"), this);
    m_respondentAction->setObjectName(QStringLiteral("respondentAction"));
    connect(m_respondentAction, &QAction::triggered, this, Guarded([this] { AskRespondent(); }));
    m_recordsAction = new QAction(tr("测试记录…"), this);
    m_recordsAction->setObjectName(QStringLiteral("recordsAction"));
    connect(m_recordsAction, &QAction::triggered, this, Guarded([this] { OpenRecordsWindow(); }));
    operationMenu.addAction(m_respondentAction);
    operationMenu.addAction(m_recordsAction);

    m_statusLabel = new QLabel(&window);
    m_statusLabel->setObjectName(QStringLiteral("respondentLabel"));
    window.statusBar()->addPermanentWidget(m_statusLabel);
    UpdateStatus();
}

RecordsFeature::~RecordsFeature() = default;

void RecordsFeature::SetTestRunning(bool running) {
    // The respondent changes only between tests, whatever is selected in the tree.
    m_respondentAction->setEnabled(!running);
}

QString RecordsFeature::RecordsPath() const {
    return records::RecordsPathBeside(m_window.DatabasePath());
}

void RecordsFeature::UseServerRecords(const store::ServerSettings& settings, QString password) {
    m_serverRecords = std::make_unique<records::RecordsSource>(
        records::RecordsSource::Server(settings, std::move(password)));
    if (m_recordsWindow) {
        // Closing it locks it and wipes what it showed.
        m_recordsWindow->close();
        delete m_recordsWindow;
    }
}

void RecordsFeature::SetSink(std::unique_ptr<records::SittingSink> sink) {
    m_sink = std::move(sink);
}

void RecordsFeature::UpdateStatus() {
    m_statusLabel->setText(
        tr("受测者：%1").arg(m_respondent.trimmed().isEmpty() ? tr("匿名") : m_respondent));
}

void RecordsFeature::AskRespondent() {
    RespondentDialog dialog(m_respondent, &m_window);
    if (dialog.exec() == QDialog::Accepted) {
        SetRespondent(dialog.Respondent());
    }
}

void RecordsFeature::SetRespondent(const QString& respondent) {
    const QString next = respondent.trimmed();
    if (next == m_respondent) {
        return;
    }
    ClearStoredAnswers();
    m_respondent = next;
    UpdateStatus();
}

void RecordsFeature::ClearStoredAnswers() {
    store::Dataset& items = m_window.Items();
    if (!items.Active()) {
        return;
    }
    const bool filtered = items.Filtered();
    items.SetFiltered(false);
    const std::vector<QVariant> ids = items.ColumnValues(schema::kId);
    const std::vector<QVariant> scores = items.ColumnValues(schema::kScore);
    const std::vector<QVariant> isCatalogue = items.ColumnValues(schema::kIsCatalogue);
    // Only answered items are written; a catalogue entry's 分值 is its category, not an answer.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (scores[i].isNull() || isCatalogue[i].toInt() != 0) {
            continue;
        }
        if (items.Locate(schema::kId, ids[i])) {
            items.Edit();
            items.FieldByName(schema::kScore).Clear();
            items.Post();
        }
    }
    items.SetFiltered(filtered);
}

PendingSitting RecordsFeature::Prepare(content::ContentReader& reader,
                                       const FinishedTest& finished) {
    PendingSitting pending;
    try {
        pending.sitting = records::SittingOfTest(
            reader, m_window.Catalogue(), m_window.Items(),
            {finished.startedUtc, finished.score, finished.scoreText, finished.band,
             finished.bandText},
            {m_respondent, QSysInfo::machineHostName(), m_window.DatabasePath()});
    } catch (const std::exception& e) {
        pending.error = QString::fromUtf8(e.what());
    }
    return pending;
}

void RecordsFeature::Keep(const PendingSitting& pending) {
    QString error = pending.error;
    if (pending.sitting && error.isEmpty()) {
        try {
            m_sink->Record(*pending.sitting);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }

    QWidget* area = m_window.QuestionArea();
    auto* strip = new QWidget(area);
    strip->setObjectName(QStringLiteral("resultActions"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 4, 4, 4);
    auto* note = new QLabel(strip);
    note->setObjectName(QStringLiteral("recordNote"));
    note->setWordWrap(true);
    row->addWidget(note, 1);
    if (error.isEmpty()) {
        note->setText(tr("本次测试已记录。"));
        const std::vector<records::Sitting> sittings{*pending.sitting};
        const QString contentPath = m_window.DatabasePath();
        auto* print = new QPushButton(tr("打印…"), strip);
        print->setObjectName(QStringLiteral("printButton"));
        auto* pdf = new QPushButton(tr("导出 PDF…"), strip);
        pdf->setObjectName(QStringLiteral("pdfButton"));
        connect(print, &QPushButton::clicked, strip, Guarded([strip, sittings, contentPath] {
                    PrintSittings(strip, ReportEntriesFor(sittings, contentPath));
                }));
        connect(pdf, &QPushButton::clicked, strip, Guarded([strip, sittings, contentPath] {
                    ExportSittingsPdf(strip, ReportEntriesFor(sittings, contentPath));
                }));
        row->addWidget(print);
        row->addWidget(pdf);
    } else {
        note->setText(tr("本次测试未能记录：") + error);
        note->setStyleSheet(QStringLiteral("color: #b00000"));
    }
    area->layout()->addWidget(strip);
    strip->show();
    if (error.isEmpty() && m_recordsWindow && m_recordsWindow->isVisible()) {
        RunGuarded([this] { m_recordsWindow->Reload(); });
    }
    if (!error.isEmpty()) {
        Boxes().Error(
            ApplicationTitle(),
            tr("本次测试的结果已显示，但没有保存到测试记录中。\n原因：") + WithFullStop(error));
    }
}

RecordsWindow* RecordsFeature::Window() const {
    return m_recordsWindow;
}

void RecordsFeature::OpenRecordsWindow() {
    if (!m_recordsWindow) {
        m_recordsWindow = new RecordsWindow(
            m_serverRecords ? *m_serverRecords : records::RecordsSource::File(RecordsPath()),
            m_window.DatabasePath(), &m_window);
    }
    m_recordsWindow->show();
    m_recordsWindow->raise();
    m_recordsWindow->activateWindow();
}

}  // namespace lucen::app
