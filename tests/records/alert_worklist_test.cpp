/*
 * Checks the follow-up of sittings with alerts: BuildWorklist joins sittings and status changes
 * into a list ordered by urgency, ReadWorklist gives that list from a records database, and
 * ChangeAlertStatus moves an entry one step and writes an audit entry with it. The database tests
 * insert sittings, unlock, read the list and change an entry taken from it, since the status that
 * entry shows has to match the stored one. Others compare counts of unhandled alerts reached by
 * different routes, follow the alert flag from a clear column into the sealed parts, and read a
 * seat name from a settings file.
 */
#include <lucen/records/alert_worklist.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/new_sitting.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/sitting_row.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstring>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

SecretBytes Text(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// Returns the database file followed by SQLite's write-ahead log, because recent writes can sit in
// the log before they reach the main file. A log that is not there adds nothing.
QByteArray FileAndLog(const QString& path) {
    QByteArray bytes;
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    return bytes;
}

// Sets hasAlert from the texts, so the flag and the texts cannot disagree. The levels are taken as
// given and may be fewer than the texts, as in sittings stored without any.
Sitting WithAlerts(Sitting s, QStringList texts, QStringList levels) {
    s.alerts = std::move(texts);
    s.alertLevels = std::move(levels);
    s.hasAlert = !s.alerts.isEmpty();
    return s;
}

std::vector<QString> Ids(const std::vector<WorklistEntry>& list) {
    std::vector<QString> ids;
    for (const WorklistEntry& e : list) {
        ids.push_back(e.sitting.id);
    }
    return ids;
}

// Three sittings count as 红 and go newest first: one day old, three days old, nine days old. 橙
// follows at two days old, then 黄, although it is the newest with an alert. The one without alerts
// is left out, although it is the newest of all.
TEST(WorklistOrderTest, MostUrgentFirstNewestFirstWithinALevelWithoutAlertsLeftOut) {
    const Sitting yellowNew = WithAlerts(MakeSitting(QStringLiteral("甲"), 1, "PHQ-9", kNoon),
                                         {QStringLiteral("y")}, {QStringLiteral("黄")});
    const Sitting redOld =
        WithAlerts(MakeSitting(QStringLiteral("乙"), 1, "PHQ-9", kNoon.addDays(-3)),
                   {QStringLiteral("r")}, {});  // stored before levels: 红
    // The most urgent of a sitting's levels decides, here 红, though 黄 is named first.
    const Sitting redNew = WithAlerts(
        MakeSitting(QStringLiteral("丙"), 1, "PHQ-9", kNoon.addDays(-1)),
        {QStringLiteral("y"), QStringLiteral("r")}, {QStringLiteral("黄"), QStringLiteral("红")});
    const Sitting orange =
        WithAlerts(MakeSitting(QStringLiteral("丁"), 1, "PHQ-9", kNoon.addDays(-2)),
                   {QStringLiteral("o")}, {QStringLiteral("橙")});
    const Sitting none = MakeSitting(QStringLiteral("戊"), 1, "PHQ-9", kNoon.addDays(1));
    Sitting flagOnly = MakeSitting(QStringLiteral("己"), 1, "PHQ-9", kNoon.addDays(-9));
    flagOnly.hasAlert = true;  // an older sitting's clear flag without its texts

    const std::vector<StatusChange> changes{
        {"c1", redOld.id, AlertStatus::Contacted, "n", "u", "h", kNoon},
        {"c2", redOld.id, AlertStatus::Closed, "n", "u", "h", kNoon.addSecs(60)},
        {"c3", orange.id, AlertStatus::Contacted, "n", "u", "h", kNoon},
        {"gone", QStringLiteral("deleted-sitting"), AlertStatus::Contacted, "", "u", "h", kNoon}};
    // Given in an order that is none of the expected ones, changes too.
    const std::vector<WorklistEntry> list = BuildWorklist(
        {orange, none, yellowNew, flagOnly, redOld, redNew}, {changes[1], changes[2], changes[0]});

    EXPECT_EQ(Ids(list),
              (std::vector<QString>{redNew.id, redOld.id, flagOnly.id, orange.id, yellowNew.id}));
    const std::vector<QString> levels{"红", "红", "红", "橙", "黄"};
    const std::vector<AlertStatus> statuses{AlertStatus::New, AlertStatus::Closed, AlertStatus::New,
                                            AlertStatus::Contacted, AlertStatus::New};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].level, levels[i]) << i;
        EXPECT_EQ(list[i].status, statuses[i]) << i;
    }
    // Closed was passed in before Contacted, so the history has to be put in order by time and not
    // by position.
    ASSERT_EQ(list[1].history.size(), 2u);
    EXPECT_EQ(list[1].history[0].id, QStringLiteral("c1"));  // oldest first
    // Unhandled means still New: redNew, flagOnly and yellowNew. Contacted and Closed no longer
    // count.
    EXPECT_EQ(UnhandledAlertCount(list), 3);
}

