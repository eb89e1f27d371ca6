/*
 * Runs the content tool's commands inside the test process against a live server, then checks the
 * exit status, the two output streams and what the database holds afterwards. Tool starts a
 * command and captures its output; Query looks at the result through the cluster's own login,
 * independently of the tool. SetUp drops and creates the database tooldb, so no schema or key
 * carries over from one test to the next, and a test that needs them runs server-setup first.
 * Roles and the cluster's data files are shared by the suite and outlast that database.
 */
#include "server_fixture.h"

#include <lucen/tools/commands.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/records/records_database.h>
#include <lucen/seat/server_records.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include <sstream>

namespace lucen::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// The first argument is the command, such as "publish", with no program name before it. Output
// goes to string streams, so a test can tell whether a message came out as a result or as an
// error.
ToolRun Tool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = tools::RunCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// The length leaves out the terminating zero, so the bytes equal the first line that PasswordFile
// writes for the same text. A password longer by that zero would not unlock the key.
records::SecretBytes Secret(const char* text) {
    return records::SecretBytes::FromBytes(text, std::strlen(text));
}

// The records password as server-setup reads it from a file: its first line.
std::string PasswordFile(const QTemporaryDir& dir, const char* password) {
    // The name is fixed, so a second call with the same directory replaces the first password. The
    // path is good only while the caller's QTemporaryDir lives, since that removes the directory
    // with it.
    const QString name = dir.filePath(QStringLiteral("records-password"));
    QFile file(name);
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(password);
    file.write("\n");
    return name.toStdString();
}

std::string Fixture(const char* name) {
    return std::string(LUCEN_TOOLS_FIXTURES) + "/" + name;
}

class ServerCommands : public ServerSuite {
protected:
    void SetUp() override {
        ServerSuite::SetUp();
        // A skip or failure in the base SetUp does not end this one, and there is no cluster to
        // talk to in that case.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Dropping and creating are separate calls because PostgreSQL allows neither inside a
        // transaction block. The drop also fails while another session is connected to tooldb, so
        // a test must leave no connection to it open.
        Cluster().Psql(QStringLiteral("DROP DATABASE IF EXISTS tooldb"));
        Cluster().Psql(QStringLiteral("CREATE DATABASE tooldb"));
        // Names no user, so the tool connects under the cluster's default login, the one that
        // appears in the output as "set up postgres@".
        m_server = Cluster().ConnInfo(QStringLiteral("tooldb")).toStdString();
    }
    // Used for changes as well as for reading. The output is trimmed text, in which a boolean is t
    // or f and a single count is just its digits.
    QString Query(const QString& sql) const {
        return Cluster().Psql(sql, QStringLiteral("tooldb")).trimmed();
    }
    std::string m_server;
};

