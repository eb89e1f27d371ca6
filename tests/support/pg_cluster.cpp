/*
 * Runs real PostgreSQL servers and a PgBouncer pooler for tests, each in a temporary folder of its
 * own. A cluster first gets its folder and port, then its data from initdb or pg_basebackup, and
 * is then started through pg_ctl; its destructor stops it before the folder goes. m_running
 * decides whether Start and Stop act, and Restart and Kill update it too. Under root, files are
 * handed to the postgres account and programs go through runuser. Process checks read /proc, so
 * this needs Linux.
 */
#include "pg_cluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace lucen::testing {

namespace {

const QString kBinDir = QStringLiteral("/usr/lib/postgresql/15/bin");

bool RunningAsRoot() {
    // The effective user is what counts, both for the right to chown and for the server's refusal
    // to run as root.
    return ::geteuid() == 0;
}

// A port nobody listens on; the server only uses it to name its socket file.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        // The fallback when no socket can be made or bound. Servers can share this number, since
        // each keeps its socket file in its own folder.
        return 55432;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 55432;
    // sin_port is still 0, which asks the kernel for a free port; getsockname then reads back the
    // one it chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

void GiveToServerUser(const QString& path) {
    // Without root the programs run as the current user, who already owns the files.
    if (!RunningAsRoot()) {
        return;
    }
    const passwd* user = ::getpwnam("postgres");
    // Changes just this one path, not what lies inside it, so files created later have to be
    // handed over separately.
    if (user == nullptr ||
        ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + path.toStdString() + " to the postgres user");
    }
}

// Whether a process is gone; a zombie nobody reaped counts as gone.
bool ProcessGone(pid_t pid) {
    // Signal 0 delivers nothing and merely asks whether the process can be signalled.
    if (::kill(pid, 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // The process may end between the kill above and this open.
        return true;
    }
    const QByteArray text = stat.readAll();
    // The command name may itself contain spaces or ')', so the last ')' marks its end. In "42
    // (postgres) Z 1" it is at index 12 and the state letter at 14.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// Polls every 20 ms until all the processes are gone. The list is checked before the time, so an
// empty list succeeds at once and even a limit of 0 gets one full pass.
bool WaitGone(const std::vector<pid_t>& pids, int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool all = true;
        for (const pid_t pid : pids) {
            all = all && ProcessGone(pid);
        }
        if (all) {
            return true;
        }
        if (timer.elapsed() > ms) {
            return false;
        }
        QThread::msleep(20);
    }
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&ok));
        // Skips entries such as "self" that are not process ids.
        if (!ok) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that ended after the listing was made is simply left out.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        // "pid (comm) state ppid ..."
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // After the ')' field 0 is the state and field 1 the parent: "S 812 ..." belongs to parent
        // 812. Just direct children are found, which suffices for PostgreSQL, whose server
        // processes are all forked by the postmaster.
        if (fields.size() > 1 && fields[1].toInt() == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

// Tells whether something accepts TCP connections on this loopback port; the connection is closed
// again at once.
bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

QString ReadAll(const QString& file) {
    QFile f(file);
    // An unreadable file gives an empty string: callers then see an empty log, or a process id
    // that fails to parse.
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// Runs a program, as the postgres user when we are root; its output, or throws.
QString RunAsPostgres(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output joins normal output, so it ends up in the exception's text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // "--" ends runuser's own options, so that arguments such as -d reach the program.
    if (RunningAsRoot()) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    const bool finished = process.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(QFileInfo(program).fileName().toStdString() +
                                 " failed: " + output.toStdString());
    }
    return output;
}

const QString kPgBouncer = QStringLiteral("/usr/sbin/pgbouncer");

}  // namespace

bool PgCluster::Available() {
    // initdb stands for the whole set of server programs. Under root the postgres account is
    // needed too.
    return QFileInfo(kBinDir + QStringLiteral("/initdb")).isExecutable() &&
           (!RunningAsRoot() || ::getpwnam("postgres") != nullptr);
}

