// What the people view does with the person on show: the person report, correcting the
// person's details and merging two people. Members of PeopleWindow, kept apart from its layout.
#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/people_window.h>
#include <lucen/app/report_printing.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/content/administration.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/person_edit.h>
#include <lucen/records/person_report.h>
#include <lucen/records/records_database.h>
#include <lucen/records/report.h>

#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <map>

namespace lucen::app {

namespace {

// The person's sittings are positions in the vector passed beside them, so the two must belong
// together: an entry built for one vector picks the wrong sittings in another. PersonReportOfShown
// builds a matching pair for either of its two sources.
std::unique_ptr<QTextDocument> PersonReport(const std::vector<records::Sitting>& sittings,
                                            const records::PersonEntry& person,
                                            const QString& contentPath) {
    return records::PersonReportDocument(sittings, person,
                                         records::TrendChartsOf(sittings, person, contentPath),
                                         content::kDisclaimer);
}

}  // namespace

// Builds the row of four buttons and keeps their pointers in members so that UpdatePersonButtons
// can switch them. It ends by calling that method, because the person shown and the database may
// already be set, or still be missing, when the row is made.
QWidget* PeopleWindow::PersonButtons() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const QString& text, const char* name, auto action) {
        auto* b = new QPushButton(text, row);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, Guarded(action));
        layout->addWidget(b);
        return b;
    };
    m_printButton = button(tr("打印个人报告(&P)…"), "personPrintButton", [this] { PrintPerson(); });
    m_pdfButton =
        button(tr("导出个人报告 PDF(&D)…"), "personPdfButton", [this] { ExportPersonPdf(); });
    m_editButton = button(tr("修改资料(&E)…"), "personEditButton", [this] { EditShown(); });
    m_mergeButton = button(tr("合并(&M)…"), "personMergeButton", [this] {
        if (m_shown < 0) {
            return;
        }
        // Everyone identified but the one on show, as the list names them.
        QStringList names;
        // Runs parallel to names and leads from a chosen line back to a position in m_people. With
        // person 1 on show and person 2 unidentified among four, it holds {0, 3}, so the second
        // line means person 3.
        std::vector<int> indexes;
        for (std::size_t i = 0; i < m_people.size(); ++i) {
            if (static_cast<int>(i) != m_shown && m_people[i].Identified()) {
                names << tr("%1　%2 次").arg(m_people[i].shown).arg(m_people[i].sittings.size());
                indexes.push_back(static_cast<int>(i));
            }
        }
        if (names.isEmpty()) {
            Boxes().Inform(ApplicationTitle(), tr("没有可以合并的其他受测者。"));
            return;
        }
        bool ok = false;
        // The list is not editable, so an accepted answer is one of names and indexOf finds it. On
        // cancel ok stays false and nothing is merged.
        const QString chosen =
            QInputDialog::getItem(this, tr("合并受测者"),
                                  tr("与“%1”合并的是（合并后用“%1”的编号、姓名、性别和出生日期）：")
                                      .arg(m_people[static_cast<std::size_t>(m_shown)].shown),
                                  names, 0, false, &ok);
        if (ok) {
            MergeWith(indexes[static_cast<std::size_t>(names.indexOf(chosen))]);
        }
    });
    layout->addStretch(1);
    UpdatePersonButtons();
    return row;
}

// Printing and exporting need just a person on show. Correcting and merging also need a database
// to write to. The early return lets SetDatabase be called before PersonButtons has made the
// buttons.
void PeopleWindow::UpdatePersonButtons() {
    if (m_printButton == nullptr) {
        return;
    }
    const bool shown = m_shown >= 0;
    m_printButton->setEnabled(shown);
    m_pdfButton->setEnabled(shown);
    // The unidentified are nobody in particular: their details are not one person's to correct.
    const bool person =
        shown && m_database != nullptr && m_people[static_cast<std::size_t>(m_shown)].Identified();
    m_editButton->setEnabled(person);
    m_mergeButton->setEnabled(person);
}

void PeopleWindow::SetDatabase(records::RecordsDatabase* database) {
    m_database = database;
    UpdatePersonButtons();
}