TEST_F(ServerCommands, SetUpTwiceThenPublishUnderTheSeatsKey) {
    QTemporaryDir secrets;
    const std::string password = PasswordFile(secrets, "记录密码-setup");
    for (int run = 0; run < 2; ++run) {
        // The key pair is made on the first run only, so only that one needs the password.
        const ToolRun setup =
            run == 0
                ? Tool({"server-setup", "--server", m_server, "--records-password-file", password})
                : Tool({"server-setup", "--server", m_server});
        // The second run and the publishing below build on this one, so a failure ends the test
        // here.
        ASSERT_EQ(setup.status, tools::kSuccess) << setup.err;
        EXPECT_THAT(setup.out, HasSubstr("set up postgres@"));
        // The fingerprint a seat pins, of the key the server now holds, on every run.
        seat::ServerConnection admin(SettingsFor(PgCluster::SuperUser(), QStringLiteral("tooldb")));
        admin.Open();
        QSqlDatabase db = admin.Connection();
        // The expected fingerprint is computed from the key read back out of the database, so
        // printing that of a key that was never stored would fail. The closing line break belongs
        // to the expected text: without it a longer fingerprint with the same beginning would also
        // match.
        EXPECT_THAT(
            setup.out,
            HasSubstr("records key fingerprint (records_key in the seats' [server] "
                      "settings): " +
                      seat::RecordsKeyFingerprint(seat::LoadServerPublicKey(db)).toStdString() +
                      "\n"));
    }
    QTemporaryDir keys;
    const std::string good = Fixture("good.yaml");
    // The build leaves two files in the directory that are used below: lucen.ini, which publish
    // takes as its keys, and date.db, which holds the entries to compare the published ones with.
    const ToolRun built = Tool({"build", good, "-o", keys.path().toStdString()});
    ASSERT_EQ(built.status, tools::kSuccess) << built.err;
    const std::string ini = keys.filePath(QStringLiteral("lucen.ini")).toStdString();

    const ToolRun published = Tool({"publish", good, "--server", m_server, "--keys", ini});
    ASSERT_EQ(published.status, tools::kSuccess) << published.err;
    EXPECT_THAT(published.out, HasSubstr("published "));
    // The same entries as the file the seats' key was made with, under that key: the catalogue
    // names are plain, the item texts enciphered afresh.
    {
        // The block makes sure that the handle and the query are gone before removeDatabase is
        // called; Qt warns about a connection still in use and leaves such queries unusable.
        QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "tool-built");
        local.setDatabaseName(keys.filePath(QStringLiteral("date.db")));
        ASSERT_TRUE(local.open());
        QSqlQuery q(local);
        // Both sides reduce the catalogue to one line, the number of entries and their names in id
        // order, in the form "2 A,B". Here the order comes from the sorted subquery, on the server
        // from the ORDER BY inside string_agg. PostgreSQL folds unquoted names to lower case,
        // which is why "Name" is quoted only there.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "SELECT count(*) || ' ' || group_concat(Name, ',') FROM (SELECT Name FROM 量表 "
            "WHERE 目录 = 1 ORDER BY id)")));
        ASSERT_TRUE(q.next());
        const QString expected = q.value(0).toString();
        // Ends the active SELECT, so the connection can be closed with no statement still open on
        // it.
        q.finish();
        local.close();
        EXPECT_EQ(Query(QStringLiteral("SELECT count(*) || ' ' || string_agg(\"Name\", ',' ORDER "
                                       "BY id) FROM lucen.\"量表\" WHERE \"目录\" = 1")),
                  expected);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tool-built"));
    // Counts all rows, not just the catalogue entries, as the state the failed publish below has
    // to leave unchanged.
    const QString rows = Query(QStringLiteral("SELECT count(*) FROM lucen.\"量表\""));

    // Bad sources: nothing published, the old content stays.
    const ToolRun bad =
        Tool({"publish", Fixture("bad-yaml.yaml"), "--server", m_server, "--keys", ini});
    EXPECT_EQ(bad.status, tools::kFailure);
    EXPECT_THAT(bad.err, HasSubstr("nothing published"));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM lucen.\"量表\"")), rows);
}