// Once the delegated constructor has finished, the object counts as built, so if initdb or Start
// throws, the destructor still runs and the folder is removed.
PgCluster::PgCluster(Options options) : PgCluster(std::move(options), NoInit{}) {
    // Trust lets every role log in without a password, and the C locale makes sort order the same
    // on each machine.
    RunAsServerUser(
        Bin(QStringLiteral("initdb")),
        {QStringLiteral("--pgdata=") + m_dataDir, QStringLiteral("--username=") + SuperUser(),
         QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
         QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    Start();
}

std::unique_ptr<PgCluster> PgCluster::StandbyOf(const PgCluster& primary, Options options) {
    // The constructor is private, so make_unique cannot reach it. From here on the pointer cleans
    // up if the copy or the start throws.
    std::unique_ptr<PgCluster> standby(new PgCluster(std::move(options), NoInit{}));
    // -R writes primary_conninfo (the primary's socket and port) and standby.signal.
    standby->RunAsServerUser(
        standby->Bin(QStringLiteral("pg_basebackup")),
        {QStringLiteral("--pgdata=") + standby->m_dataDir, QStringLiteral("--write-recovery-conf"),
         QStringLiteral("--wal-method=stream"), QStringLiteral("--checkpoint=fast"),
         QStringLiteral("--no-sync"), QStringLiteral("--host=") + primary.m_socketDir,
         QStringLiteral("--port=") + QString::number(primary.m_port),
         QStringLiteral("--username=") + SuperUser()});
    // Settings given on the primary's command line are not in the copied folder; a standby that
    // needs them must get them through its own options.
    standby->Start();
    return standby;
}

std::unique_ptr<PgCluster> PgCluster::StandbyOf(const PgCluster& primary) {
    return StandbyOf(primary, Options{});
}

// Prepares folder, names and port but leaves the data folder uncreated, for initdb or
// pg_basebackup to make. If it throws, ~PgCluster does not run, but m_dir still removes the
// folder.
PgCluster::PgCluster(Options options, NoInit)
    : m_options(std::move(options)),
      m_dir(QDir::temp().filePath(QStringLiteral("lucen-pg-XXXXXX"))) {
    if (!Available()) {
        throw std::runtime_error("PostgreSQL 15 server programs are not installed");
    }
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder for the test server");
    }
    // Must come before any server program runs: the temporary folder is open to its owner alone,
    // and the data folder is created inside it.
    GiveToServerUser(m_dir.path());
    m_dataDir = m_dir.filePath(QStringLiteral("data"));
    m_socketDir = m_dir.path();
    m_logFile = m_dir.filePath(QStringLiteral("server.log"));
    m_port = FreePort();
}

PgCluster::~PgCluster() {
    try {
        // Stop throws when pg_ctl fails, and an exception leaving a destructor would end the test
        // program. m_dir is destroyed after this body, so the server goes first.
        Stop();
    } catch (const std::exception&) {
        // The folder goes anyway; a server left running loses its data directory.
    }
}

QString PgCluster::Bin(const QString& program) const {
    return kBinDir + QLatin1Char('/') + program;
}

QString PgCluster::ConnInfo(const QString& database, const QString& user) const {
    // libpq takes a host that begins with '/' as a socket folder. The values go in unquoted, so
    // names must not contain spaces, quotes or backslashes.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(m_socketDir)
        .arg(m_port)
        .arg(database, user);
}

void PgCluster::Start() {
    if (m_running) {
        return;
    }
    // pg_ctl passes this string through a shell, so a setting with spaces needs its own quotes.
    // With maxConnections 20 and the setting wal_level=logical the tail reads "-c fsync=off -c
    // max_connections=20 -c wal_level=logical".
    QString options =
        QStringLiteral("-c listen_addresses='' -k %1 -p %2").arg(m_socketDir).arg(m_port);
    // Without fsync a crash of the operating system can lose data, but a killed server cannot: its
    // writes are already in the kernel's cache, so Kill followed by Start still recovers.
    if (!m_options.durable) {
        options += QStringLiteral(" -c fsync=off");
    }
    if (m_options.maxConnections > 0) {
        options += QStringLiteral(" -c max_connections=%1").arg(m_options.maxConnections);
    }
    // These come last, so a name also set above takes the caller's value.
    for (const QString& setting : m_options.settings) {
        options += QStringLiteral(" -c ") + setting;
    }
    // -w returns once the server accepts connections, so a test can query right after Start. -l
    // sends the server's output to the file that Log and LogErrors read.
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"), m_dataDir,
                     QStringLiteral("-l"), m_logFile, QStringLiteral("-o"), options});
    // Reached only when pg_ctl succeeded, since a failure throws above.
    m_running = true;
}

void PgCluster::Stop() {
    if (!m_running) {
        return;
    }
    // Cleared before the call, so that if pg_ctl throws here, the destructor does not try the same
    // stop again.
    m_running = false;
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-D"), m_dataDir});
}

void PgCluster::Restart() {
    // pg_ctl reuses the command line saved at the last start, so the port, socket folder and
    // settings stay as Start chose them.
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("restart"), QStringLiteral("-w"), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-D"), m_dataDir});
    m_running = true;
}