// Turns the entry's positions in m_sittings into copies of those sittings, in the same order.
// PrintPerson and ExportPersonPdf hand them to the audit log.
std::vector<records::Sitting> PeopleWindow::SittingsOf(const records::PersonEntry& person) const {
    std::vector<records::Sitting> sittings;
    for (std::size_t i : person.sittings) {
        sittings.push_back(m_sittings[i]);
    }
    return sittings;
}

// Needs a person on show: m_shown is used as an index without a check, so callers test it first.
// Without a database the report is made from the sittings already in memory.
std::unique_ptr<QTextDocument> PeopleWindow::PersonReportOfShown() const {
    const records::PersonEntry& person = m_people[static_cast<std::size_t>(m_shown)];
    if (m_database == nullptr) {
        return PersonReport(m_sittings, person, m_contentPath);
    }
    // The list holds what the view shows; the report lists factors and alerts as well, so it
    // reads this person's whole sittings.
    QStringList ids;
    for (std::size_t i : person.sittings) {
        ids << m_sittings[i].id;
    }
    const std::vector<records::Sitting> whole = m_database->FindAll(ids);
    // The entry's positions refer to m_sittings, but the report gets the freshly read vector, so a
    // copy is renumbered. A person with sittings {4, 9} becomes {0, 1}. Counting over whole keeps
    // the positions in range even if fewer sittings come back than were asked for.
    records::PersonEntry entry = person;
    entry.sittings.clear();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        entry.sittings.push_back(i);  // FindAll keeps the order asked: newest first
    }
    return PersonReport(whole, entry, m_contentPath);
}

// Returns true once the report has gone to the printer, and false when nobody is on show or the
// print dialog is cancelled. The report is built after the dialog is accepted, so a cancelled one
// costs no database read.
bool PeopleWindow::PrintPerson() {
    if (m_shown < 0) {
        return false;
    }
    const records::PersonEntry& person = m_people[static_cast<std::size_t>(m_shown)];
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("打印个人报告"));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const auto document = PersonReportOfShown();
    records::PrintReport(*document, printer);
    // Logged after the print call, so a cancelled dialog leaves no entry. Without a database there
    // is no log to write to.
    if (m_database != nullptr) {
        records::Audit(*m_database, records::AuditAction::Print, SittingsOf(person));
    }
    return true;
}

// Returns the path of the written file, or an empty string when nobody is on show or no file was
// chosen. The log entry follows the writing, and ExportFinished comes last, when the file exists.
QString PeopleWindow::ExportPersonPdf() {
    if (m_shown < 0) {
        return {};
    }
    const records::PersonEntry& person = m_people[static_cast<std::size_t>(m_shown)];
    // Named by the day, never by the person: the name would show in folders and mail.
    const QString file = ChooseSaveFile(
        this, tr("导出个人报告"),
        SuggestedExportPath(
            tr("个人报告-%1.pdf").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))),
        tr("PDF 文件 (*.pdf)"));
    if (file.isEmpty()) {
        return {};
    }
    const auto document = PersonReportOfShown();
    records::WriteReportPdf(*document, file);
    if (m_database != nullptr) {
        records::Audit(*m_database, records::AuditAction::ExportPdf, SittingsOf(person));
    }
    ExportFinished(file);
    return file;
}

