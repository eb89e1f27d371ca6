/*
 * Connects the main window to the saved sittings: it asks who is being tested, turns a finished
 * test into a record, hands that to a sink and opens the window listing the records. Prepare
 * builds a PendingSitting and carries a failure in it as text; Keep then takes that object, tries
 * to store it and adds a strip with the outcome to the question area. The current person is shared
 * state that Prepare reads, so it has to be set before a test is prepared. Reading and writing are
 * set apart: the sink decides where sittings go, the source where the records window reads.
 */
#include <lucen/app/error_display.h>
#include <lucen/app/held_sittings.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_messages.h>
#include <lucen/app/records_window.h>
#include <lucen/app/report_printing.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/content/administration.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/holding_sink.h>
#include <lucen/records/new_sitting.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>
#include <lucen/seat/server_records.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QSysInfo>
#include <QWidget>

namespace lucen::app {

// The main window is the parent, so Qt deletes this object with it. RecordsPath() reads m_host,
// which therefore has to be initialised before m_sink.
RecordsFeature::RecordsFeature(const RecordsHost& host)
    : QObject(host.window),
      m_host(host),
      m_sink(std::make_unique<records::HoldingSink>(
          std::make_unique<records::DatabaseSink>(RecordsPath()), RecordsPath())) {
    // Takes in what a program closed on a full disk left beside the records.
    static_cast<records::HoldingSink&>(*m_sink).Retry();
    m_respondentAction = new QAction(tr("受测者…"), this);
    m_respondentAction->setObjectName(QStringLiteral("respondentAction"));
    connect(m_respondentAction, &QAction::triggered, this, Guarded([this] { AskRespondent(); }));
    m_recordsAction = new QAction(tr("测试记录…"), this);
    m_recordsAction->setObjectName(QStringLiteral("recordsAction"));
    connect(m_recordsAction, &QAction::triggered, this, Guarded([this] { OpenRecordsWindow(); }));
    m_host.operationMenu->addAction(m_respondentAction);
    m_host.operationMenu->addAction(m_recordsAction);

    m_statusLabel = new QLabel(m_host.window);
    m_statusLabel->setObjectName(QStringLiteral("respondentLabel"));
    m_host.statusBar->addPermanentWidget(m_statusLabel);
    // Fills the label at once, so it says 匿名 before a first respondent has been chosen.
    UpdateStatus();
}

// Defaulted here, where the types held by the unique_ptr members are complete.
RecordsFeature::~RecordsFeature() = default;

// The records action is left alone, so the records can be opened while a test runs.
void RecordsFeature::SetTestRunning(bool running) {
    // The respondent changes only between tests, whatever is selected in the tree.
    m_respondentAction->setEnabled(!running);
}

// Worked out from the content database's path on each call, so the default sink and the records
// window arrive at the same file.
QString RecordsFeature::RecordsPath() const {
    return records::RecordsPathBeside(m_host.databasePath);
}

// From here on OpenRecordsWindow reads from this source instead of the local file. Where new
// sittings are written does not change; that takes SetSink.
void RecordsFeature::UseServerRecords(const seat::ServerSettings& settings, QString password) {
    m_serverRecords = std::make_unique<records::RecordsSource>(
        seat::ServerRecords(settings, std::move(password)));
    // An existing window keeps the source it was built with, so it is dropped and the next
    // OpenRecordsWindow builds one on the server.
    if (m_recordsWindow) {
        // Closing it locks it and wipes what it showed.
        m_recordsWindow->close();
        delete m_recordsWindow;
    }
}

// Keep works with any SittingSink, but the audit entries for a printed result and the retry button
// depend on the kind it finds here.
void RecordsFeature::SetSink(std::unique_ptr<records::SittingSink> sink) {
    m_sink = std::move(sink);
}

// A name made only of spaces counts as anonymous; any other is shown as it stands, untrimmed.
void RecordsFeature::UpdateStatus() {
    m_statusLabel->setText(
        tr("受测者：%1").arg(m_respondent.trimmed().isEmpty() ? tr("匿名") : m_respondent));
}

// Cancelling leaves the person and the stored answers as they were. Accepting goes through
// SetPerson even if no field was edited.
void RecordsFeature::AskRespondent() {
    RespondentDialog dialog(m_person, m_host.window);
    if (dialog.exec() == QDialog::Accepted) {
        SetPerson(dialog.Person());
    }
}

// Starts from a fresh Person, so details entered earlier in the dialog do not stay with the new
// name.
void RecordsFeature::SetRespondent(const QString& respondent) {
    const QString next = respondent.trimmed();
    records::Person person;
    person.name = next;
    SetPerson(person);
}

void RecordsFeature::SetPerson(const records::Person& person) {
    // Confirmed, it is a new person even with the same (or no) fields: two anonymous people in
    // a row must not share answers, and the next never finds the previous one's chosen.
    content::ClearStoredAnswers(*m_host.items);
    m_person = person;
    // Kept in step with m_person: the label shows this text, and Prepare passes both on.
    m_respondent = records::PersonShown(person);
    UpdateStatus();
}

// A std::exception raised here is not passed on but stored in pending.error, which Keep shows to
// the user.
PendingSitting RecordsFeature::Prepare(const content::FinishedAdministration& finished) {
    PendingSitting pending;
    try {
        // With an empty settingsPath the seat name comes from lucen.ini in the content database's
        // folder.
        pending.sitting = records::SittingOf(
            finished, {m_respondent,
                       records::SeatName(m_host.settingsPath.isEmpty()
                                             ? QFileInfo(m_host.databasePath)
                                                   .absoluteDir()
                                                   .filePath(QStringLiteral("lucen.ini"))
                                             : m_host.settingsPath),
                       m_host.databasePath, m_person});
        // With a clock set, the sitting is moved to end at the clock's time and keeps its length:
        // one from 10:00 to 10:12 took 720000 ms, and with the clock at 15:00 it becomes 14:48 to
        // 15:00.
        if (m_clock) {
            records::Sitting& s = *pending.sitting;
            // Measured before finishedUtc is overwritten, or the length would be lost.
            const qint64 took = s.startedUtc.msecsTo(s.finishedUtc);
            s.finishedUtc = m_clock().toUTC();
            s.startedUtc = s.finishedUtc.addMSecs(-took);
        }
    } catch (const std::exception& e) {
        pending.error = QString::fromUtf8(e.what());
    }
    return pending;
}

// Returns true when the sitting was written or the sink holds it for another try. False means the
// sink has not taken the answers.
bool RecordsFeature::Keep(const PendingSitting& pending) {
    QString error = pending.error;
    bool held = false;
    bool recorded = false;
    // If the clock fails after the sitting was built, there is both a sitting and an error, so
    // both are checked.
    if (pending.sitting && error.isEmpty()) {
        try {
            m_sink->Record(*pending.sitting);
            recorded = true;
        } catch (const records::HeldError& e) {
            // Caught ahead of std::exception so that held gets set. The text shown is that of the
            // cause which stopped the write.
            held = true;
            error = RecordsProblemText(e.Cause());
        } catch (const std::exception& e) {
            error = RecordsProblemText(e);
        }
    }

    QWidget* area = m_host.questionArea;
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
        // The button handlers run after Keep has returned, so they get copies and not references
        // to its argument.
        const std::vector<records::Sitting> sittings{*pending.sitting};
        const QString contentPath = m_host.databasePath;
        // A station's own records.db logs the result printed or saved here; a seat's sittings
        // are the counsellor's to log once read on the server.
        QString logFile;
        // The default sink is a wrapper. Without looking through it, the next cast would miss the
        // local file and nothing would be logged.
        const records::SittingSink* kept = m_sink.get();
        if (const auto* holding = dynamic_cast<const records::HoldingSink*>(kept)) {
            kept = &holding->Wrapped();
        }
        if (const auto* local = dynamic_cast<const records::DatabaseSink*>(kept)) {
            logFile = local->Where();
        }
        const auto audited = [sittings, logFile](records::AuditAction action) {
            if (!logFile.isEmpty()) {
                // Uses a database object of its own, so the entry does not depend on the records
                // window being open or unlocked.
                records::RecordsDatabase database(logFile);
                database.Open(false);
                records::Audit(database, action, sittings);
            }
        };
        auto* print = new QPushButton(tr("打印…"), strip);
        print->setObjectName(QStringLiteral("printButton"));
        auto* pdf = new QPushButton(tr("导出 PDF…"), strip);
        pdf->setObjectName(QStringLiteral("pdfButton"));
        connect(print, &QPushButton::clicked, strip,
                Guarded([strip, sittings, contentPath, audited] {
                    // Logged after the fact: a print that was not carried out leaves no entry.
                    if (PrintSittings(strip, ReportEntriesFor(sittings, contentPath))) {
                        audited(records::AuditAction::Print);
                    }
                }));
        connect(
            pdf, &QPushButton::clicked, strip, Guarded([strip, sittings, contentPath, audited] {
                if (!ExportSittingsPdf(strip, ReportEntriesFor(sittings, contentPath)).isEmpty()) {
                    audited(records::AuditAction::ExportPdf);
                }
            }));
        row->addWidget(print);
        row->addWidget(pdf);
    } else {
        note->setText(tr("本次测试未能记录：") + error);
        note->setStyleSheet(QStringLiteral("color: #b00000"));
        auto* holding = dynamic_cast<records::HoldingSink*>(m_sink.get());
        // Only a held sitting can be tried again, because the sink still has it. After other
        // failures the strip just gives the reason.
        if (held && holding != nullptr) {
            auto* retry = new QPushButton(tr("再试一次保存"), strip);
            retry->setObjectName(QStringLiteral("retrySaveButton"));
            row->addWidget(retry);
            HeldSittings::Of(*m_host.window, *holding).Watch(note, retry);
        }
    }
    area->layout()->addWidget(strip);
    strip->show();
    // A visible list takes in the new sitting at once. A hidden window has dropped its model and
    // reads anew when shown.
    if (error.isEmpty() && m_recordsWindow && m_recordsWindow->isVisible()) {
        RunGuarded([this] { m_recordsWindow->Reload(); });
    }
    // Comes after the strip is in place, so the reason is still on screen once the box is closed.
    if (!error.isEmpty()) {
        Boxes().Error(
            ApplicationTitle(),
            tr("本次测试的结果已显示，但没有保存到测试记录中。\n原因：") + WithFullStop(error));
    }
    // A held sitting carries its answers with it until it is written.
    return recorded || held;
}

RecordsWindow* RecordsFeature::Window() const {
    return m_recordsWindow;
}

// Builds the window on first use and shows the same one later. Closing it only hides it, which
// locks the records.
void RecordsFeature::OpenRecordsWindow() {
    if (!m_recordsWindow) {
        m_recordsWindow = new RecordsWindow(
            m_serverRecords ? *m_serverRecords : records::RecordsSource::File(RecordsPath()),
            m_host.databasePath, m_host.window);
        // While the records are unlocked the main window's status bar shows the alert count.
        auto* alerts = new QLabel(m_recordsWindow);
        alerts->setObjectName(QStringLiteral("alertStatusLabel"));
        alerts->hide();
        m_host.statusBar->addPermanentWidget(alerts);
        // A negative count hides the label, while 0 is still shown as a number.
        connect(m_recordsWindow, &RecordsWindow::AlertCountChanged, alerts, [alerts](int count) {
            alerts->setText(tr("未处理的预警：%1 条").arg(count));
            alerts->setVisible(count >= 0);
        });
    }
    // show() alone would not bring a window that is already open behind others to the front.
    m_recordsWindow->show();
    m_recordsWindow->raise();
    m_recordsWindow->activateWindow();
}

}  // namespace lucen::app