// An alert goes from New to Contacted and from there to Referred or Closed, which are both ends.
// The name of a status must also read back to that status.
TEST(WorklistOrderTest, StatusesMoveOnlyForward) {
    const struct {
        AlertStatus from;
        std::vector<AlertStatus> next;
    } cases[] = {
        {AlertStatus::New, {AlertStatus::Contacted}},
        {AlertStatus::Contacted, {AlertStatus::Referred, AlertStatus::Closed}},
        {AlertStatus::Referred, {}},
        {AlertStatus::Closed, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextStatuses(c.from), c.next) << AlertStatusName(c.from).toStdString();
        EXPECT_EQ(AlertStatusFromName(AlertStatusName(c.from)), c.from);
    }
    EXPECT_EQ(AlertStatusFromName(QStringLiteral("closed")), std::nullopt);
}

// Holds a path in a fresh directory and opens nothing itself, so a test can close and reopen the
// same file.
class WorklistDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("records.db"));
    }
    QTemporaryDir dir;
    QString path;
    const AuditActor actor{QStringLiteral("counsellor"), QStringLiteral("station-1")};
};

TEST_F(WorklistDatabaseTest, StatusChangesAreSealedAuditedByTheirOwnIdAndSurviveAReopen) {
    const Sitting red = WithAlerts(MakeSitting(QStringLiteral("张三"), 1, "PHQ-9", kNoon),
                                   {QStringLiteral("第9题")}, {QStringLiteral("红")});
    const Sitting plain = MakeSitting(QStringLiteral("李四"), 1, "PHQ-9", kNoon.addSecs(60));
    const QString note = QStringLiteral("电话联系了班主任 zq-note-7731");
    QString changeId;
    {
        RecordsDatabase db(path);
        db.Open(true);
        // Inserting works before Unlock: sealing takes the public key, while reading needs the
        // records unlocked.
        db.InsertAll({red, plain});
        db.Unlock(nullptr);
        std::vector<WorklistEntry> list = ReadWorklist(db);
        ASSERT_EQ(Ids(list), std::vector<QString>{red.id});
        EXPECT_EQ(list[0].status, AlertStatus::New);

        // Only the next step is taken; a step skipped or backwards is refused and writes nothing.
        EXPECT_THROW(ChangeAlertStatus(db, list[0], AlertStatus::Closed, note, actor),
                     RecordsError);
        const StatusChange made =
            ChangeAlertStatus(db, list[0], AlertStatus::Contacted, note, actor);
        // list[0] keeps the status New from when it was read. Contacted would be a valid step from
        // there, so the refusal below has to come from comparing with the stored status.
        changeId = made.id;
        // What the window showed is stale now: a second station's change is refused.
        EXPECT_THROW(ChangeAlertStatus(db, list[0], AlertStatus::Contacted, note, actor),
                     RecordsError);
        EXPECT_EQ(ReadStatusChanges(db).size(), 1u);
        const AuditCheck check = CheckAudit(db);
        EXPECT_TRUE(check.intact);
        EXPECT_EQ(check.entries, 1);
        QSqlQuery q(db.Connection());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT action, sitting_ids FROM audit_log")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("status-change"));
        // The column holds the change's own id here, not the sitting's.
        EXPECT_EQ(q.value(1).toString(), changeId);
    }
    {
        // A new object on the same file, after the first was destroyed: what is read now was kept
        // on disk.
        RecordsDatabase db(path);
        db.Open(false);
        db.Unlock(nullptr);
        const std::vector<WorklistEntry> list = ReadWorklist(db);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].status, AlertStatus::Contacted);
        ASSERT_EQ(list[0].history.size(), 1u);
        const StatusChange& kept = list[0].history[0];
        EXPECT_EQ(kept.id, changeId);
        EXPECT_EQ(kept.note, note);
        EXPECT_EQ(kept.user, actor.user);
        EXPECT_EQ(kept.host, actor.host);
        EXPECT_TRUE(kept.changedUtc.isValid());
        EXPECT_EQ(NextStatuses(list[0].status).size(), 2u);
        // A change whose audit entry cannot be written is not made either.
        QSqlQuery block(db.Connection());
        // The trigger aborts each insert into audit_log, so the audit write fails while the status
        // write by itself could succeed.
        ASSERT_TRUE(block.exec(QStringLiteral(
            "CREATE TRIGGER refuse_entries BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, "
            "'refused'); END")));
        EXPECT_THROW(ChangeAlertStatus(db, list[0], AlertStatus::Referred, QString(), actor),
                     RecordsError);
        // Still one change: the new status did not outlive its failed audit entry.
        EXPECT_EQ(ReadStatusChanges(db).size(), 1u);
        ASSERT_TRUE(block.exec(QStringLiteral("DROP TRIGGER refuse_entries")));
        // The same entry and step work once the trigger is gone; list is still current, as the
        // refused attempt changed nothing.
        ChangeAlertStatus(db, list[0], AlertStatus::Referred, QString(), actor);
        EXPECT_EQ(ReadWorklist(db)[0].status, AlertStatus::Referred);
        EXPECT_EQ(CheckAudit(db).entries, 2);
    }
    // Both database objects are gone by now, and neither the file nor the log may show the note or
    // the statuses.
    const QByteArray raw = FileAndLog(path);
    EXPECT_FALSE(raw.contains("zq-note-7731"));
    EXPECT_FALSE(raw.contains(note.toUtf8()));
    for (const char* status : {"已联系", "已转介"}) {
        EXPECT_FALSE(raw.contains(QByteArray(status))) << status;
    }
}

