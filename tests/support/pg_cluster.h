#pragma once

#include <QString>
#include <QTemporaryDir>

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
    };
    // Throws std::runtime_error with the server's log when the server cannot be made or started.
    PgCluster() : PgCluster(Options{}) {}
    explicit PgCluster(Options options);
    ~PgCluster();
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
    // pg_ctl restart -m fast: every open connection is dropped.
    void Restart();
    // Runs SQL through psql as the superuser; throws with psql's output on failure.
    QString Psql(const QString& sql, const QString& database = QStringLiteral("postgres")) const;

private:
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

}  // namespace lucen::testing
