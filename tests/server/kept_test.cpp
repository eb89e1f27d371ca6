// Rosters and plans on the group-testing server: kept sealed in the server's records tables,
// read and changed by a counsellor's login only; a seat can neither read nor write them.
#include "server_fixture.h"

#include <lucen/records/error.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/records_database.h>
#include <lucen/seat/server_records.h>

#include <gtest/gtest.h>

#include <cstring>

namespace lucen::testing {
namespace {

using records::RecordsDatabase;
using records::SecretBytes;

// The length comes from strlen, so the terminating NUL is not part of the secret, and a text with
// a NUL inside would be cut there.
SecretBytes Secret(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// Each test starts with no kept documents, sittings or record key, and then gets a key made under
// "setup password", which the test has to use to unlock.
class ServerKept : public ServerSuite {
protected:
    void SetUp() override {
        ServerSuite::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked before the cluster is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The old key goes before EnsureServerKey runs, so no key from an earlier test is there
        // when the new password is set.
        Cluster().Psql(QStringLiteral("DELETE FROM lucen.kept_documents; DELETE FROM "
                                      "lucen.sittings; DELETE FROM lucen.record_key"),
                       QStringLiteral("lucen"));
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        ASSERT_TRUE(seat::EnsureServerKey(db, Secret("setup password")));
    }
};

TEST_F(ServerKept, CounsellorKeepsThemSealedAndASeatCannotReachThem) {
    const records::Roster roster{
        QStringLiteral("roster-1"),
        QStringLiteral("2026级名单"),
        QDateTime(QDate(2026, 9, 1), QTime(8, 0), Qt::UTC),
        {{QStringLiteral("K2026001"), QStringLiteral("赵六"), QStringLiteral("女"),
          QDate(2008, 5, 6), QStringLiteral("附中/初一/三班")}}};
    const records::Plan plan{QStringLiteral("plan-1"),
                             QStringLiteral("秋季筛查"),
                             {{7, QStringLiteral("PHQ-9")}},
                             roster.id,
                             {QStringLiteral("附中")},
                             QDate(2026, 9, 1),
                             QDate(2026, 9, 30)};
    {
        // This scope ends before the checks on the stored rows, so the later reader has to unlock
        // from what the server kept.
        RecordsDatabase db(seat::ServerRecords(SettingsFor(QStringLiteral("counsellor1")), {}));
        db.Open(false);
        EXPECT_THROW(records::LoadRosters(db), records::RecordsError) << "read while locked";
        const SecretBytes password = Secret("setup password");
        db.Unlock(&password);
        records::SaveRoster(db, roster);
        records::SavePlan(db, plan);
        records::SavePlan(db, plan);  // again: replaced, not doubled
        // Comparing with one-element lists checks both that each field comes back unchanged and
        // that the second SavePlan added no row.
        EXPECT_EQ(records::LoadRosters(db), std::vector<records::Roster>{roster});
        EXPECT_EQ(records::LoadPlans(db), std::vector<records::Plan>{plan});
    }
    // What the server holds in the clear: ids and kinds, nothing of the people.
    const QString stored = Cluster().Psql(
        QStringLiteral("SELECT id, kind, encode(body, 'hex') FROM lucen.kept_documents"),
        QStringLiteral("lucen"));
    // This also shows that the query returned rows; on empty output the absence checks below would
    // pass for nothing.
    EXPECT_EQ(stored.count(QStringLiteral("roster-1")), 1);
    for (const QString& text :
         {QStringLiteral("K2026001"), QStringLiteral("赵六"), QStringLiteral("附中"),
          QStringLiteral("2008-05-06"), QStringLiteral("秋季筛查")}) {
        // The body was selected as hex, so leaked text would show as the hex of its UTF-8 bytes:
        // K2026001 would be 4b32303236303031.
        EXPECT_FALSE(stored.contains(QString::fromLatin1(text.toUtf8().toHex())))
            << text.toStdString();
        // The id and kind columns are not hex encoded, so the text is looked for as it stands too.
        EXPECT_FALSE(stored.contains(text)) << text.toStdString();
    }

    auto seat = ConnectAs(QStringLiteral("seat1"));
    for (const QString& sql :
         {QStringLiteral("SELECT id FROM lucen.kept_documents"),
          QStringLiteral("INSERT INTO lucen.kept_documents (id, kind, format, body) VALUES "
                         "('x', 'roster', 'sealed-kept-1', '\\x00')"),
          QStringLiteral("DELETE FROM lucen.kept_documents")}) {
        // The SQLSTATE is compared because a syntax or constraint error would also make the
        // statement fail.
        const Outcome outcome = Exec(seat->Connection(), sql);
        EXPECT_EQ(outcome.sqlState, QString::fromLatin1(kInsufficientPrivilege))
            << sql.toStdString() << ": " << outcome.message.toStdString();
    }

    RecordsDatabase again(seat::ServerRecords(SettingsFor(QStringLiteral("counsellor1")), {}));
    again.Open(false);
    const SecretBytes password = Secret("setup password");
    again.Unlock(&password);
    // The plan names the roster by id, yet removing the plan must leave the roster in place.
    EXPECT_TRUE(records::RemoveKept(again, plan.id));
    EXPECT_TRUE(records::LoadPlans(again).empty());
    EXPECT_EQ(records::LoadRosters(again).size(), 1u);
}

}  // namespace
}  // namespace lucen::testing
