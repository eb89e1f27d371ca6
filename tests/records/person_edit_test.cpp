// Correcting a person and merging two: the sittings are sealed again in a real records.db, in
// one transaction with their audit entry, and nothing else of a sitting changes.
#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/people.h>
#include <lucen/records/person_edit.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/sitting_row.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <map>

#include "sittings.h"

namespace lucen::records {
namespace {

const QDateTime kDay = QDateTime(QDate(2026, 9, 1), QTime(9, 0), Qt::UTC);

Sitting Of(const Person& person, int day, const QString& respondent = {}) {
    Sitting s = testing::MakeSitting(respondent.isNull() ? PersonShown(person) : respondent, 12,
                                     QStringLiteral("PHQ-9"), kDay.addDays(day), 9);
    s.person = person;
    s.score = day;
    return s;
}

QByteArray FileBytes(const QString& path) {
    QByteArray bytes;
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    return bytes;
}

QStringList IdsOf(const std::vector<Sitting>& sittings) {
    QStringList ids;
    for (const Sitting& s : sittings) {
        ids << s.id;
    }
    return ids;
}

struct AuditRow {
    QString action;
    QString ids;
    qint64 count;
};

std::vector<AuditRow> AuditRows(RecordsDatabase& db) {
    std::vector<AuditRow> rows;
    QSqlQuery query(db.Connection());
    if (!query.exec(QStringLiteral(
            "SELECT action, sitting_ids, sitting_count FROM audit_log ORDER BY seq"))) {
        return rows;  // no log made yet
    }
    while (query.next()) {
        rows.push_back(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()});
    }
    return rows;
}

// A password-protected records.db with two spellings of one student: with 编号 three times,
// without it (by name and birth date) twice, and someone else once.
class PersonEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.Open(true);
        db.Unlock(nullptr);
        const char* password = "correct horse";
        db.SetPassword(SecretBytes::FromBytes(password, std::strlen(password)));
        const Person numbered{QStringLiteral("S20260117"),
                              QStringLiteral("林晓"),
                              QStringLiteral("女"),
                              {},
                              std::nullopt,
                              QStringLiteral("心理学院/2026级/1班")};
        const Person named{{},           QStringLiteral("林晓"),
                           {},           QDate(2007, 5, 4),
                           std::nullopt, QStringLiteral("心理学院/2027级/1班")};
        const Person someone{QStringLiteral("S20260999"), QStringLiteral("周舟"), {}, {}, 19, {}};
        withNumber = {Of(numbered, 0), Of(numbered, 30), Of(numbered, 60)};
        withoutNumber = {Of(named, 90), Of(named, 120, QStringLiteral("小林"))};
        other = Of(someone, 10);
        std::vector<Sitting> all = withNumber;
        all.insert(all.end(), withoutNumber.begin(), withoutNumber.end());
        all.push_back(other);
        db.InsertAll(all);
    }

    std::vector<Sitting> Stored() { return db.Page({}, {}, 0, -1); }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("records.db"));
    RecordsDatabase db{path};
    std::vector<Sitting> withNumber;
    std::vector<Sitting> withoutNumber;
    Sitting other;
};

