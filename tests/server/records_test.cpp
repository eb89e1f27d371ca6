/*
 * Checks the counsellor's reading of sittings that seats have sealed and delivered to a PostgreSQL
 * server. Sittings travel one way: a seat login fetches the server's public key, seals to it and
 * delivers; a counsellor login opens the same tables through RecordsDatabase and must unlock the
 * wrapped secret key before it can read them. The tests hold the server against a local records
 * file, follow the key through password changes and recovery, rewrite people's details, try logins
 * and databases that must be refused, and page a model through a background load. The fixture
 * empties the sittings and the key before each test, so a test starts from one fresh key under the
 * setup password.
 */
#include "server_fixture.h"

#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/people.h>
#include <lucen/records/person_edit.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_model.h>
#include <lucen/seat/server_records.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "sittings.h"

namespace lucen::testing {
namespace {

using records::RecordsDatabase;
using records::RecordsSource;
using records::SecretBytes;
using records::Sitting;
using records::SittingFilter;
using records::SittingSort;
using records::SortColumn;
using ::testing::HasSubstr;

// A fixed UTC instant; the tests place sittings at offsets from it, so their order by time does
// not depend on the clock.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// The length comes from strlen, so the terminating NUL is not part of the secret.
SecretBytes Secret(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// Keeps the order of the list, so comparing two results checks the sorting as well as the
// selection.
std::vector<QString> Ids(const std::vector<Sitting>& list) {
    std::vector<QString> ids;
    for (const Sitting& s : list) {
        ids.push_back(s.id);
    }
    return ids;
}

// The server's sittings read by the counsellor's login, after seats delivered them sealed to
// the key pair server-setup made.
class ServerRecords : public ServerSuite {
protected:
    // The base SetUp may skip or fail, and that ends only its own body. Without the early return
    // this one would go on to use a cluster that may not be there.
    void SetUp() override {
        ServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // With the key row gone EnsureServerKey has to make a new one, and the password passed to
        // it below is what the tests first unlock with. The audit log is not among the tables
        // emptied here, so a check on it should pick out its own actions.
        Cluster().Psql(QStringLiteral("DELETE FROM lucen.sittings; DELETE FROM lucen.record_key"),
                       QStringLiteral("lucen"));
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        ASSERT_TRUE(seat::EnsureServerKey(db, Secret("setup password")));
    }

    // What a seat does: seal to the public key it may read, deliver in one transaction.
    static void Deliver(const std::vector<Sitting>& sittings) {
        // The variable named seat does not hide the namespace: a name in front of :: is looked up
        // only among namespaces and types, so seat::LoadServerPublicKey still resolves.
        auto seat = ConnectAs(QStringLiteral("seat1"));
        QSqlDatabase db = seat->Connection();
        // Read from the server on each call instead of being kept, so a delivery after a password
        // change uses whatever key the server holds by then.
        const records::PublicKey key = seat::LoadServerPublicKey(db);
        std::vector<records::SealedSitting> sealed;
        for (const Sitting& s : sittings) {
            sealed.push_back(records::SealSitting(key, s));
        }
        seat::DeliverSittings(db, sealed);
    }

    // Each call makes a separate RecordsDatabase, opened but still locked. Label and KeyProtection
    // answer in that state; reading sittings needs Unlock first. Calling it again is how a test
    // proves that something reached the server and not just the memory of one object.
    static std::unique_ptr<RecordsDatabase> Counsellor() {
        auto db = std::make_unique<RecordsDatabase>(
            seat::ServerRecords(SettingsFor(QStringLiteral("counsellor1")), QString()));
        db->Open(false);
        return db;
    }

    // Asks the database directly, past RecordsDatabase. Several columns come back joined by '|',
    // and the trim takes off the line end so that the result compares as a plain string.
    static QString ServerValue(const QString& sql) {
        return Cluster().Psql(sql, QStringLiteral("lucen")).trimmed();
    }
};

// The same seven sittings go sealed to the server and into a local file, and each query is then
// put to both. The names carry upper and lower case, an empty string, quotes, a backslash and the
// LIKE wildcards, where two search implementations would most easily part ways.
TEST_F(ServerRecords, CounsellorReadsDeliveredSittingsAsALocalFileShowsThem) {
    Sitting a = MakeSitting(QStringLiteral("Zhang San"), 1, QStringLiteral("甲"), kNoon, 40);
    // An unanswered question: no value and no caption, which has to come back as absent, not as
    // zero.
    a.answers[2].value.reset();
    a.answers[2].caption.clear();
    a.fingerprint.clear();  // kept without one when the content could not be read
    Sitting b = MakeSitting(QStringLiteral("zhang_si"), 2, QStringLiteral("乙"), kNoon.addDays(1));
    b.score = 30;
    b.hasAlert = true;
    b.alerts = {QStringLiteral("第9题：请关注自伤风险")};
    const Sitting c =
        MakeSitting(QStringLiteral("100%李"), 1, QStringLiteral("甲"), kNoon.addDays(2));
    const Sitting anonymous = MakeSitting(QString(), 2, QStringLiteral("乙"), kNoon.addDays(3));
    const Sitting quoted =
        MakeSitting(QStringLiteral("他说\"你好\"\\"), 3, QStringLiteral("丙"), kNoon.addDays(-1));
    // Same time and scale: only the id tells their order apart.
    const Sitting twinA = MakeSitting(QStringLiteral("双A"), 3, QStringLiteral("丙"), kNoon);
    const Sitting twinB = MakeSitting(QStringLiteral("双B"), 3, QStringLiteral("丙"), kNoon);
    const std::vector<Sitting> all{a, b, c, anonymous, quoted, twinA, twinB};
    Deliver(all);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordsDatabase local(dir.filePath(QStringLiteral("records.db")));
    // A new file without a password, so a null password unlocks it. The server's key is wrapped
    // from the start and refuses null.
    local.Open(true);
    local.Unlock(nullptr);
    local.InsertAll(all);

    auto server = Counsellor();
    EXPECT_THAT(server->Label().toStdString(), HasSubstr("counsellor1@"));
    // server-setup wraps the key it makes: it is never on the server unprotected.
    EXPECT_EQ(server->KeyProtection(), RecordsDatabase::Protection::Password);
    const SecretBytes setup = Secret("setup password");
    server->Unlock(&setup);

    // Whole, as the seat made them.
    for (const Sitting& s : all) {
        // Find returns an optional. An empty one is unequal to any sitting, so a missing row fails
        // here just as a changed field does.
        EXPECT_EQ(server->Find(s.id), s) << s.respondent.toStdString();
    }
    EXPECT_FALSE(server->Find(QStringLiteral("no such id")).has_value());

    // The search texts must be taken literally and without regard to case. As a LIKE pattern "g_s"
    // would also match "Zhang San", since '_' stands for any character, the space included. The
    // date range runs exactly from b's time to the anonymous sitting's, so both sides must treat
    // the two bounds alike.
    const SittingFilter filters[] = {
        {},
        {.respondentContains = QStringLiteral("\"你好\"\\")},
        {.respondentContains = QStringLiteral("ZHANG")},
        {.respondentContains = QStringLiteral("g_s")},
        {.respondentContains = QStringLiteral("0%李")},
        {.scaleId = 1},
        {.fromUtc = kNoon.addDays(1), .toUtc = kNoon.addDays(3)},
        {.onlyAlerts = true},
        {.respondentContains = QStringLiteral("zhang"), .scaleId = 2},
    };
    // Nine filters, six columns and two directions make 108 combinations; the trace names the one
    // that failed.
    for (const SittingFilter& filter : filters) {
        for (const SortColumn column : {SortColumn::Time, SortColumn::Respondent, SortColumn::Scale,
                                        SortColumn::Score, SortColumn::Band, SortColumn::Alert}) {
            for (const bool descending : {true, false}) {
                const SittingSort sort{column, descending};
                SCOPED_TRACE(::testing::Message()
                             << "respondent '" << filter.respondentContains.toStdString()
                             << "', column " << static_cast<int>(column) << ", descending "
                             << descending);
                // The start values differ, so if neither Page call wrote its total the comparison
                // would still fail.
                int serverTotal = -1;
                int localTotal = -2;
                const auto listed = server->Page(filter, sort, 0, -1, false, &serverTotal);
                EXPECT_EQ(Ids(listed), Ids(local.Page(filter, sort, 0, -1, false, &localTotal)));
                EXPECT_EQ(serverTotal, localTotal);
                // A window of two rows from the second on. Rows with equal sort values, such as
                // the twins, need the same tie-break on both sides, or the cut would fall
                // differently.
                EXPECT_EQ(Ids(server->Page(filter, sort, 1, 2)),
                          Ids(local.Page(filter, sort, 1, 2)));
            }
        }
        EXPECT_EQ(server->Count(filter), local.Count(filter));
    }
    // The table above compares like with like; these pin what both show.
    EXPECT_EQ(Ids(server->Page({.onlyAlerts = true}, {}, 0, -1)), std::vector<QString>{b.id});
    EXPECT_EQ(server->Count({.scaleId = 1}), 2);
    EXPECT_EQ(server->Scales(), local.Scales());
    ASSERT_EQ(server->Scales().size(), 3u);

    // The result counts rows really deleted: three ids are given, one is unknown, so 2, which
    // leaves 5 of the 7.
    EXPECT_EQ(server->Remove({a.id, c.id, QStringLiteral("gone already")}), 2);
    EXPECT_EQ(ServerValue(QStringLiteral("SELECT count(*) FROM lucen.sittings")),
              QStringLiteral("5"));
    EXPECT_FALSE(server->Find(a.id).has_value());
    // The sitting was removed just above, so the refusal cannot come from a duplicate id: the
    // counsellor's side does not insert sittings on the server.
    EXPECT_THROW(server->Insert(a), records::RecordsError);
}

// The key goes from the setup password to the first and, by the recovery key, to the third. Each
// stage opens a new connection, so what it meets is the state stored on the server.
TEST_F(ServerRecords, APasswordOnTheServersKeyOpensThemAndTheRecoveryKeySetsANewOne) {
    const Sitting before = MakeSitting(QStringLiteral("甄秘密"), 4, QStringLiteral("丁"), kNoon);
    Deliver({before});
    std::string recovery;
    {
        auto db = Counsellor();
        const SecretBytes setup = Secret("setup password");
        db->Unlock(&setup);
        db->SetPassword(Secret("first password"));
        recovery = db->RecoveryKey();
        EXPECT_EQ(db->KeyProtection(), RecordsDatabase::Protection::Password);
    }
    // The secret key is on the server only wrapped: a secretbox, not the bare 32 bytes.
    EXPECT_EQ(ServerValue(QStringLiteral(
                  "SELECT protected, length(wrapped), length(salt) FROM lucen.record_key")),
              QStringLiteral("1|48|16"));
    // Seats go on sealing to the same public key.
    const Sitting after =
        MakeSitting(QStringLiteral("甄秘密"), 4, QStringLiteral("丁"), kNoon.addDays(1));
    Deliver({after});

    {
        auto db = Counsellor();
        EXPECT_EQ(db->KeyProtection(), RecordsDatabase::Protection::Password);
        // No password at all counts as a wrong one. Failed attempts leave the object locked but
        // usable: the right password opens it further down.
        EXPECT_THROW(db->Unlock(nullptr), records::WrongPasswordError);
        const SecretBytes wrong = Secret("second password");
        EXPECT_THROW(db->Unlock(&wrong), records::WrongPasswordError);
        EXPECT_FALSE(db->Unlocked());
        EXPECT_THROW(db->Page({}, {}, 0, -1), records::RecordsError);
        const SecretBytes right = Secret("first password");
        db->Unlock(&right);
        // The default order is newest first. Both sittings open, though one was sealed before the
        // password change and one after.
        EXPECT_EQ(db->Page({}, {}, 0, -1), (std::vector<Sitting>{after, before}));
    }
    {
        auto db = Counsellor();
        // A malformed recovery key is a SealError, not a wrong password, and it must leave the
        // real key working for the next call.
        EXPECT_THROW(db->UnlockWithRecoveryKey("AAAA-AAAA", Secret("third password")),
                     records::SealError);
        db->UnlockWithRecoveryKey(recovery, Secret("third password"));
        // No Unlock was called: recovery both sets the password and opens the records.
        EXPECT_EQ(db->Find(after.id), after);
    }
    auto db = Counsellor();
    const SecretBytes old = Secret("first password");
    EXPECT_THROW(db->Unlock(&old), records::WrongPasswordError);
    const SecretBytes fresh = Secret("third password");
    db->Unlock(&fresh);
    EXPECT_EQ(db->Count({}), 2);
}

// A person's details corrected and two people merged on the server: the sealed parts are sealed
// again by the counsellor's login, the audit entry in the same transaction; the rows keep who
// delivered them and when, and the people view finds one person.
TEST_F(ServerRecords, CorrectingAndMergingPeopleRewritesTheSealedPartsOnly) {
    // The two records complete each other: this one has the number and no birth date, the other a
    // birth date and no number. The merge has to draw on both, while the differing groups stay
    // with their own sittings.
    Sitting numbered = MakeSitting(QStringLiteral("林晓（S1）"), 1, QStringLiteral("甲"), kNoon);
    numbered.person = {QStringLiteral("S1"), QStringLiteral("林晓"), QStringLiteral("女"), {},
                       std::nullopt,         QStringLiteral("一班")};
    Sitting unnumbered =
        MakeSitting(QStringLiteral("林晓"), 1, QStringLiteral("甲"), kNoon.addDays(30));
    unnumbered.person = {{},           QStringLiteral("林晓"), {}, QDate(2007, 5, 4),
                         std::nullopt, QStringLiteral("二班")};
    Deliver({numbered, unnumbered});
    // Ordered by id, so the same rows give the same string before and after.
    const QString stampsBefore =
        ServerValue(QStringLiteral("SELECT string_agg(inserted_by || ' ' || arrived_utc, ',' ORDER "
                                   "BY id) FROM lucen.sittings"));

    auto server = Counsellor();
    const SecretBytes setup = Secret("setup password");
    server->Unlock(&setup);
    records::PersonChange change;
    change.name = QStringLiteral("林小晓");
    // Only the first sitting is renamed here; the second gets the new name from the merge, so the
    // edit has to come first.
    records::EditPerson(*server, {numbered.id}, change);
    records::MergePeople(*server, {numbered.id}, {unnumbered.id});

    // A new connection, so that the checks read what was stored.
    server = Counsellor();
    server->Unlock(&setup);
    const std::vector<Sitting> stored = server->Page({}, {}, 0, -1);
    ASSERT_EQ(stored.size(), 2u);
    for (const Sitting& s : stored) {
        EXPECT_EQ(s.person.number, QStringLiteral("S1"));
        EXPECT_EQ(s.person.name, QStringLiteral("林小晓"));
        EXPECT_EQ(s.person.birthDate, QDate(2007, 5, 4));
        EXPECT_EQ(s.person.group,
                  s.id == numbered.id ? QStringLiteral("一班") : QStringLiteral("二班"));
        const Sitting& was = s.id == numbered.id ? numbered : unnumbered;
        EXPECT_EQ(s.answers, was.answers);
        EXPECT_EQ(s.score, was.score);
    }
    records::SittingModel model(*server);
    EXPECT_EQ(records::PeopleOf(records::SittingsForPeople(model, *server)).size(), 1u);
    EXPECT_EQ(ServerValue(QStringLiteral("SELECT string_agg(inserted_by || ' ' || arrived_utc, "
                                         "',' ORDER BY id) FROM lucen.sittings")),
              stampsBefore);
    // The count is of the sittings rewritten: one by the edit, both by the merge, in the order
    // they happened.
    EXPECT_EQ(ServerValue(QStringLiteral(
                  "SELECT string_agg(action || ':' || sitting_count, ',' ORDER BY seq) FROM "
                  "lucen.audit_log WHERE action IN ('edit-person', 'merge')")),
              QStringLiteral("edit-person:1,merge:2"));
    EXPECT_TRUE(records::CheckAudit(*server).intact);
}

TEST_F(ServerRecords, ASeatsLoginIsRefusedTheRecordsAndToldSo) {
    Deliver({MakeSitting(QStringLiteral("王五"), 1, QStringLiteral("甲"), kNoon)});
    // Passes only if the attempt throws a RecordsError with both texts. ADD_FAILURE is reached
    // when nothing was thrown.
    const auto refused = [](const std::function<void()>& attempt) {
        try {
            attempt();
            ADD_FAILURE() << "a seat's login read the records";
        } catch (const records::RecordsError& e) {
            EXPECT_THAT(e.what(), HasSubstr("the login 'seat1' may not read the records"));
            EXPECT_THAT(e.what(), HasSubstr("counsellor's login"));
        }
    };
    refused([] {
        RecordsDatabase db(seat::ServerRecords(SettingsFor(QStringLiteral("seat1")), QString()));
        db.Open(false);
    });
    // The static read takes a source without any opened RecordsDatabase, so it needs the same
    // refusal on its own path.
    refused([] {
        RecordsDatabase::ReadStoredRows(
            seat::ServerRecords(SettingsFor(QStringLiteral("seat1")), QString()), {}, {}, 10,
            [](std::vector<records::StoredRow>&) { return true; });
    });
    // A database where server-setup never ran.
    Cluster().Psql(QStringLiteral("DROP DATABASE IF EXISTS bare"));
    // PostgreSQL does not run CREATE DATABASE inside a transaction block, so it goes in a call of
    // its own.
    Cluster().Psql(QStringLiteral("CREATE DATABASE bare"));
    // The superuser lacks no rights, so the error can only come from the absent tables.
    RecordsDatabase bare(seat::ServerRecords(
        SettingsFor(PgCluster::SuperUser(), QStringLiteral("bare")), QString()));
    try {
        bare.Open(false);
        ADD_FAILURE() << "opened records on a server without them";
    } catch (const records::RecordsError& e) {
        EXPECT_THAT(e.what(), HasSubstr("run 'lucen-content server-setup'"));
    }
}

TEST_F(ServerRecords, TheModelsWorkerReadsTheRestOnItsOwnConnection) {
    // Six times the first load, so five sixths of the rows are left to the worker.
    constexpr int kTotal = records::SittingModel::kFirstRows * 6;
    std::vector<Sitting> many;
    for (int i = 0; i < kTotal; ++i) {
        // One second apart and alternating between scales 1 and 2: an even i gets scale 1, an odd
        // i scale 2.
        many.push_back(MakeSitting(QStringLiteral("人%1").arg(i), 1 + i % 2, QStringLiteral("甲"),
                                   kNoon.addSecs(i), 1));
    }
    Deliver(many);
    auto db = Counsellor();
    const SecretBytes setup = Secret("setup password");
    db->Unlock(&setup);
    records::SittingModel model(*db);
    EXPECT_EQ(model.rowCount(), records::SittingModel::kFirstRows);
    EXPECT_TRUE(model.Loading());
    model.WaitUntilLoaded();
    EXPECT_TRUE(model.LoadError().isEmpty()) << model.LoadError().toStdString();
    ASSERT_EQ(model.rowCount(), kTotal);
    EXPECT_EQ(model.UnreadableCount(), 0);
    for (int row = 0; row < kTotal; ++row) {
        // Newest first, row 0 is the last one made and the last row is number 0. A row lost or
        // repeated where the worker's rows join the first ones would shift the rest.
        ASSERT_EQ(model.At(row).respondent, QStringLiteral("人%1").arg(kTotal - 1 - row)) << row;
    }
    model.SetFilter({.respondentContains = QStringLiteral("人1"), .scaleId = 2});
    model.WaitUntilLoaded();
    int expected = 0;
    for (int i = 0; i < kTotal; ++i) {
        // Recomputes the filter by hand: scale 2 means an odd i, and "人1" means a number starting
        // with 1. So 1, 11 and 13 count, while 10 and 21 do not.
        expected += (i % 2 == 1 && QString::number(i).startsWith(u'1')) ? 1 : 0;
    }
    EXPECT_EQ(model.rowCount(), expected);
}

}  // namespace
}  // namespace lucen::testing