TEST_F(WorklistDatabaseTest, ANewPasswordSealsTheStatusesAgainAndLockedRecordsRefuse) {
    const Sitting red = WithAlerts(MakeSitting(QStringLiteral("王五"), 1, "PHQ-9", kNoon),
                                   {QStringLiteral("第9题")}, {QStringLiteral("红")});
    RecordsDatabase db(path);
    db.Open(true);
    db.Insert(red);
    db.Unlock(nullptr);
    ChangeAlertStatus(db, ReadWorklist(db)[0], AlertStatus::Contacted, QStringLiteral("a"), actor);
    // A sitting deleted takes its follow-up with it; the others' stay.
    const Sitting other = WithAlerts(MakeSitting(QStringLiteral("赵六"), 1, "PHQ-9", kNoon),
                                     {QStringLiteral("第9题")}, {QStringLiteral("红")});
    db.Insert(other);
    // Both sittings have the same time and level, so the entry is found by its id and not by its
    // place in the list.
    for (const WorklistEntry& e : ReadWorklist(db)) {
        if (e.sitting.id == other.id) {
            ChangeAlertStatus(db, e, AlertStatus::Contacted, QStringLiteral("b"), actor);
        }
    }
    ASSERT_EQ(ReadStatusChanges(db).size(), 2u);
    ASSERT_EQ(db.Remove({other.id}), 1);
    ASSERT_EQ(ReadStatusChanges(db).size(), 1u);
    EXPECT_EQ(ReadStatusChanges(db)[0].sittingId, red.id);
    const ReadingKey before = db.CopyReadingKey();
    // A new password brings a new reading key, so the status changes sealed under the old one have
    // to be sealed again in the same step or could no longer be read.
    ASSERT_TRUE(db.SetPassword(Text("correct horse battery")));
    EXPECT_NE(db.CopyReadingKey().publicKey, before.publicKey);
    db.Lock();
    // Locked records throw; an empty list would look like no follow-up at all.
    EXPECT_THROW(ReadStatusChanges(db), RecordsError);
    const SecretBytes password = Text("correct horse battery");
    db.Unlock(&password);
    // One change read back and none unreadable shows that the reseal reached it.
    int unreadable = 0;
    const std::vector<StatusChange> changes = ReadStatusChanges(db, &unreadable);
    EXPECT_EQ(unreadable, 0);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].note, QStringLiteral("a"));
    EXPECT_EQ(changes[0].sittingId, red.id);
}

