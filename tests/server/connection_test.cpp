/*
 * Checks how server settings get from a connection string or an ini section to libpq, and what the
 * user is told when they are refused or the connection fails. The parsing tests need no server and
 * compare the keyword map or the text of the StoreError. The TLS test reads the first bytes libpq
 * sends to a listener on the loopback. The ServerConnect tests use a real PostgreSQL cluster, and
 * the password test among them changes its access rules and sets them back at the end. Messages
 * are also searched for the passwords used, which must not appear there.
 */
#include "server_fixture.h"

#include <lucen/seat/seat.h>
#include <lucen/seat/server.h>
#include <lucen/store/error.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <map>

namespace lucen::testing {
namespace {

using seat::ServerSettings;
using store::StoreError;
using Keywords = std::map<QString, QString>;

// The whole map is compared, so a keyword too many, such as a default filled in by the parser,
// fails as well as a missing one.
struct ConnInfoCase {
    const char* text;
    Keywords expected;
};

TEST(ServerConnInfo, ReadsKeywordsWithLibpqQuotingAndUris) {
    const std::vector<ConnInfoCase> cases = {
        {"host=db.school port=5433 dbname=lucen user=seat1",
         {{"host", "db.school"}, {"port", "5433"}, {"dbname", "lucen"}, {"user", "seat1"}}},
        {"  dbname = '鹭岑 screening'  application_name='it\\'s \\\\ room 2' ",
         {{"dbname", "鹭岑 screening"}, {"application_name", "it's \\ room 2"}}},
        {"host=/var/run/postgresql sslmode=verify-full sslrootcert=/etc/lucen/ca.pem "
         "sslcert=/etc/lucen/seat.crt sslkey=/etc/lucen/seat.key",
         {{"host", "/var/run/postgresql"},
          {"sslmode", "verify-full"},
          {"sslrootcert", "/etc/lucen/ca.pem"},
          {"sslcert", "/etc/lucen/seat.crt"},
          {"sslkey", "/etc/lucen/seat.key"}}},
        {"postgresql://seat1@db.school:5433/lucen?sslmode=require&connect_timeout=5",
         {{"host", "db.school"},
          {"port", "5433"},
          {"dbname", "lucen"},
          {"user", "seat1"},
          {"sslmode", "require"},
          {"connect_timeout", "5"}}},
        {"", {}},
    };
    for (const ConnInfoCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ServerSettings::FromConnInfo(QString::fromUtf8(c.text)).keywords, c.expected);
    }
}

struct RefusedCase {
    const char* text;
    const char* reason;  // part of the message
};

TEST(ServerConnInfo, RefusesBadStringsAndPasswordsWithoutQuotingThePassword) {
    // An unknown keyword such as "hots" must be named in the message, so that the user can find
    // the typing error. A password is refused in each place it can stand: as a keyword, as
    // sslpassword, or inside a URI.
    const std::vector<RefusedCase> cases = {
        {"host", "not valid"},
        {"hots=db.school", "hots"},
        {"dbname='unterminated", "not valid"},
        {"host=db password=Geheim-42", "password"},
        {"host=db sslpassword=Geheim-42", "password"},
        {"postgresql://seat1:Geheim-42@db/lucen", "password"},
        // Malformed, so libpq's own message could quote a piece of the password.
        {"password=Geheim-42 x", "not valid"},
        {"postgresql://seat1:Geheim-42%zz@db/lucen", "not valid"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ServerSettings::FromConnInfo(QString::fromUtf8(c.text));
            // ADD_FAILURE does not leave the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
            // Each password in the table begins with "Geheim", so even a message that quotes only
            // its first part is caught.
            EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("Geheim")));
        }
    }
}

// Goes through a real file because QSettings reads from a path. The directory is deleted on
// return, so the settings must hold all they need by then.
ServerSettings FromIniText(const QByteArray& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lucen.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closed before QSettings opens the path, so that the buffered text is on disk.
    file.close();
    QSettings ini(path, QSettings::IniFormat);
    return ServerSettings::FromIni(ini, path);
}