void PgCluster::Kill() {
    // The first line of postmaster.pid is the postmaster's process id.
    const QString pidLine =
        ReadAll(m_dataDir + QStringLiteral("/postmaster.pid")).section(u'\n', 0, 0);
    bool ok = false;
    const pid_t postmaster = static_cast<pid_t>(pidLine.trimmed().toInt(&ok));
    // The check on the sign matters: kill with 0 signals the caller's own process group, and with
    // -1 every process it may signal.
    if (!ok || postmaster <= 0) {
        throw std::runtime_error("the server has no postmaster.pid to kill");
    }
    // Its children are found before it dies: afterwards they belong to another parent.
    std::vector<pid_t> all = ChildrenOf(postmaster);
    all.push_back(postmaster);
    ::kill(postmaster, SIGKILL);
    // The postmaster was killed first, so it can no longer replace the children that end here.
    for (const pid_t pid : all) {
        ::kill(pid, SIGKILL);
    }
    // Cleared before the wait, so that Start works afterwards and the destructor does not ask a
    // dead server to stop.
    m_running = false;
    // A surviving child would still hold the old shared memory, and PostgreSQL refuses to start on
    // the data folder while that is in use.
    if (!WaitGone(all, 30000)) {
        throw std::runtime_error("the killed server's processes did not end");
    }
}

void PgCluster::Promote() {
    RunAsServerUser(Bin(QStringLiteral("pg_ctl")), {QStringLiteral("promote"), QStringLiteral("-w"),
                                                    QStringLiteral("-D"), m_dataDir});
}

bool PgCluster::InRecovery() const {
    // psql prints a boolean as "t" or "f" followed by a newline, hence the trim.
    return Psql(QStringLiteral("SELECT pg_is_in_recovery()")).trimmed() == QLatin1String("t");
}

QString PgCluster::Log() const {
    return ReadAll(m_logFile);
}

qint64 PgCluster::LogSize() const {
    // Taken before a step and passed to LogErrors afterwards, this limits the result to errors
    // logged during that step. A missing log counts as 0.
    return QFileInfo(m_logFile).size();
}

QStringList PgCluster::LogErrors(qint64 from) const {
    QFile f(m_logFile);
    // An unreadable log gives an empty list, the same result as a log without errors.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) {
        return {};
    }
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(u'\n');
    // Relies on the default line prefix, which ends in the process id in brackets, as in "[812]
    // ERROR:  division by zero". A log_line_prefix setting without that "] " would make both
    // patterns match nothing.
    static const QRegularExpression error(QStringLiteral("\\] (ERROR|FATAL|PANIC):"));
    static const QRegularExpression statement(QStringLiteral("\\] STATEMENT:"));
    QStringList errors;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!error.match(lines[i]).hasMatch()) {
            continue;
        }
        QString entry = lines[i];
        // Looks at the very next line alone. An ERROR line directly followed by "[812] STATEMENT:
        // SELECT 1/0" becomes one entry of two lines.
        if (i + 1 < lines.size() && statement.match(lines[i + 1]).hasMatch()) {
            entry += u'\n' + lines[i + 1];
        }
        errors << entry;
    }
    return errors;
}

QString PgCluster::Psql(const QString& sql, const QString& database) const {
    // -X skips the user's psqlrc, and -q, -A and -t leave bare rows. Error output is merged in, so
    // notices and warnings appear in the result as well. Several statements in `sql` share one
    // transaction unless they contain their own BEGIN or COMMIT.
    return RunAsServerUser(
        Bin(QStringLiteral("psql")),
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_socketDir,
         QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), SuperUser(),
         QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
}

// Works like RunAsPostgres, but waits up to two minutes and adds the server's log to the error.
// With mustSucceed false it returns whatever was printed, even after a failure or timeout.
QString PgCluster::RunAsServerUser(const QString& program, const QStringList& arguments,
                                   bool mustSucceed) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (RunningAsRoot()) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    const bool finished = process.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (mustSucceed &&
        (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        // When a start fails, the reason is usually in the server's log rather than in pg_ctl's
        // output.
        QFile log(m_logFile);
        const QString serverLog =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        throw std::runtime_error(QFileInfo(program).fileName().toStdString() +
                                 " failed: " + output.toStdString() + serverLog.toStdString());
    }
    return output;
}

QString FailoverConnInfo(const PgCluster& first, const PgCluster& second, const QString& database,
                         const QString& user) {
    // Hosts and ports pair up by position: host=/a,/b port=5001,5002 tries /a on 5001, then /b on
    // 5002.
    return QStringLiteral("host=%1,%2 port=%3,%4 dbname=%5 user=%6 target_session_attrs=read-write")
        .arg(first.SocketDir(), second.SocketDir())
        .arg(first.Port())
        .arg(second.Port())
        .arg(database, user);
}