// Two changes of one sitting at the same time: the later stored one stands, for the count from
// ids as for the worklist; a change for a sitting without an alert counts for nothing.
TEST(WorklistOrderTest, TheCountFromIdsTakesEachAlertsLatestChangeAsTheWorklistDoes) {
    const Sitting a = WithAlerts(MakeSitting(QStringLiteral("甲"), 1, "PHQ-9", kNoon),
                                 {QStringLiteral("r")}, {QStringLiteral("红")});
    const Sitting b = WithAlerts(MakeSitting(QStringLiteral("乙"), 1, "PHQ-9", kNoon),
                                 {QStringLiteral("r")}, {QStringLiteral("红")});
    const Sitting c = WithAlerts(MakeSitting(QStringLiteral("丙"), 1, "PHQ-9", kNoon),
                                 {QStringLiteral("y")}, {QStringLiteral("黄")});
    // There are three alerts, so the count is 3 less those whose standing status is past New. In
    // "newer first" the Contacted of a is a minute later than its New and wins although stored
    // first: 3 - 1 = 2. In the ties time cannot decide, so New stored last leaves b unhandled,
    // giving 3, and Closed stored last takes it off, giving 2.
    const struct {
        const char* what;
        std::vector<StatusChange> changes;
        int unhandled;
    } cases[] = {
        {"none", {}, 3},
        {"one contacted", {{"1", a.id, AlertStatus::Contacted, "", "u", "h", kNoon}}, 2},
        // Stored out of time order: the latest by time stands, not the last stored.
        {"newer first",
         {{"2", a.id, AlertStatus::Contacted, "", "u", "h", kNoon.addSecs(60)},
          {"1", a.id, AlertStatus::New, "", "u", "h", kNoon}},
         2},
        {"a tie, New stored last",
         {{"1", b.id, AlertStatus::Contacted, "", "u", "h", kNoon},
          {"2", b.id, AlertStatus::New, "", "u", "h", kNoon}},
         3},
        {"a tie, Closed stored last",
         {{"1", b.id, AlertStatus::New, "", "u", "h", kNoon},
          {"2", b.id, AlertStatus::Closed, "", "u", "h", kNoon}},
         2},
        {"every one handled, and a deleted sitting's",
         {{"1", a.id, AlertStatus::Contacted, "", "u", "h", kNoon},
          {"2", b.id, AlertStatus::Referred, "", "u", "h", kNoon},
          {"3", c.id, AlertStatus::Closed, "", "u", "h", kNoon},
          {"4", QStringLiteral("gone"), AlertStatus::New, "", "u", "h", kNoon}},
         0},
    };
    for (const auto& c2 : cases) {
        const std::vector<WorklistEntry> list = BuildWorklist({a, b, c}, c2.changes);
        EXPECT_EQ(UnhandledAlertCount(list), c2.unhandled) << c2.what;
        // The same changes go through both overloads, with the ids in another order than the
        // sittings, so neither may depend on that order.
        EXPECT_EQ(UnhandledAlertCount(std::vector<QString>{c.id, a.id, b.id}, c2.changes),
                  c2.unhandled)
            << c2.what;
    }
}

