#pragma once

#include <lucen/seat/server.h>
#include <lucen/store/error.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

struct pg_conn;
struct pg_result;

namespace lucen::seat {

// A failure reported by the server or by libpq, with its SQLSTATE (five characters; empty when
// neither said one). Connection failures carry the class-08 state libpq or the server gave, so a
// caller can tell "the server is full" (53300) from "the server is away".
class ServerError : public store::StoreError {
public:
    ServerError(const std::string& message, QString sqlState, bool connectionLost)
        : store::StoreError(message), m_sqlState(std::move(sqlState)), m_lost(connectionLost) {}
    const QString& SqlState() const { return m_sqlState; }
    // Whether the connection is gone with it: the session reconnects on its next statement.
    bool ConnectionLost() const { return m_lost; }
    // 53300: too many connections. 57P03: the server is starting or shutting down.
    bool ServerBusy() const {
        return m_sqlState == QLatin1String("53300") || m_sqlState == QLatin1String("57P03");
    }

private:
    QString m_sqlState;
    bool m_lost;
};

// One value bound to a statement's $n. Text is sent as UTF-8 and typed by the server from the
// statement; Bytes go in binary as bytea; Int as bigint.
class PqParam {
public:
    // The last holder of a value's bytes wipes them: a text is copied into a buffer of the
    // parameter's own, which may hold a name or a key; bytes shared with the caller are the
    // caller's to wipe while it still holds them.
    ~PqParam();
    PqParam() = default;
    PqParam(const PqParam&) = default;
    PqParam(PqParam&&) = default;
    PqParam& operator=(const PqParam&) = default;
    PqParam& operator=(PqParam&&) = default;

    static PqParam Text(const QString& text);
    static PqParam Bytes(const QByteArray& bytes);
    static PqParam Int(std::int64_t value);
    static PqParam Null();

    const QByteArray& Value() const { return m_value; }
    bool IsNull() const { return m_null; }
    bool IsBinary() const { return m_binary; }
    unsigned Type() const { return m_type; }

private:
    QByteArray m_value;
    unsigned m_type = 0;  // 0: the server infers it
    bool m_binary = false;
    bool m_null = false;
};

// The rows of one statement, owned. Values are read by row and column from 0.
class PqResult {
public:
    PqResult() = default;
    explicit PqResult(pg_result* result);

    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    // The bytes as the server sent them (text form, or binary when asked).
    QByteArray Raw(int row, int column) const;
    QString Text(int row, int column) const;
    // A bytea column: the bytes themselves, from the text or the binary form.
    QByteArray Bytes(int row, int column) const;
    std::int64_t Int(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    int Affected() const;
    pg_result* Handle() const { return m_result.get(); }

private:
    std::shared_ptr<pg_result> m_result;
};

// One client of the server over libpq, made so that a pooler in transaction mode can stand in
// front: every statement is an unnamed parameterised one (PQexecParams), nothing is kept in the
// session (names are schema-qualified; a setting is SET LOCAL inside a transaction), and the
// connection is opened on the first statement and may be closed whenever no transaction is
// open. A multi-host connection string (host=a,b with target_session_attrs=read-write) is passed
// to libpq as it is; each host is tried with its own connect timeout, so a dead first host does
// not keep a standby out of reach.
//
// Not thread-safe: one session belongs to one thread at a time.
class PqSession {
public:
    explicit PqSession(ServerSettings settings);
    ~PqSession();
    PqSession(const PqSession&) = delete;
    PqSession& operator=(const PqSession&) = delete;

    // A password typed at a prompt; handed to libpq and never put in a message.
    void SetPassword(const QString& password);

    // Connects unless connected. Throws ServerError naming the server (and never the password);
    // PasswordNeededError when the server wants a password it was not given or refused it.
    void Connect();
    void Disconnect();
    bool IsConnected() const;
    // Closes the connection when no statement ran for `idle`; whether it closed one.
    bool DisconnectIfIdle(std::chrono::milliseconds idle);

    // Runs one statement with $1, $2, ... bound to `params`, connecting first when needed.
    // binaryResult: every column comes back in binary. Throws ServerError; a lost connection is
    // closed, and the next statement connects afresh.
    PqResult Exec(const QString& sql, const std::vector<PqParam>& params = {},
                  bool binaryResult = false);

    // "user@host:port/database" as libpq resolved it while connected, else from the settings.
    QString Label() const;
    // The server's version number (150004 for 15.4) while connected, else 0.
    int ServerVersion() const;
    pg_conn* Handle() const { return m_conn; }

private:
    pg_conn* ConnectTo(std::size_t host, QString& error, QString& sqlState);
    void Touch();

    ServerSettings m_settings;
    QString m_password;
    pg_conn* m_conn = nullptr;
    std::chrono::steady_clock::time_point m_lastUse{};
};

// A transaction on a session: BEGIN on construction, ROLLBACK unless committed. Settings made
// with SetLocal end with it, so nothing is left on a pooled server connection.
class PqTransaction {
public:
    enum class Mode { ReadWrite, ReadOnlySnapshot };
    explicit PqTransaction(PqSession& session, Mode mode = Mode::ReadWrite);
    ~PqTransaction();
    PqTransaction(const PqTransaction&) = delete;
    PqTransaction& operator=(const PqTransaction&) = delete;

    PqResult Exec(const QString& sql, const std::vector<PqParam>& params = {},
                  bool binaryResult = false);
    // SET LOCAL name = value, through set_config so the value is a parameter.
    void SetLocal(const QString& name, const QString& value);
    void Commit();

private:
    PqSession& m_session;
    pg_conn* m_conn = nullptr;  // the connection it began on
    bool m_open = true;
};

// The wait before the next retry: doubling from `first` up to `longest`, each wait drawn
// uniformly from its upper half, so that many seats refused at once do not come back at once.
class RetryDelay {
public:
    RetryDelay(std::chrono::milliseconds first, std::chrono::milliseconds longest,
               std::uint64_t seed);
    std::chrono::milliseconds Next();
    void Reset();

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
    std::chrono::milliseconds m_current;
    std::mt19937_64 m_random;
};

}  // namespace lucen::seat