TEST(ServerIni, MapsTheServerSectionToLibpqKeywords) {
    const ServerSettings settings = FromIniText(
        "[content]\nWrapPassphrase=x\n\n[server]\nhost=db.school\nport=5433\n"
        "database=lucen\nuser=seat1\nsslmode=verify-full\nsslrootcert=/etc/ca.pem\n"
        "sslcert=/etc/seat.crt\nsslkey=/etc/seat.key\nconnect_timeout=5\n");
    // Only "database" changes its name, to libpq's "dbname"; the other keys pass as they are.
    // Nothing from the [content] section may get into the map.
    EXPECT_EQ(settings.keywords, (Keywords{{"host", "db.school"},
                                           {"port", "5433"},
                                           {"dbname", "lucen"},
                                           {"user", "seat1"},
                                           {"sslmode", "verify-full"},
                                           {"sslrootcert", "/etc/ca.pem"},
                                           {"sslcert", "/etc/seat.crt"},
                                           {"sslkey", "/etc/seat.key"},
                                           {"connect_timeout", "5"}}));
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lucen.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[content]\nWrapPassphrase=x\n");
        file.close();
        QSettings without(path, QSettings::IniFormat);
        EXPECT_FALSE(ServerSettings::IniHasServer(without));
        QSettings with(path, QSettings::IniFormat);
        // Written with a capital S on purpose: the section must be found in this spelling too.
        with.setValue(QStringLiteral("Server/host"), QStringLiteral("db"));
        EXPECT_TRUE(ServerSettings::IniHasServer(with));
    }
    // Two hosts to try in turn, with a port each; the unquoted commas come back as a list.
    EXPECT_EQ(
        FromIniText("[server]\nhost=a,b\nport=5432,5433\ntarget_session_attrs=read-write\n")
            .keywords,
        (Keywords{{"host", "a,b"}, {"port", "5432,5433"}, {"target_session_attrs", "read-write"}}));
}

TEST(ServerIni, RefusesPasswordsUnknownKeysAndBadPorts) {
    // Keys are matched whatever their case, so "Password" is refused like "password". 70000 is a
    // number but lies above 65535, the highest port.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"[server]\nhost=db\npassword=Geheim-42\n", "must not hold a password"},
        {"[server]\nPassword=Geheim-42\n", "must not hold a password"},
        {"[server]\nsslpassword=Geheim-42\n", "must not hold a password"},
        {"[server]\nsslmod=require\n", "Unknown setting 'sslmod'"},
        {"[server]\nport=fifty\n", "not a port number"},
        {"[server]\nport=70000\n", "not a port number"},
        {"[content]\nWrapPassphrase=x\n", "no [server] section"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        try {
            FromIniText(text);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(reason));
            EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("Geheim")));
        }
    }
}