TEST_F(PersonEditTest, MergeMakesOnePersonKeepsEverythingElseAndIsAudited) {
    ASSERT_EQ(PeopleOf(Stored()).size(), 3u);
    const std::vector<Sitting> merged = MergePeople(db, IdsOf(withNumber), IdsOf(withoutNumber));
    ASSERT_EQ(merged.size(), 5u);

    // Read back through a second connection after the first is closed: what is stored.
    db.Close();
    RecordsDatabase reopened(path);
    reopened.Open(false);
    const char* text = "correct horse";
    const SecretBytes password = SecretBytes::FromBytes(text, std::strlen(text));
    reopened.Unlock(&password);
    const std::vector<Sitting> stored = reopened.Page({}, {}, 0, -1);
    const std::vector<PersonEntry> people = PeopleOf(stored);
    ASSERT_EQ(people.size(), 2u);
    const auto lin = std::find_if(people.begin(), people.end(), [](const PersonEntry& p) {
        return p.key == QStringLiteral("编号:S20260117");
    });
    ASSERT_NE(lin, people.end());
    EXPECT_EQ(lin->sittings.size(), 5u);

    std::vector<Sitting> before = withNumber;
    before.insert(before.end(), withoutNumber.begin(), withoutNumber.end());
    for (const Sitting& was : before) {
        const auto now = std::find_if(stored.begin(), stored.end(),
                                      [&](const Sitting& s) { return s.id == was.id; });
        ASSERT_NE(now, stored.end());
        // Identity from the kept side, filled in from the other where it had none.
        EXPECT_EQ(now->person.number, QStringLiteral("S20260117"));
        EXPECT_EQ(now->person.name, QStringLiteral("林晓"));
        EXPECT_EQ(now->person.sex, QStringLiteral("女"));
        EXPECT_EQ(now->person.birthDate, QDate(2007, 5, 4));
        // Each sitting keeps its own group, and a respondent typed otherwise stays as typed.
        EXPECT_EQ(now->person.group, was.person.group);
        EXPECT_EQ(now->respondent, was.respondent == QStringLiteral("小林")
                                       ? QStringLiteral("小林")
                                       : QStringLiteral("林晓（S20260117）"));
        // The details from before are kept, sealed with the sitting, with who and when.
        ASSERT_EQ(now->personRevisions.size(), 1u);
        const PersonRevision& revision = now->personRevisions.front();
        EXPECT_EQ(revision.before, was.person);
        EXPECT_EQ(revision.action, QStringLiteral("merge"));
        const AuditActor me = AuditActor::OfStation();
        EXPECT_EQ(revision.by, me.user + u'@' + me.host);
        EXPECT_LE(std::abs(revision.atUtc.secsTo(QDateTime::currentDateTimeUtc())), 60);
        // Everything else is as it was.
        Sitting expected = was;
        expected.person = now->person;
        expected.respondent = now->respondent;
        expected.personRevisions = now->personRevisions;
        EXPECT_EQ(*now, expected) << was.id.toStdString();
    }
    const auto untouched = std::find_if(stored.begin(), stored.end(),
                                        [&](const Sitting& s) { return s.id == other.id; });
    ASSERT_NE(untouched, stored.end());
    EXPECT_EQ(*untouched, other);

    const std::vector<AuditRow> audit = AuditRows(reopened);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, QStringLiteral("merge"));
    EXPECT_EQ(audit[0].count, 5);
    EXPECT_EQ(audit[0].ids, IdsOf(merged).join(u','));
    EXPECT_TRUE(CheckAudit(reopened).intact);
}

// Only the fields given change, in every sitting of the person; the new details are sealed like
// the old ones, so the file and its log never hold them in the clear.
TEST_F(PersonEditTest, EditChangesTheGivenFieldsSealed) {
    PersonChange change;
    change.name = QStringLiteral("林小晓");
    change.sex = QString();
    change.birthDate = QDate(2007, 6, 5);
    const std::vector<Sitting> edited = EditPerson(db, IdsOf(withNumber), change);
    ASSERT_EQ(edited.size(), 3u);
    const std::vector<Sitting> stored = Stored();
    for (const Sitting& was : withNumber) {
        const auto now = std::find_if(stored.begin(), stored.end(),
                                      [&](const Sitting& s) { return s.id == was.id; });
        ASSERT_NE(now, stored.end());
        EXPECT_EQ(now->person.name, QStringLiteral("林小晓"));
        EXPECT_EQ(now->person.sex, QString());
        EXPECT_EQ(now->person.birthDate, QDate(2007, 6, 5));
        EXPECT_EQ(now->person.number, was.person.number);
        EXPECT_EQ(now->person.group, was.person.group);
        EXPECT_EQ(now->respondent, QStringLiteral("林小晓（S20260117）"));
        ASSERT_EQ(now->personRevisions.size(), 1u);
        EXPECT_EQ(now->personRevisions[0].action, QStringLiteral("edit-person"));
        EXPECT_EQ(now->personRevisions[0].before, was.person);
    }
    // A second correction keeps both earlier versions, oldest first.
    PersonChange again;
    again.group = QStringLiteral("心理学院/2026级/2班");
    const std::vector<Sitting> twice = EditPerson(db, IdsOf(withNumber), again);
    ASSERT_EQ(twice[0].personRevisions.size(), 2u);
    EXPECT_EQ(twice[0].personRevisions[0].before.name, QStringLiteral("林晓"));
    EXPECT_EQ(twice[0].personRevisions[1].before.name, QStringLiteral("林小晓"));
    const std::vector<AuditRow> audit = AuditRows(db);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0].action, QStringLiteral("edit-person"));
    EXPECT_EQ(audit[0].ids, IdsOf(withNumber).join(u','));
    const QByteArray bytes = FileBytes(path);
    for (const QString& text :
         {QStringLiteral("林小晓"), QStringLiteral("林晓"), QStringLiteral("2007-06-05"),
          QStringLiteral("S20260117"), QStringLiteral("心理学院")}) {
        EXPECT_FALSE(bytes.contains(text.toUtf8())) << text.toStdString();
    }
}