// The list's model counts from the summaries it opened: with and without time and scale terms,
// above and below the rows it opens at once, the same as the worklist read on its own.
TEST_F(WorklistDatabaseTest, TheListsAlertsCountAsTheWorklistWhateverItsFilter) {
    for (const int count : {SittingModel::kFirstRows + 70, 40}) {
        SCOPED_TRACE(count);
        // Clears the file of the round before, whose model and database were destroyed at the end
        // of the loop body.
        QFile::remove(path);
        RecordsDatabase db(path);
        db.Open(true);
        std::vector<Sitting> sittings;
        int alerted = 0;
        for (int i = 0; i < count; ++i) {
            Sitting s = MakeSitting(QStringLiteral("人%1").arg(i), 1 + i % 2,
                                    i % 2 == 0 ? "PHQ-9" : "GAD-7", kNoon.addSecs(-60 * i), 1);
            // Every seventh sitting has an alert: of 40 these are i = 3, 10, 17, 24, 31 and 38,
            // six in all and on both scales, with 3 and 24 红 and the rest 黄. Two are contacted
            // below, which leaves 6 - 2 = 4.
            if (i % 7 == 3) {
                s = WithAlerts(s, {QStringLiteral("第9题")},
                               {i % 3 == 0 ? QStringLiteral("红") : QStringLiteral("黄")});
                ++alerted;
            }
            sittings.push_back(std::move(s));
        }
        db.InsertAll(sittings);
        db.Unlock(nullptr);
        const std::vector<WorklistEntry> worklist = ReadWorklist(db);
        ASSERT_EQ(static_cast<int>(worklist.size()), alerted);
        ChangeAlertStatus(db, worklist[0], AlertStatus::Contacted, QString(), actor);
        ChangeAlertStatus(db, worklist[1], AlertStatus::Contacted, QString(), actor);
        const int unhandled = alerted - 2;
        ASSERT_EQ(UnhandledAlertCount(ReadWorklist(db)), unhandled);

        SittingFilter scale;
        scale.scaleId = 2;
        SittingFilter lastHour;
        // Takes in all 40 of the small round, the oldest being 39 minutes back; in the large round
        // the last sittings are over an hour old and fall outside.
        lastHour.fromUtc = kNoon.addSecs(-3600);
        SittingFilter respondentAndAlerts;
        respondentAndAlerts.respondentContains = QStringLiteral("人1");
        respondentAndAlerts.onlyAlerts = true;
        SittingFilter nothingMatches;
        // No sitting has scale 99: the list is empty, but the count must not be.
        nothingMatches.scaleId = 99;
        const struct {
            const char* what;
            SittingFilter filter;
        } filters[] = {{"none", {}},
                       {"scale", scale},
                       {"time", lastHour},
                       {"respondent and alerts", respondentAndAlerts},
                       {"no row", nothingMatches}};
        // One model takes the filters in turn, so a count that depended on the rows shown would
        // change from one to the next.
        SittingModel model(db);
        for (const auto& f : filters) {
            model.SetFilter(f.filter);
            model.WaitUntilLoaded();
            ASSERT_TRUE(model.AlertsKnown()) << f.what;
            EXPECT_EQ(UnhandledAlertCount(model.AlertedIds(), ReadStatusChanges(db)), unhandled)
                << f.what;
            EXPECT_EQ(model.AlertedIds().size(), static_cast<std::size_t>(alerted)) << f.what;
        }
        // A reload starts the count over; once loaded again it has a sitting added meanwhile.
        db.Insert(WithAlerts(MakeSitting(QStringLiteral("新"), 1, "PHQ-9", kNoon.addDays(-30)),
                             {QStringLiteral("第9题")}, {QStringLiteral("红")}));
        model.SetFilter(scale);  // the new one is of the other scale
        model.WaitUntilLoaded();
        model.Reload();
        model.WaitUntilLoaded();
        ASSERT_TRUE(model.AlertsKnown());
        EXPECT_EQ(UnhandledAlertCount(model.AlertedIds(), ReadStatusChanges(db)), unhandled + 1);
        EXPECT_EQ(UnhandledAlertCount(ReadWorklist(db)), unhandled + 1);
    }
}

