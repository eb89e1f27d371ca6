#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace lucen::testing {

// A throw-away PostgreSQL server for one test: initdb into a temporary folder, then pg_ctl start
// with its Unix socket in that folder and no TCP listener. Stopped and removed on destruction.
// Run as root (as CI does), the server runs as the `postgres` user, since initdb refuses root.
class PgCluster {
public:
    struct Options {
        // fsync on, as a real server runs: for benchmarks of what a commit costs. Tests run
        // without it, which changes nothing they can see.
        bool durable = false;
        int maxConnections = 0;  // 0: the server's default (100)
        // More `-c name=value` settings for the server's command line.
        QStringList settings;
    };
    // Throws std::runtime_error with the server's log when the server cannot be made or started.
    PgCluster() : PgCluster(Options{}) {}
    explicit PgCluster(Options options);
    ~PgCluster();
    // A streaming standby of `primary`: pg_basebackup -R from it into a folder of its own, then
    // started (read-only until Promote). The primary must be running.
    static std::unique_ptr<PgCluster> StandbyOf(const PgCluster& primary, Options options);
    static std::unique_ptr<PgCluster> StandbyOf(const PgCluster& primary);
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Whether the server programs are installed (tests report themselves skipped otherwise,
    // and fail under CI=true).
    static bool Available();

    const QString& SocketDir() const { return m_socketDir; }
    // The cluster's own files (heap, WAL), for tests that look at what reached the disk.
    const QString& DataDir() const { return m_dataDir; }
    int Port() const { return m_port; }
    static QString SuperUser() { return QStringLiteral("postgres"); }
    // A libpq connection string for `user` on `database` through the socket.
    QString ConnInfo(const QString& database = QStringLiteral("postgres"),
                     const QString& user = SuperUser()) const;

    void Stop();
    void Start();
    // SIGKILL to the postmaster and every process of it at once, as when its machine dies: no
    // shutdown checkpoint, no goodbye to any client. Start() recovers it.
    void Kill();
    // pg_ctl promote -w: a standby becomes a primary that takes writes.
    void Promote();
    bool InRecovery() const;
    // pg_ctl restart -m fast: every open connection is dropped.
    void Restart();
    // Runs SQL through psql as the superuser; throws with psql's output on failure.
    QString Psql(const QString& sql, const QString& database = QStringLiteral("postgres")) const;

    // The server's log as written so far, and its lines from byte `from` on that report an
    // error (ERROR, FATAL or PANIC), each with the STATEMENT line that follows it.
    QString Log() const;
    qint64 LogSize() const;
    QStringList LogErrors(qint64 from = 0) const;

private:
    struct NoInit {};
    PgCluster(Options options, NoInit);
    QString RunAsServerUser(const QString& program, const QStringList& arguments,
                            bool mustSucceed = true) const;
    QString Bin(const QString& program) const;

    Options m_options;
    QTemporaryDir m_dir;
    QString m_dataDir;
    QString m_socketDir;
    QString m_logFile;
    int m_port = 0;
    bool m_running = false;
};

// A libpq connection string naming the primary first and the standby second, which connects to
// whichever of them takes writes (target_session_attrs=read-write).
QString FailoverConnInfo(const PgCluster& first, const PgCluster& second, const QString& database,
                         const QString& user);

// A connection pooler in front of one PgCluster, in transaction mode unless told otherwise: its
// own ini and user list in a temporary folder, listening on a free loopback port, reaching the
// server through its Unix socket. Stopped and removed on destruction. As root it runs as the
// `postgres` user, as the server does (it refuses to run as root).
class PgBouncer {
public:
    struct Options {
        QString poolMode = QStringLiteral("transaction");
        int poolSize = 20;      // server connections per database and user
        int maxClients = 2000;  // client connections it accepts
        QStringList users;      // login roles it lets through (trust, like the test server)
    };
    PgBouncer(const PgCluster& server, Options options);
    ~PgBouncer();
    PgBouncer(const PgBouncer&) = delete;
    PgBouncer& operator=(const PgBouncer&) = delete;

    // Whether the pooler is installed (tests report themselves skipped otherwise, and fail
    // under CI=true).
    static bool Available();

    int Port() const { return m_port; }
    QString ConnInfo(const QString& database, const QString& user) const;
    QString Log() const;
    void Stop();

private:
    QTemporaryDir m_dir;
    QString m_pidFile;
    QString m_logFile;
    int m_port = 0;
    bool m_running = false;
};

}  // namespace lucen::testing