TEST(ServerIni, ReadsTheRecordsKeyFingerprintApartFromLibpqsKeywords) {
    // A SHA-256 value has 32 bytes, which makes 64 hex digits.
    const std::string hex(64, 'a');
    const QString want = QStringLiteral("sha256:") + QString::fromStdString(hex);
    struct Case {
        std::string text;
        QString fingerprint;  // empty: refused
    };
    // The prefix, capitals and colons between digits are matters of spelling: the first three
    // cases all end as "sha256:" and 64 small letters. With 63 digits, a "g" among them or no
    // value at all, the setting is refused and not ignored.
    const std::vector<Case> cases = {
        {"records_key=sha256:" + hex, want},
        {"records_key=" + std::string(64, 'A'), want},
        {"Records_Key=\"sha256:" + hex.substr(0, 32) + ":" + hex.substr(32) + "\"", want},
        {"records_key=sha256:" + hex.substr(1), {}},
        {"records_key=sha256:" + std::string(63, 'a') + "g", {}},
        {"records_key=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The section is otherwise valid, so a refusal can only be due to the records_key line.
        const QByteArray text = QByteArray("[server]\nhost=db\n") + c.text.c_str() + '\n';
        if (c.fingerprint.isEmpty()) {
            EXPECT_THROW(FromIniText(text), StoreError);
            continue;
        }
        const ServerSettings settings = FromIniText(text);
        EXPECT_EQ(settings.recordsKeyFingerprint, c.fingerprint);
        // libpq never sees it.
        EXPECT_EQ(settings.keywords, (Keywords{{"host", "db"}}));
    }
}

class ServerConnect : public ServerSuite {};

TEST_F(ServerConnect, PassesEveryKeywordToLibpqAndNamesTheServer) {
    seat::ServerSettings settings = SettingsFor(QStringLiteral("seat1"));
    // A quote and a backslash both need escaping on the way to libpq. The server reports the value
    // below, which shows that it arrived unchanged.
    settings.keywords[QStringLiteral("application_name")] = QStringLiteral("it's \\ room 2");
    seat::ServerConnection seat(settings);
    // The label comes from the settings alone, so it can be shown before connecting, and Open must
    // not change it.
    EXPECT_EQ(seat.Label(),
              QStringLiteral("seat1@%1:%2/lucen").arg(Cluster().SocketDir()).arg(Cluster().Port()));
    seat.Open();
    QSqlQuery query(seat.Connection());
    ASSERT_TRUE(
        query.exec(QStringLiteral("SELECT current_user, current_setting('application_name')")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("seat1"));
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("it's \\ room 2"));
    EXPECT_EQ(seat.Label(),
              QStringLiteral("seat1@%1:%2/lucen").arg(Cluster().SocketDir()).arg(Cluster().Port()));
}

// The first eight bytes a client sends to a TCP listener of ours. libpq uses no TLS on a Unix
// socket, so the TLS settings show only on TCP: a TLS request where the settings ask for one.
std::string FirstPacketFor(const QString& sslMode) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname below writes it back into
    // address. A fixed port could be taken already.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen on the loopback";
        return {};
    }
    std::string packet;
    // Open waits for the other side, so the listener needs a thread of its own. It already listens
    // at this point, so a connection made before accept runs waits in the queue.
    std::thread server([&] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client >= 0) {
            char bytes[8];
            std::size_t got = 0;
            // TCP may deliver the eight bytes in pieces, so reading goes on until all are there or
            // the client hangs up. In that case the packet is shorter.
            while (got < sizeof bytes) {
                const ssize_t n = ::read(client, bytes + got, sizeof bytes - got);
                if (n <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            packet.assign(bytes, got);
            ::close(client);
        }
    });
    // With gssencmode left on, libpq could ask for GSS encryption first, and the first packet
    // would say nothing about sslmode. The timeout keeps a silent connection from holding up the
    // test.
    seat::ServerSettings settings = seat::ServerSettings::FromConnInfo(
        QStringLiteral(
            "host=127.0.0.1 port=%1 user=seat1 dbname=lucen connect_timeout=5 gssencmode=disable "
            "sslmode=%2")
            .arg(ntohs(address.sin_port))
            .arg(sslMode));
    seat::ServerConnection connection(settings);
    // The listener hangs up without an answer, so a connection can never come about; only the
    // bytes sent before that matter.
    EXPECT_THROW(connection.Open(), StoreError);
    // The thread writes to packet by reference, so it must have ended before packet is read and
    // returned.
    server.join();
    ::close(listener);
    return packet;
}

// Who is warned that others on the network can read or change what a seat sends.
TEST(ServerTls, NonLocalServersWithoutAVerifiedCertificateAreWarnedAbout) {
    // On the local socket or the loopback no warning is due, even with TLS off. In a list of hosts
    // a single remote one is enough for the warning, as libpq may end up there.
    struct Case {
        const char* connInfo;
        bool warned;
    } cases[] = {
        {"dbname=lucen", false},  // the local socket
        {"host=/run/postgresql dbname=lucen", false},
        {"host=localhost", false},
        {"host=127.0.0.1 sslmode=disable", false},
        {"host=db.example.invalid", true},
        {"host=db.example.invalid sslmode=require", true},
        {"host=db.example.invalid sslmode=verify-ca", true},
        {"host=db.example.invalid sslmode=require sslrootcert=/etc/lucen/ca.crt", false},
        {"host=db.example.invalid sslmode=verify-full", false},
        {"host=localhost,db.example.invalid sslmode=prefer", true},
        {"hostaddr=10.0.0.5 sslmode=verify-full", false},
        {"hostaddr=10.0.0.5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connInfo);
        // Nothing is connected here, and names under .invalid never resolve, so the answer has to
        // come from the settings.
        const QString warning = seat::TransportWarning(
            seat::ServerSettings::FromConnInfo(QString::fromLatin1(c.connInfo)));
        EXPECT_EQ(!warning.isEmpty(), c.warned) << warning.toStdString();
        if (c.warned) {
            // The warning must name the setting that cures it.
            EXPECT_TRUE(warning.contains(QStringLiteral("verify-full")));
        }
    }
}

TEST(ServerTls, SettingsReachLibpq) {
    // An SSLRequest is length 8 and code 1234.5679; a startup message has protocol 3.0 there.
    const std::string sslRequest("\x00\x00\x00\x08\x04\xd2\x16\x2f", 8);
    EXPECT_EQ(FirstPacketFor(QStringLiteral("require")), sslRequest);
    // Compared from the fifth byte on, because the first four hold the length, which differs
    // anyway. On a packet of fewer than four bytes substr throws, so an empty one cannot pass as
    // "not an SSLRequest".
    EXPECT_NE(FirstPacketFor(QStringLiteral("disable")).substr(4), sslRequest.substr(4));
    try {
        // Both steps stand inside the try, so the wrong value may be refused while parsing or on
        // opening; either way the message must name sslmode.
        seat::ServerConnection(
            seat::ServerSettings::FromConnInfo(QStringLiteral("host=127.0.0.1 sslmode=sometimes")))
            .Open();
        ADD_FAILURE() << "connected";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("sslmode"));
    }
}