// Corrects the details in all of the shown person's sittings at once. It returns false if the
// person cannot be edited, the dialog is cancelled or nothing was altered; in those cases neither
// the database nor the view is touched.
bool PeopleWindow::EditShown() {
    if (m_shown < 0 || m_database == nullptr ||
        !m_people[static_cast<std::size_t>(m_shown)].Identified()) {
        return false;
    }
    const records::PersonEntry& entry = m_people[static_cast<std::size_t>(m_shown)];
    // The first sitting's details stand for the person, both as the dialog's starting values and
    // as what the answer is compared with.
    const records::Person was = m_sittings[entry.sittings.front()].person;
    RespondentDialog dialog(was, this);
    dialog.ForCorrection();
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const records::Person now = dialog.Person();
    // Just the fields that differ are set, so a corrected name goes into the change alone and says
    // nothing about, for example, the group. This matters because the sittings of one person may
    // differ in fields that were not corrected.
    records::PersonChange change;
    if (now.number != was.number) {
        change.number = now.number;
    }
    if (now.name != was.name) {
        change.name = now.name;
    }
    if (now.sex != was.sex) {
        change.sex = now.sex;
    }
    if (now.birthDate != was.birthDate) {
        change.birthDate = now.birthDate;
    }
    if (now.age != was.age) {
        change.age = now.age;
    }
    if (now.group != was.group) {
        change.group = now.group;
    }
    if (change.IsEmpty()) {
        return false;
    }
    QStringList ids;
    for (std::size_t i : entry.sittings) {
        ids << m_sittings[i].id;
    }
    // EditPerson returns the rewritten sittings, and Replace brings them into the view without
    // loading the whole list again.
    Replace(records::EditPerson(*m_database, ids, change));
    return true;
}

// Merges the person at position other in m_people into the one on show, whose details are kept.
// Both must be identified and distinct, and the user must confirm. The checks repeat those of the
// merge button, so the method can also be called directly.
bool PeopleWindow::MergeWith(int other) {
    if (m_shown < 0 || m_database == nullptr || other < 0 ||
        other >= static_cast<int>(m_people.size()) || other == m_shown) {
        return false;
    }
    const records::PersonEntry& kept = m_people[static_cast<std::size_t>(m_shown)];
    const records::PersonEntry& gone = m_people[static_cast<std::size_t>(other)];
    if (!kept.Identified() || !gone.Identified()) {
        return false;
    }
    if (!Boxes().Confirm(ApplicationTitle(),
                         tr("把“%1”的 %2 次测试并入“%3”？这些测试的编号、姓名、性别和出生日期"
                            "将改为“%3”的；分组各自保留。此操作记入审计日志。")
                             .arg(gone.shown)
                             .arg(gone.sittings.size())
                             .arg(kept.shown))) {
        return false;
    }
    QStringList keptIds;
    for (std::size_t i : kept.sittings) {
        keptIds << m_sittings[i].id;
    }
    QStringList goneIds;
    for (std::size_t i : gone.sittings) {
        goneIds << m_sittings[i].id;
    }
    // The order of the two id lists decides whose details survive: those to keep come first.
    Replace(records::MergePeople(*m_database, keptIds, goneIds));
    return true;
}

// Takes over sittings the database has rewritten. Each one overwrites its old copy in the same
// place, matched by id, and ids the view does not hold are skipped. The people are then grouped
// anew, since a changed number or name can join or split them, and the list is filtered again
// before a row is selected.
void PeopleWindow::Replace(const std::vector<records::Sitting>& rewritten) {
    std::map<QString, std::size_t> at;
    for (std::size_t i = 0; i < m_sittings.size(); ++i) {
        at.emplace(m_sittings[i].id, i);
    }
    for (const records::Sitting& s : rewritten) {
        if (const auto it = at.find(s.id); it != at.end()) {
            m_sittings[it->second] = s;
        }
    }
    m_people = records::PeopleOf(m_sittings);
    ApplyFilter();
    // Show the person the rewritten sittings now belong to, when the filter lets them through.
    if (!rewritten.empty()) {
        // People are found again by a sitting's position in m_sittings, which the rewriting left
        // alone. Their own positions in m_people may have changed with the regrouping, so the old
        // m_shown cannot be used for this.
        const std::size_t first = at[rewritten.front().id];
        for (int row = 0; row < m_list->count(); ++row) {
            // The rows carry positions in m_people, because the filter can make row numbers differ
            // from them.
            const int index = m_list->item(row)->data(kPersonRole).toInt();
            const auto& sittings = m_people[static_cast<std::size_t>(index)].sittings;
            if (std::find(sittings.begin(), sittings.end(), first) != sittings.end()) {
                m_list->setCurrentRow(row);
                break;
            }
        }
    }
    emit SittingsChanged();
}

}  // namespace lucen::app