// Each case starts from a new schema and runs setup twice, to show that an untouched database
// needs no repair. It then spoils one thing by hand and runs setup a third time. That run either
// fails and names the column on the error stream, or succeeds, reports the repair where a message
// is expected, and makes the check query true.
TEST_F(ServerCommands, SetupPutsRightWhatItOwnsOrNamesTheColumnItCannot) {
    QTemporaryDir secrets;
    const std::string password = PasswordFile(secrets, "记录密码-setup");
    const QString sitting = QStringLiteral(
        "INSERT INTO lucen.sittings (id, started_utc, finished_utc, seat, scale_id, scale_name, "
        "has_alert, fingerprint, payload_format, summary, payload) VALUES ('s1', "
        "'2026-01-04T01:00:00.000Z', '2026-01-04T01:30:00.000Z', "
        "'room1-pc1', 1, 'x', 0, 'f', 'sealed-json-1', '\\x01'::bytea, '\\x02'::bytea)");
    // A case with a refusal has neither a repair message nor a check. The dropped index has both
    // texts empty: it must come back, but no message about it is demanded.
    struct Case {
        const char* name;
        QString change;       // made by hand after a first setup
        const char* refusal;  // empty: the second setup puts it right, and says what it did
        const char* repaired;
        QString check;  // with a repair: true afterwards
    };
    // Looks for a primary key by its type and not by its name, so only its presence on the table
    // counts.
    const QString pkey = QStringLiteral(
        "SELECT count(*) = 1 FROM pg_constraint WHERE conrelid = 'lucen.sittings'::regclass AND "
        "contype = 'p'");
    // Whether a lost column comes back depends on the rows. Dropping fingerprint from the empty
    // table is repaired, while dropping payload after sitting s1 was inserted is refused, as there
    // is no value to give that row. A column of another type is refused even when the types are
    // close, such as varchar(64) where text is needed.
    const std::vector<Case> cases = {
        {"dropped index", QStringLiteral("DROP INDEX lucen.sittings_by_time"), "", "",
         QStringLiteral("SELECT to_regclass('lucen.sittings_by_time') IS NOT NULL")},
        {"dropped key", QStringLiteral("ALTER TABLE lucen.sittings DROP CONSTRAINT sittings_pkey"),
         "", "made the key of lucen.sittings again", pkey},
        {"dropped check",
         QStringLiteral("ALTER TABLE lucen.record_key DROP CONSTRAINT record_key_id_check"), "",
         "made the check of lucen.record_key.id again",
         QStringLiteral("SELECT count(*) = 1 FROM pg_constraint WHERE conrelid = "
                        "'lucen.record_key'::regclass AND contype = 'c'")},
        {"dropped NOT NULL",
         QStringLiteral("ALTER TABLE lucen.sittings ALTER COLUMN seat DROP NOT NULL"), "",
         "made lucen.sittings.seat NOT NULL again",
         QStringLiteral("SELECT attnotnull FROM pg_attribute WHERE attrelid = "
                        "'lucen.sittings'::regclass AND attname = 'seat'")},
        {"dropped column of an empty table",
         QStringLiteral("ALTER TABLE lucen.sittings DROP COLUMN fingerprint"), "",
         "added the missing column lucen.sittings.fingerprint",
         QStringLiteral("SELECT format_type(atttypid, atttypmod) = 'text' AND attnotnull FROM "
                        "pg_attribute WHERE attrelid = 'lucen.sittings'::regclass AND attname = "
                        "'fingerprint'")},
        {"dropped stamp column",
         QStringLiteral("ALTER TABLE lucen.sittings DROP COLUMN arrived_utc"), "",
         "added the missing column lucen.sittings.arrived_utc",
         QStringLiteral("SELECT format_type(atttypid, atttypmod) = 'timestamp with time zone' AND "
                        "attnotnull FROM pg_attribute WHERE attrelid = 'lucen.sittings'::regclass "
                        "AND attname = 'arrived_utc'")},
        {"stamp column of another type",
         QStringLiteral("ALTER TABLE lucen.sittings ALTER COLUMN inserted_by TYPE varchar(64)"),
         "column lucen.sittings.inserted_by is character varying(64), but this version needs "
         "text",
         "", QString()},
        {"dropped check over a sitting's row",
         QStringLiteral("ALTER TABLE lucen.sittings DROP CONSTRAINT sittings_times"), "",
         "made the check sittings_times of lucen.sittings again",
         QStringLiteral("SELECT count(*) = 1 FROM pg_constraint WHERE conrelid = "
                        "'lucen.sittings'::regclass AND conname = 'sittings_times'")},
        {"dropped column of a table with rows",
         sitting + QStringLiteral("; ALTER TABLE lucen.sittings DROP COLUMN payload"),
         "column lucen.sittings.payload is missing and the table holds rows", "", QString()},
        {"column of another type",
         QStringLiteral("ALTER TABLE lucen.sittings ALTER COLUMN payload TYPE text"),
         "column lucen.sittings.payload is text, but this version needs bytea", "", QString()},
        {"content column of another length",
         QStringLiteral("ALTER TABLE lucen.publication ALTER COLUMN version TYPE varchar(8)"),
         "column lucen.publication.version is character varying(8), but this version needs text",
         "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CASCADE takes the tables along, record_key among them. The first setup of each case
        // therefore makes a new key and needs the password file again, while the later ones find
        // the key and do without.
        Query(QStringLiteral("DROP SCHEMA IF EXISTS lucen CASCADE"));
        const ToolRun first =
            Tool({"server-setup", "--server", m_server, "--records-password-file", password});
        ASSERT_EQ(first.status, tools::kSuccess) << first.err;
        EXPECT_THAT(first.out, Not(HasSubstr("repaired")));
        // Set up already, with every column, check and stamp it makes: nothing to put right.
        const ToolRun unchanged = Tool({"server-setup", "--server", m_server});
        ASSERT_EQ(unchanged.status, tools::kSuccess) << unchanged.err;
        EXPECT_THAT(unchanged.out, Not(HasSubstr("repaired")));
        Query(c.change);
        const ToolRun again = Tool({"server-setup", "--server", m_server});
        // An empty text has its terminator as the first character. A refused case ends here, since
        // nothing was repaired that could be checked.
        if (*c.refusal != '\0') {
            EXPECT_EQ(again.status, tools::kFailure);
            EXPECT_THAT(again.err, HasSubstr(c.refusal));
            continue;
        }
        EXPECT_EQ(again.status, tools::kSuccess) << again.err;
        if (*c.repaired != '\0') {
            EXPECT_THAT(again.out, HasSubstr(std::string("repaired: ") + c.repaired));
        }
        // The check queries each return one boolean, which the server prints as t. A repair that
        // is reported but was not carried out fails here.
        EXPECT_EQ(Query(c.check), QStringLiteral("t"));
    }
}

TEST_F(ServerCommands, SetupMakesNoNewKeyOverSittingsSealedToALostOneUnlessTold) {
    QTemporaryDir secrets;
    const std::string password = PasswordFile(secrets, "记录密码-setup");
    ASSERT_EQ(
        Tool({"server-setup", "--server", m_server, "--records-password-file", password}).status,
        tools::kSuccess);
    // The public key is compared as hex, which makes it plain text in the query's output.
    const QString oldKey =
        Query(QStringLiteral("SELECT encode(public_key, 'hex') FROM lucen.record_key"));
    // Leaves one sitting in place and removes the key row. A new key made now could not open
    // sittings sealed to the old one, so this is the state in which setup has to stop and ask.
    Query(QStringLiteral(
        "INSERT INTO lucen.sittings (id, started_utc, finished_utc, seat, scale_id, scale_name, "
        "has_alert, fingerprint, payload_format, summary, payload) VALUES ('s1', "
        "'2026-01-04T01:00:00.000Z', '2026-01-04T01:30:00.000Z', "
        "'room1-pc1', 1, 'x', 0, 'f', 'sealed-json-1', '\\x01'::bytea, '\\x02'::bytea); "
        "DELETE FROM lucen.record_key"));

    // The password is given, so the refusal cannot come from a missing one; only the sitting
    // without its key is left as the cause.
    const ToolRun refused =
        Tool({"server-setup", "--server", m_server, "--records-password-file", password});
    EXPECT_EQ(refused.status, tools::kFailure);
    EXPECT_THAT(refused.err, HasSubstr("holds 1 sittings but no records key"));
    EXPECT_THAT(refused.err, HasSubstr("--new-key"));
    // The refusal has to come before anything is stored. A key left behind here would let the next
    // plain run pass as if all were in order.
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM lucen.record_key")), QStringLiteral("0"));

    const ToolRun forced = Tool(
        {"server-setup", "--server", m_server, "--records-password-file", password, "--new-key"});
    ASSERT_EQ(forced.status, tools::kSuccess) << forced.err;
    EXPECT_THAT(forced.out, HasSubstr("warning: a new records key was made"));
    const QString newKey =
        Query(QStringLiteral("SELECT encode(public_key, 'hex') FROM lucen.record_key"));
    // Equal length rules out an empty or shortened result, which would also differ from the old
    // key and so pass the next line.
    EXPECT_EQ(newKey.size(), oldKey.size());
    EXPECT_NE(newKey, oldKey);
    // With a key in place the option changes nothing.
    const ToolRun again = Tool({"server-setup", "--server", m_server, "--new-key"});
    EXPECT_EQ(again.status, tools::kSuccess) << again.err;
    EXPECT_THAT(again.out, Not(HasSubstr("warning")));
    EXPECT_EQ(Query(QStringLiteral("SELECT encode(public_key, 'hex') FROM lucen.record_key")),
              newKey);
}

// A counsellor who copies the cluster's files, or its backups, finds no secret key in them:
// server-setup wraps it before it is sent and a new password wraps it again.
TEST_F(ServerCommands, NoUnprotectedSecretKeyReachesTheServersHeapOrLog) {
    QTemporaryDir secrets;
    const ToolRun setup = Tool({"server-setup", "--server", m_server, "--records-password-file",
                                PasswordFile(secrets, "记录密码-setup")});
    ASSERT_EQ(setup.status, tools::kSuccess) << setup.err;
    EXPECT_THAT(setup.out, HasSubstr("recovery key (shown only now"));
    QByteArray secretKey;
    QByteArray publicKey;
    {
        // Opens the records as a counsellor, unlocks them with the setup password and copies the
        // plain key pair to have something to search for. Changing the password at the end stores
        // the secret key a second time under another wrapping, so the search covers that write as
        // well as the one made by server-setup.
        records::RecordsDatabase db(seat::ServerRecords(
            SettingsFor(QStringLiteral("counsellor1"), QStringLiteral("tooldb")), QString()));
        db.Open(false);
        ASSERT_EQ(db.KeyProtection(), records::RecordsDatabase::Protection::Password);
        const records::SecretBytes first = Secret("记录密码-setup");
        db.Unlock(&first);
        const records::ReadingKey key = db.CopyReadingKey();
        // Copied out because key and db end with this block, while the search below still needs
        // the bytes.
        secretKey = QByteArray(reinterpret_cast<const char*>(key.secretKey.Data()),
                               static_cast<qsizetype>(key.secretKey.Size()));
        publicKey = QByteArray(reinterpret_cast<const char*>(key.publicKey.data()),
                               static_cast<qsizetype>(key.publicKey.size()));
        db.SetPassword(Secret("记录密码-changed"));
    }
    // Changed pages may still be only in the server's memory. The checkpoint writes them to the
    // data files, so the search sees the tables as they now stand and not just the log.
    Query(QStringLiteral("CHECKPOINT"));
    bool publicKeyFound = false;
    // Walks the whole data directory, subdirectories and hidden files included, so the tables of
    // every database and the write-ahead log are searched.
    QDirIterator files(Cluster().DataDir(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be read ends the test, since passing over it would leave a place
        // where the key might be.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(secretKey)) << file.fileName().toStdString();
        publicKeyFound = publicKeyFound || bytes.contains(publicKey);
    }
    // The search can find a key where there is one: the public key is in the heap and the log.
    EXPECT_TRUE(publicKeyFound);
}

TEST_F(ServerCommands, RefusesWrongCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Lines that are wrong in themselves end with kUsage; lines that are well formed but cannot be
    // carried out end with kFailure. "--sever=host=x" is reported as '--sever', so the name is cut
    // at the first equals sign and the value is not repeated. A host that starts with a slash is a
    // socket directory to PostgreSQL's client library, so that case fails locally without any
    // network.
    const std::vector<Case> cases = {
        {{"server-setup"}, tools::kUsage, "needs --server"},
        {{"publish", Fixture("good.yaml"), "--server", m_server}, tools::kUsage, "--keys"},
        {{"publish", "--server", m_server, "--keys", "x.ini"}, tools::kUsage, "SOURCES"},
        {{"server-setup", "--server", m_server, "extra"}, tools::kUsage, "no SOURCES"},
        {{"server-setup", "--sever=host=x"}, tools::kUsage, "unknown option '--sever'"},
        {{"publish", Fixture("good.yaml"), "--server", m_server, "--keys", "x.ini", "--new-key"},
         tools::kUsage,
         "unknown option '--new-key' for publish"},
        {{"server-setup", "--server", m_server + " password=Geheim-42"},
         tools::kFailure,
         "password"},
        {{"server-setup", "--server", "host=/nonexistent port=1"},
         tools::kFailure,
         "Cannot connect to the server /nonexistent:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        // Matters for the case with a password in the connection text: the message has to name the
        // problem without repeating the value. The other cases pass this trivially.
        EXPECT_THAT(run.err, Not(HasSubstr("Geheim")));
    }
    // SetUp left tooldb without a schema, so a count of 0 shows that none of the refused commands
    // began its work there.
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = 'lucen'")),
              QStringLiteral("0"));
    const ToolRun help = Tool({"publish", "--help"});
    EXPECT_THAT(help.out, HasSubstr("lucen-content publish SOURCES... --server CONNINFO"));
}

}  // namespace
}  // namespace lucen::testing