TEST_F(ServerConnect, PasswordComesFromThePasswordFileOrAPromptAndIsNeverShown) {
    // Dropping the role first lets the test run again on a cluster where it was left behind.
    Cluster().Psql(
        QStringLiteral("DROP ROLE IF EXISTS pwuser; "
                       "CREATE ROLE pwuser LOGIN PASSWORD 'Right-Pw-731'"));
    QTemporaryDir dir;
    const QString passFile = dir.filePath(QStringLiteral("pgpass"));
    {
        QFile file(passFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The fields are host, port, database, user and password; the stars match whatever socket
        // directory and port the cluster has.
        file.write("*:*:*:pwuser:Right-Pw-731\n");
    }
    // On Unix libpq ignores a password file that the group or others can access, and the attempt
    // with the file would then fail.
    ASSERT_EQ(::chmod(QFile::encodeName(passFile).constData(), 0600), 0);

    // Returns "connected" or the error text, with a prefix where the error asks for a password. An
    // empty password stands for none given.
    const auto attempt = [&](const QString& password, bool withFile) -> std::string {
        seat::ServerSettings settings = SettingsFor(QStringLiteral("pwuser"));
        // Without the file the keyword points to a path that does not exist. Left unset, libpq
        // would look into the password file of whoever runs the tests.
        settings.keywords[QStringLiteral("passfile")] =
            withFile ? passFile : dir.filePath(QStringLiteral("none"));
        seat::ServerConnection connection(settings);
        if (!password.isEmpty()) {
            connection.SetPassword(password);
        }
        try {
            connection.Open();
            return "connected";
        } catch (const seat::PasswordNeededError& e) {
            // The one failure a password prompt can mend.
            return std::string("needs a password: ") + e.what();
        } catch (const StoreError& e) {
            return e.what();
        }
    };
    const QString hbaFile = Cluster().Psql(QStringLiteral("SHOW hba_file")).trimmed();
    // An ASSERT inside a lambda returns only from the lambda, so a failure here does not stop the
    // test itself.
    const auto setHba = [&](const QByteArray& rules) {
        QFile hba(hbaFile);
        ASSERT_TRUE(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hba.write(rules);
        hba.close();
        Cluster().Psql(QStringLiteral("SELECT pg_reload_conf()"));
    };
    // PostgreSQL uses the first line that matches, so the rule for pwuser has to come before the
    // one that trusts everybody.
    setHba("local all pwuser scram-sha-256\nlocal all all trust\n");
    // The server rereads the file when it gets round to the signal.
    for (int i = 0; i < 100 && attempt(QString(), false) == "connected"; ++i) {
        QThread::msleep(20);
    }

    // Each source of the password is tried alone: first the file, then the one given by
    // SetPassword, then neither.
    EXPECT_EQ(attempt(QString(), true), "connected");
    EXPECT_EQ(attempt(QStringLiteral("Right-Pw-731"), false), "connected");
    const std::string none = attempt(QString(), false);
    EXPECT_THAT(none,
                ::testing::StartsWith("needs a password: Cannot connect to the server pwuser@"));
    EXPECT_THAT(none, ::testing::HasSubstr("password"));
    const std::string wrong = attempt(QStringLiteral("Wrong-Pw-913"), false);
    EXPECT_THAT(wrong, ::testing::StartsWith("needs a password: Cannot connect"));
    // The server's own reason must be passed on, but not the password that was tried.
    EXPECT_THAT(wrong, ::testing::HasSubstr("password authentication failed"));
    EXPECT_THAT(wrong, ::testing::Not(::testing::HasSubstr("Wrong-Pw-913")));
    // Trust for everyone again, so that later connections to this cluster need no password.
    setHba("local all all trust\n");
}

}  // namespace
}  // namespace lucen::testing