// A sitting gone meanwhile, or an audit entry that cannot be written, leaves every sitting and
// the log as they were: the rewrite and its entry are one transaction.
TEST_F(PersonEditTest, NothingChangesWhenAnyPartFails) {
    PersonChange change;
    change.name = QStringLiteral("改错的名字");
    const std::vector<Sitting> before = Stored();

    QStringList ids = IdsOf(withNumber);
    ids << QStringLiteral("00000000-0000-0000-0000-000000000000");
    EXPECT_THROW(EditPerson(db, ids, change), RecordsError);
    EXPECT_EQ(Stored(), before);
    EXPECT_TRUE(AuditRows(db).empty());

    // The log refuses new entries, as a full disk or a damaged table would.
    Audit(db, AuditAction::ViewReport, {other});
    {
        QSqlQuery query(db.Connection());
        ASSERT_TRUE(query.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'no'); "
            "END")))
            << query.lastError().text().toStdString();
    }
    EXPECT_THROW(EditPerson(db, IdsOf(withNumber), change), RecordsError);
    EXPECT_THROW(MergePeople(db, IdsOf(withNumber), IdsOf(withoutNumber)), RecordsError);
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(AuditRows(db).size(), 1u);
}

// The people view groups from the list entries, which carry the person since they were sealed
// with it; an entry written before that (no person, but a respondent) is read whole instead.
TEST_F(PersonEditTest, PeopleComeFromTheListEntriesOlderOnesReadWhole) {
    // Sealed as a list entry from before: the same sitting, its person left out of the entry.
    Sitting older = withNumber[1];
    older.person = {};
    const SealedSitting sealed = SealSitting(db.CopyReadingKey().publicKey, older);
    {
        QSqlQuery query(db.Connection());
        query.prepare(
            QStringLiteral("UPDATE sittings SET payload_format = ?, summary = ? WHERE id = ?"));
        query.addBindValue(sealed.format);
        query.addBindValue(sealed.summary);
        query.addBindValue(older.id);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    SittingModel model(db);
    const std::vector<Sitting> sittings = SittingsForPeople(model, db);
    ASSERT_EQ(sittings.size(), 6u);
    for (const Sitting& s : sittings) {
        // Only the older entry's sitting was read whole, answers and all.
        EXPECT_EQ(s.answers.empty(), s.id != older.id) << s.id.toStdString();
    }
    const std::vector<PersonEntry> people = PeopleOf(sittings);
    std::map<QString, std::size_t> counts;
    for (const PersonEntry& p : people) {
        counts[p.key] = p.sittings.size();
    }
    const std::map<QString, std::size_t> expected{
        {QStringLiteral("编号:S20260117"), 3},
        {QStringLiteral("姓名:林晓|出生日期:2007-05-04"), 2},
        {QStringLiteral("编号:S20260999"), 1}};
    EXPECT_EQ(counts, expected);
    // What the charts need is in the entries: the category and the scores.
    const auto lin = std::find_if(people.begin(), people.end(), [](const PersonEntry& p) {
        return p.key == QStringLiteral("编号:S20260117");
    });
    ASSERT_NE(lin, people.end());
    const std::vector<Trend> trends = TrendsOf(sittings, *lin);
    ASSERT_EQ(trends.size(), 1u);
    ASSERT_EQ(trends[0].points.size(), 3u);
    EXPECT_EQ(trends[0].points[2].score, 60.0);
    for (std::size_t i : lin->sittings) {
        EXPECT_EQ(sittings[i].categoryCode, std::optional<int>(2));
    }
}

TEST(MergeChange, KeptFieldsFirstTheOthersFillGaps) {
    const Person numbered{QStringLiteral("S1"), {}, QStringLiteral("男"), {}, std::nullopt, {}};
    const Person named{{}, QStringLiteral("张三"), QStringLiteral("女"), QDate(2006, 1, 2),
                       20, QStringLiteral("一班")};
    const PersonChange change = MergeChange(numbered, named);
    EXPECT_EQ(change.number, QStringLiteral("S1"));
    EXPECT_EQ(change.name, QStringLiteral("张三"));
    EXPECT_EQ(change.sex, QStringLiteral("男"));
    EXPECT_EQ(change.birthDate, QDate(2006, 1, 2));
    // Neither the group nor an age is a person's identity: each sitting keeps its own.
    EXPECT_FALSE(change.group);
    EXPECT_FALSE(change.age);
}

}  // namespace
}  // namespace lucen::records
