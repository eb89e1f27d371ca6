#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/report_printing.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/records/fingerprint.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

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

bool SameNumber(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    return a.toLongLong() == b.toLongLong();
}

// An option value as the choice panel compares it: as a number, when it is one.
std::optional<int> OptionValue(const std::string& text) {
    try {
        return content::StrToInt(text);
    } catch (const content::ConversionError&) {
        return std::nullopt;
    }
}

// "N|text": the alert shows when the answer's value is at least N.
struct Alert {
    int atLeast = 0;
    QString text;
};

std::optional<Alert> ReadAlert(content::ContentReader& reader, store::Dataset& items) {
    const std::optional<store::Field> field = items.FindField(schema::kAlert);
    if (!field || field->IsNull() || field->AsString().isEmpty()) {
        return std::nullopt;
    }
    const std::string plain = reader.ReadEnciphered(*field);
    const std::size_t bar = plain.find('|');
    if (bar == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<int> atLeast = OptionValue(plain.substr(0, bar));
    if (!atLeast) {
        return std::nullopt;
    }
    return Alert{*atLeast, content::FromGbk(plain.substr(bar + 1))};
}

// The caption paired with `value` in a row's enciphered value and caption lists; empty when
// no option has that value.
QString CaptionOf(content::ContentReader& reader, store::Dataset& rows, int value) {
    const auto values = content::SplitByDelimiter(
        reader.ReadEnciphered(rows.FieldByName(schema::kValues)), content::ValueSeparator);
    const auto captions = content::SplitByDelimiter(
        reader.ReadEnciphered(rows.FieldByName(schema::kCaptions)), content::TextSeparator);
    for (std::size_t i = 0; i < values.size() && i < captions.size(); ++i) {
        if (OptionValue(values[i]) == value) {
            return content::FromGbk(captions[i]);
        }
    }
    return {};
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
    m_respondentAction = new QAction(QStringLiteral("受测者…"), this);
    m_respondentAction->setObjectName(QStringLiteral("respondentAction"));
    connect(m_respondentAction, &QAction::triggered, this, Guarded([this] { AskRespondent(); }));
    m_recordsAction = new QAction(QStringLiteral("测试记录…"), this);
    m_recordsAction->setObjectName(QStringLiteral("recordsAction"));
    connect(m_recordsAction, &QAction::triggered, this, Guarded([this] { OpenRecordsWindow(); }));
    operationMenu.addAction(m_respondentAction);
    operationMenu.addAction(m_recordsAction);

    // The respondent changes only between tests: the start action is enabled exactly then.
    connect(window.StartAction(), &QAction::changed, this,
            [this] { m_respondentAction->setEnabled(m_window.StartAction()->isEnabled()); });

    m_statusLabel = new QLabel(&window);
    m_statusLabel->setObjectName(QStringLiteral("respondentLabel"));
    window.statusBar()->addPermanentWidget(m_statusLabel);
    UpdateStatus();
}

RecordsFeature::~RecordsFeature() = default;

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
    m_statusLabel->setText(QStringLiteral("受测者：") + records::RespondentShown(m_respondent));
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
        store::Dataset& catalogue = m_window.Catalogue();
        store::Dataset& items = m_window.Items();
        records::Sitting s;
        s.id = records::NewSittingId();
        s.startedUtc =
            finished.startedUtc.isValid() ? finished.startedUtc : QDateTime::currentDateTimeUtc();
        s.finishedUtc = QDateTime::currentDateTimeUtc();
        s.seat = QSysInfo::machineHostName();
        s.scaleId = catalogue.FieldByName(schema::kId).AsVariant().toLongLong();
        s.scaleName = catalogue.FieldByName(schema::kName).AsString();
        s.respondent = m_respondent;
        s.multiplier = catalogue.FieldByName(schema::kMultiplier).AsFloat();
        s.score = finished.score;
        s.scoreText = finished.scoreText;
        s.band = static_cast<int>(finished.band);
        s.bandText = finished.bandText;
        if (!catalogue.FieldByName(schema::kValues).AsString().isEmpty()) {
            const int code = catalogue.FieldByName(schema::kScore).AsInteger();
            s.categoryCode = code;
            s.categoryCaption = CaptionOf(reader, catalogue, code);
        }
        int position = 0;
        for (items.First(); !items.Eof(); items.Next()) {
            // The scale's own row and catalogue entries below it are not asked, as in the test.
            if (SameNumber(items.FieldByName(schema::kParent).AsVariant(),
                           items.FieldByName(schema::kId).AsVariant()) ||
                store::IsTrue(items.FieldByName(schema::kIsCatalogue).AsVariant())) {
                continue;
            }
            records::Answer answer;
            answer.position = ++position;
            answer.itemId = items.FieldByName(schema::kId).AsVariant().toLongLong();
            answer.question =
                content::FromGbk(reader.ReadEnciphered(items.FieldByName(schema::kName)));
            const store::Field score = items.FieldByName(schema::kScore);
            if (!score.IsNull()) {
                answer.value = score.AsInteger();
                answer.caption = CaptionOf(reader, items, *answer.value);
                const std::optional<Alert> alert = ReadAlert(reader, items);
                if (alert && *answer.value >= alert->atLeast) {
                    s.alerts << alert->text;
                }
            }
            s.answers.push_back(std::move(answer));
        }
        s.hasAlert = !s.alerts.isEmpty();
        try {
            s.fingerprint = records::ContentFingerprint(m_window.DatabasePath(), s.scaleId);
        } catch (const std::exception&) {
            // The sitting matters more than the comparison it allows: it is kept without one,
            // and its report will say the content may differ.
            s.fingerprint.clear();
        }
        pending.sitting = std::move(s);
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
        note->setText(QStringLiteral("本次测试已记录。"));
        const std::vector<records::Sitting> sittings{*pending.sitting};
        const QString contentPath = m_window.DatabasePath();
        auto* print = new QPushButton(QStringLiteral("打印…"), strip);
        print->setObjectName(QStringLiteral("printButton"));
        auto* pdf = new QPushButton(QStringLiteral("导出 PDF…"), strip);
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
        note->setText(QStringLiteral("本次测试未能记录：") + error);
        note->setStyleSheet(QStringLiteral("color: #b00000"));
    }
    area->layout()->addWidget(strip);
    strip->show();
    if (error.isEmpty() && m_recordsWindow && m_recordsWindow->isVisible()) {
        RunGuarded([this] { m_recordsWindow->Reload(); });
    }
    if (!error.isEmpty()) {
        Boxes().Error(ApplicationTitle(),
                      QStringLiteral("本次测试的结果已显示，但没有保存到测试记录中。\n原因：") +
                          WithFullStop(error));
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