// Reads the column by SQL, past the reading code, which also takes the flag from the sealed parts.
int ClearFlag(RecordsDatabase& db, const QString& id) {
    QSqlQuery q(db.Connection());
    q.prepare(QStringLiteral("SELECT has_alert FROM sittings WHERE id = ?"));
    q.addBindValue(id);
    EXPECT_TRUE(q.exec());
    EXPECT_TRUE(q.next());
    return q.value(0).toInt();
}

// A part as the previous version wrote it: "v": 1, no flag, no levels.
QByteArray AsVersionOne(const QByteArray& json) {
    QJsonObject o = QJsonDocument::fromJson(json).object();
    o.insert(QStringLiteral("v"), 1);
    o.remove(QStringLiteral("alert"));
    o.remove(QStringLiteral("alertLevels"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Seals the text as it stands, so a test can store a part the current writer would not produce.
// The context has to be the one for that part of that sitting, as SummaryContext and
// PayloadContext give it.
QByteArray Sealed(BatchSealer& batch, const QByteArray& text, const std::string& context,
                  std::size_t bucket) {
    const std::vector<unsigned char> bytes =
        batch.Seal(std::string_view(text.constData(), text.size()), context, bucket);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

TEST_F(WorklistDatabaseTest, TheAlertFlagIsSealedOlderSittingsKeepTheirsUntilTheNextPassword) {
    const Sitting alerted = WithAlerts(MakeSitting(QStringLiteral("甲"), 1, "PHQ-9", kNoon),
                                       {QStringLiteral("第9题")}, {QStringLiteral("红")});
    Sitting quiet = MakeSitting(QStringLiteral("乙"), 1, "PHQ-9", kNoon.addSecs(60));
    RecordsDatabase db(path);
    db.Open(true);
    db.InsertAll({alerted, quiet});
    db.Unlock(nullptr);

    // New sittings: the clear columns of one with and one without an alert are alike, and so
    // are the sizes of their sealed parts.
    QSqlQuery q(db.Connection());
    // Ordered by finishing time: alerted first, quiet a minute later. The lengths are compared
    // too, since a longer sealed part would give an alert away.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT s.has_alert, s.payload_format, length(s.summary), length(p.payload) FROM "
        "sittings AS s JOIN sitting_payloads AS p ON p.id = s.id ORDER BY s.finished_utc")));
    std::vector<QVariantList> clear;
    while (q.next()) {
        clear.push_back({q.value(0), q.value(1), q.value(2), q.value(3)});
    }
    ASSERT_EQ(clear.size(), 2u);
    EXPECT_EQ(clear[0], clear[1]);
    EXPECT_EQ(clear[0][0].toInt(), 0);
    // The flag and levels are in the sealed summary: the list, its filter and count see them.
    SittingFilter onlyAlerts;
    onlyAlerts.onlyAlerts = true;
    std::vector<Sitting> listed = db.Page(onlyAlerts, {}, 0, -1, false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, alerted.id);
    EXPECT_TRUE(listed[0].hasAlert);
    EXPECT_EQ(listed[0].alertLevels, QStringList{QStringLiteral("红")});
    EXPECT_EQ(db.Count(onlyAlerts), 1);
    EXPECT_EQ(db.Find(alerted.id)->alertLevels, QStringList{QStringLiteral("红")});
    EXPECT_FALSE(db.Find(quiet.id)->hasAlert);

    // A sitting of the previous version: its flag in the clear, its parts without one.
    Sitting old = WithAlerts(MakeSitting(QStringLiteral("丙"), 2, "GAD-7", kNoon.addDays(-5)),
                             {QStringLiteral("旧警示")}, {});
    const PublicKey key = db.CopyReadingKey().publicKey;
    // Starts from a row in the present form, then replaces the flag and both sealed parts with the
    // older form.
    SealedSitting row = SealSitting(key, old);
    BatchSealer batch(key, 1);
    batch.NextSitting();
    row.hasAlert = true;
    row.summary =
        Sealed(batch, AsVersionOne(ListPayload(old)), SummaryContext(old.id), kSummaryBucket);
    row.payload =
        Sealed(batch, AsVersionOne(PersonalPayload(old)), PayloadContext(old.id), kPayloadBucket);
    // The row goes in already sealed; Insert would seal the sitting anew in the present form.
    db.InsertSealed({row}, key);
    EXPECT_EQ(ClearFlag(db, old.id), 1);
    // One alert comes from a sealed summary, the other from the clear column.
    EXPECT_EQ(db.Count(onlyAlerts), 2);
    const std::optional<Sitting> oldRead = db.Find(old.id);
    ASSERT_TRUE(oldRead);
    EXPECT_TRUE(oldRead->hasAlert);
    EXPECT_EQ(oldRead->alerts, old.alerts);
    EXPECT_EQ(oldRead->alertLevels, QStringList{});
    // Reading adds no level; it is the worklist that treats an alert without one as 红. Both
    // entries are 红 and this one is five days older, so it stands last.
    EXPECT_EQ(ReadWorklist(db).back().level, QStringLiteral("红"));

    // The reseal of a new password takes the flag into the sealed parts.
    ASSERT_TRUE(db.SetPassword(Text("correct horse battery")));
    EXPECT_EQ(ClearFlag(db, old.id), 0);
    // Still 2 with the clear flag at 0, so the older sitting's alert is now found in its sealed
    // summary.
    EXPECT_EQ(db.Count(onlyAlerts), 2);
    EXPECT_TRUE(db.Find(old.id)->hasAlert);
    EXPECT_FALSE(db.Find(quiet.id)->hasAlert);
}

}  // namespace
}  // namespace lucen::records

namespace lucen::records {
namespace {

// SeatName takes the number from the [seat] section as text, so 07 keeps its zero and words are
// allowed. A blank value, a missing section and a missing file all fall back to the machine's host
// name.
TEST(SeatNameTest, TheSettingsNumberStandsInForTheHostName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray ini;  // none: no settings file
        QString seat;
    } cases[] = {
        {"no settings file", QByteArray(), QSysInfo::machineHostName()},
        {"a number", "[content]\nkey=x\n[seat]\nnumber=07\n", QStringLiteral("07")},
        {"a number in words", "[seat]\nnumber=\"A 区 12\"\n", QStringLiteral("A 区 12")},
        {"a blank number", "[seat]\nnumber=  \n", QSysInfo::machineHostName()},
        {"no seat section", "[server]\nhost=db\n", QSysInfo::machineHostName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ini"));
        // A null array means that no file is written, which an empty one would not.
        if (!c.ini.isNull()) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // out closes at the end of this block, which flushes the text before SeatName reads
            // the file.
            out.write(c.ini);
        }
        EXPECT_EQ(SeatName(file), c.seat);
    }
}

}  // namespace
}  // namespace lucen::records