bool PgBouncer::Available() {
    return QFileInfo(kPgBouncer).isExecutable() &&
           (!RunningAsRoot() || ::getpwnam("postgres") != nullptr);
}

// Nothing is delegated here, so if this constructor throws, ~PgBouncer does not run; a pooler
// already started has to be stopped by hand before the throw.
PgBouncer::PgBouncer(const PgCluster& server, Options options)
    : m_dir(QDir::temp().filePath(QStringLiteral("lucen-pgbouncer-XXXXXX"))) {
    if (!Available()) {
        throw std::runtime_error("the connection pooler is not installed");
    }
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder for the pooler");
    }
    GiveToServerUser(m_dir.path());
    m_pidFile = m_dir.filePath(QStringLiteral("pooler.pid"));
    m_logFile = m_dir.filePath(QStringLiteral("pooler.log"));
    // Unlike the server's port, this one is really listened on, over loopback TCP.
    m_port = FreePort();
    const QString users = m_dir.filePath(QStringLiteral("users.txt"));
    {
        // The inner block closes the file, so its contents are written out before the pooler reads
        // them. The same goes for the settings below.
        QFile file(users);
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write the pooler's user list");
        }
        QStringList names = options.users;
        // The superuser is let through whatever users the caller lists.
        names << PgCluster::SuperUser();
        for (const QString& name : names) {
            file.write(QStringLiteral("\"%1\" \"\"\n").arg(name).toUtf8());
        }
    }
    const QString ini = m_dir.filePath(QStringLiteral("pooler.ini"));
    {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write the pooler's settings");
        }
        // The "*" entry sends every database name to the same name on the server. Each arg call
        // fills the lowest marker left, so the calls must keep the order of the numbers.
        file.write(QStringLiteral("[databases]\n"
                                  "* = host=%1 port=%2\n"
                                  "[pgbouncer]\n"
                                  "listen_addr = 127.0.0.1\n"
                                  "listen_port = %3\n"
                                  "unix_socket_dir =\n"
                                  "auth_type = trust\n"
                                  "auth_file = %4\n"
                                  "pool_mode = %5\n"
                                  "default_pool_size = %6\n"
                                  "max_client_conn = %7\n"
                                  "logfile = %8\n"
                                  "pidfile = %9\n")
                       .arg(server.SocketDir())
                       .arg(server.Port())
                       .arg(m_port)
                       .arg(users, options.poolMode)
                       .arg(options.poolSize)
                       .arg(options.maxClients)
                       .arg(m_logFile, m_pidFile)
                       .toUtf8());
    }
    // Both files were just created by the current user, so under root the pooler's account needs
    // them handed over.
    GiveToServerUser(users);
    GiveToServerUser(ini);
    // -d puts the pooler in the background, so this returns before it is sure to be listening; the
    // loop below waits for that.
    RunAsPostgres(kPgBouncer, {QStringLiteral("-d"), QStringLiteral("-q"), ini});
    // Set before the wait, because Stop does nothing without it and the timeout below depends on
    // Stop.
    m_running = true;
    QElapsedTimer timer;
    timer.start();
    while (!CanConnect(m_port)) {
        if (timer.elapsed() > 15000) {
            // Read before the throw, since the log vanishes with the temporary folder.
            const QString log = Log();
            Stop();
            throw std::runtime_error("the pooler did not start listening: " + log.toStdString());
        }
        QThread::msleep(20);
    }
}

PgBouncer::~PgBouncer() {
    // Runs while m_dir still exists, as the pid file that Stop reads is inside it.
    Stop();
}

QString PgBouncer::ConnInfo(const QString& database, const QString& user) const {
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3")
        .arg(m_port)
        .arg(database, user);
}

QString PgBouncer::Log() const {
    return ReadAll(m_logFile);
}

void PgBouncer::Stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    bool ok = false;
    // The background pooler is not a QProcess child, so its id comes from the pid file. A missing
    // or garbled file leaves `ok` false and no signal is sent.
    const pid_t pid = static_cast<pid_t>(ReadAll(m_pidFile).trimmed().toInt(&ok));
    if (ok && pid > 0) {
        // SIGTERM: shut down at once, every client dropped.
        ::kill(pid, SIGTERM);
        // Gives the pooler up to 15 seconds to end, so that its folder is not normally removed
        // under a running process.
        WaitGone({pid}, 15000);
    }
}

}  // namespace lucen::testing
