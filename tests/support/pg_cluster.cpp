/*
 * Runs a private PostgreSQL server out of one temporary folder that holds its data, socket and
 * log. The constructor works in a fixed order: check the programs, make the folder and give it to
 * the server's user, pick a port, run initdb, then Start. The server programs and psql go through
 * RunAsServerUser, which changes user when the process is root and turns a failure into an
 * exception with the output and the server log. m_running keeps Start and Stop from acting twice.
 */
#include "pg_cluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lucen::testing {

namespace {

// Available looks for initdb here and Bin builds the program paths from it.
const QString kBinDir = QStringLiteral("/usr/lib/postgresql/15/bin");

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

// A port nobody listens on; the server only uses it to name its socket file.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        // A fixed number will do when no socket can be had: the socket file lies in a folder of
        // this server's own.
        return 55432;
    }
    // sin_port stays 0, which asks the kernel for a free port; getsockname then reads back the one
    // it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 55432;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// QTemporaryDir makes the folder for its owner alone, so without the change of owner a server
// running as postgres could not enter it.
void GiveToServerUser(const QString& path) {
    if (!RunningAsRoot()) {
        return;
    }
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr ||
        ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + path.toStdString() + " to the postgres user");
    }
}

}  // namespace

bool PgCluster::Available() {
    return QFileInfo(kBinDir + QStringLiteral("/initdb")).isExecutable() &&
           (!RunningAsRoot() || ::getpwnam("postgres") != nullptr);
}

PgCluster::PgCluster(Options options)
    : m_options(options), m_dir(QDir::temp().filePath(QStringLiteral("lucen-pg-XXXXXX"))) {
    if (!Available()) {
        throw std::runtime_error("PostgreSQL 15 server programs are not installed");
    }
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder for the test server");
    }
    // Before initdb, which creates the data directory inside this folder as the server's user.
    GiveToServerUser(m_dir.path());
    m_dataDir = m_dir.filePath(QStringLiteral("data"));
    m_socketDir = m_dir.path();
    m_logFile = m_dir.filePath(QStringLiteral("server.log"));
    m_port = FreePort();
    // With trust, ConnInfo and Psql need no password. The C locale makes sorting the same on each
    // machine, and --no-sync saves flushing files that are thrown away.
    RunAsServerUser(
        Bin(QStringLiteral("initdb")),
        {QStringLiteral("--pgdata=") + m_dataDir, QStringLiteral("--username=") + SuperUser(),
         QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
         QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    Start();
}

PgCluster::~PgCluster() {
    // An exception must not leave a destructor. m_dir is destroyed after this body, so the folder
    // is removed once the stop was tried.
    try {
        Stop();
    } catch (const std::exception&) {
        // The folder goes anyway; a server left running loses its data directory.
    }
}

QString PgCluster::Bin(const QString& program) const {
    return kBinDir + QLatin1Char('/') + program;
}

// libpq takes a host that starts with a slash as a socket folder. The last arg call fills database
// and user in one pass, so a percent sign in the first is not taken for a placeholder.
QString PgCluster::ConnInfo(const QString& database, const QString& user) const {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(m_socketDir)
        .arg(m_port)
        .arg(database, user);
}

void PgCluster::Start() {
    if (m_running) {
        return;
    }
    // pg_ctl takes the server's options as one string. With port 40123, durable off and
    // maxConnections 20 it is "-c listen_addresses='' -k <folder> -p 40123 -c fsync=off -c
    // max_connections=20".
    QString options =
        QStringLiteral("-c listen_addresses='' -k %1 -p %2").arg(m_socketDir).arg(m_port);
    if (!m_options.durable) {
        options += QStringLiteral(" -c fsync=off");
    }
    if (m_options.maxConnections > 0) {
        options += QStringLiteral(" -c max_connections=%1").arg(m_options.maxConnections);
    }
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"), m_dataDir,
                     QStringLiteral("-l"), m_logFile, QStringLiteral("-o"), options});
    // Set only after pg_ctl -w has seen the server ready; a failed start throws before this.
    m_running = true;
}

void PgCluster::Stop() {
    if (!m_running) {
        return;
    }
    // Cleared before the command, so when the stop throws, the destructor does not try it again.
    m_running = false;
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-D"), m_dataDir});
}

void PgCluster::Restart() {
    // No options are given: pg_ctl restart reuses those of the last start.
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("restart"), QStringLiteral("-w"), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-D"), m_dataDir});
    m_running = true;
}

QString PgCluster::Psql(const QString& sql, const QString& database) const {
    // -X skips the user's psqlrc, and -A with -t leaves bare values, so SELECT 1 returns "1" and a
    // line break.
    return RunAsServerUser(
        Bin(QStringLiteral("psql")),
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_socketDir,
         QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), SuperUser(),
         QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
}

QString PgCluster::RunAsServerUser(const QString& program, const QStringList& arguments,
                                   bool mustSucceed) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (RunningAsRoot()) {
        // The "--" ends runuser's own options, so those that follow the program reach the program.
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    const bool finished = process.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    // A timeout after 120 seconds or a program that did not start leaves finished false. The exit
    // code counts only after a normal exit.
    if (mustSucceed &&
        (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        QFile log(m_logFile);
        // Before the first start there is no log, and a failing initdb is reported with its own
        // output alone.
        const QString serverLog =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        throw std::runtime_error(QFileInfo(program).fileName().toStdString() +
                                 " failed: " + output.toStdString() + serverLog.toStdString());
    }
    return output;
}

}  // namespace lucen::testing
