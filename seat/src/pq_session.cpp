/*
 * Runs statements on a PostgreSQL server through libpq. PqSession keeps settings and password,
 * connects when a statement needs it, trying the listed hosts in turn, and turns failures into
 * ServerError or PasswordNeededError. Parameters travel as PqParam, which wipes its bytes, and
 * answers come back as PqResult. Because the session reconnects by itself, PqTransaction notes the
 * connection it began on and refuses to go on in another. RetryDelay gives growing, random pauses
 * between attempts.
 */
#include <lucen/cipher/wipe.h>
#include <lucen/content/wipe.h>
#include "libpq.h"

#include <lucen/seat/pq_session.h>
#include <lucen/store/platform.h>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace lucen::seat {

namespace {

// connect_timeout when the settings name none: a host that does not answer is given up on.
constexpr int kDefaultConnectSeconds = 30;
// 08001: the client could not make a connection; 08006: a connection failed in use.
const QString kCannotConnect = QStringLiteral("08001");
const QString kConnectionFailure = QStringLiteral("08006");

// Empty parts are left out with their separator: user "seat", host "db1", port "5432" and database
// "records" give seat@db1:5432/records, and nothing at all gives localhost.
QString FormatLabel(const QString& user, const QString& host, const QString& port,
                    const QString& database) {
    QString label;
    if (!user.isEmpty()) {
        label += user + u'@';
    }
    label += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty()) {
        label += u':' + port;
    }
    if (!database.isEmpty()) {
        label += u'/' + database;
    }
    return label;
}

// A libpq message in verbose form ("FATAL:  53300: sorry, ...\nLOCATION: ...") split into its
// SQLSTATE and the text a person reads. The severity word may be translated; the state is not.
void SplitVerbose(const QString& verbose, QString& text, QString& sqlState) {
    // "FATAL:  53300: sorry" gives the state 53300 and the text "FATAL:  sorry". An error raised
    // by libpq itself, such as a refused connection, has no such code and leaves the state empty.
    static const QRegularExpression state(QStringLiteral(":  ([0-9A-Z]{5}): "));
    static const QRegularExpression location(QStringLiteral("\\n[^\\n]*LOCATION:[^\\n]*"));
    text = verbose;
    const QRegularExpressionMatch match = state.match(text);
    if (match.hasMatch()) {
        // A state the caller already has is kept.
        if (sqlState.isEmpty()) {
            sqlState = match.captured(1);
        }
        text.replace(match.capturedStart(0), match.capturedLength(0), QStringLiteral(":  "));
    }
    text.replace(location, QString());
    text = text.trimmed();
}

// The message texts are needed beside the state: "no password supplied" comes from libpq, before
// the server has sent a code.
bool AsksForPassword(const QString& message, const QString& sqlState) {
    return sqlState == QLatin1String("28P01") ||
           message.contains(QLatin1String("no password supplied")) ||
           message.contains(QLatin1String("password authentication failed"));
}

// Splitting an empty string would give a list of one empty entry; callers count the entries and
// need zero here.
QStringList SplitList(const QString& value) {
    return value.isEmpty() ? QStringList() : value.split(u',');
}

}  // namespace

// Wipes the value when the parameter goes, as it may hold personal or secret data.
PqParam::~PqParam() {
    // Shared: another parameter or the caller still reads these bytes, and the last one wipes.
    if (!m_value.isEmpty() && m_value.isDetached()) {
        cipher::WipeBytes(m_value.data(), static_cast<std::size_t>(m_value.size()));
    }
}

// Sets no type, so the server takes it from the place the parameter has in the statement.
PqParam PqParam::Text(const QString& text) {
    PqParam p;
    p.m_value = text.toUtf8();
    return p;
}

// Shares the caller's bytes instead of copying them, which is why the destructor first looks
// whether it is the last owner.
PqParam PqParam::Bytes(const QByteArray& bytes) {
    PqParam p;
    p.m_value = bytes;
    // An empty QByteArray has no data pointer; libpq reads a binary value by pointer and length.
    if (p.m_value.isNull()) {
        p.m_value = QByteArray("", 0);
    }
    p.m_binary = true;
    p.m_type = 17;  // bytea
    return p;
}

// Sent as decimal text but declared bigint, so the server does not have to infer a type.
PqParam PqParam::Int(std::int64_t value) {
    PqParam p;
    p.m_value = QByteArray::number(static_cast<qlonglong>(value));
    p.m_type = 20;  // bigint
    return p;
}

PqParam PqParam::Null() {
    PqParam p;
    p.m_null = true;
    return p;
}

// The result is released through PQclear, so callers never clear it themselves.
PqResult::PqResult(pg_result* result) : m_result(result, [](pg_result* r) { Pq().clear(r); }) {}

int PqResult::Rows() const {
    return m_result ? Pq().ntuples(m_result.get()) : 0;
}

int PqResult::Columns() const {
    return m_result ? Pq().nfields(m_result.get()) : 0;
}

// Like the readers below, needs a result and a row and column in range. Those readers give empty
// bytes or text for a NULL, so ask here first where the difference matters.
bool PqResult::IsNull(int row, int column) const {
    return Pq().getisnull(m_result.get(), row, column) != 0;
}

QByteArray PqResult::Raw(int row, int column) const {
    return QByteArray(Pq().getvalue(m_result.get(), row, column),
                      Pq().getlength(m_result.get(), row, column));
}

QString PqResult::Text(int row, int column) const {
    return QString::fromUtf8(Pq().getvalue(m_result.get(), row, column),
                             Pq().getlength(m_result.get(), row, column));
}

// A binary column is copied as it is. In text form the server sends an escaped spelling, such as
// \x0041, which is decoded to the two bytes 00 and 41.
QByteArray PqResult::Bytes(int row, int column) const {
    if (Pq().fformat(m_result.get(), column) == 1) {
        return Raw(row, column);
    }
    std::size_t length = 0;
    unsigned char* bytes = Pq().unescapeBytea(
        reinterpret_cast<const unsigned char*>(Pq().getvalue(m_result.get(), row, column)),
        &length);
    if (bytes == nullptr) {
        throw store::StoreError("The server sent a bytea value that cannot be read");
    }
    QByteArray copy(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    // libpq's unescaped copy is freed wiped, like every copy of ours.
    cipher::WipeBytes(bytes, length);
    Pq().freemem(bytes);
    return copy;
}

// Reads a whole number from either format. A NULL has length zero and throws in both, so callers
// check IsNull() first.
std::int64_t PqResult::Int(int row, int column) const {
    const char* value = Pq().getvalue(m_result.get(), row, column);
    const int length = Pq().getlength(m_result.get(), row, column);
    if (Pq().fformat(m_result.get(), column) == 1) {
        // Network byte order, as wide as the column's type.
        if (length != 2 && length != 4 && length != 8) {
            throw store::StoreError("The server sent a whole number of an unknown width");
        }
        std::uint64_t bits = 0;
        for (int i = 0; i < length; ++i) {
            bits = (bits << 8) | static_cast<unsigned char>(value[i]);
        }
        // Moves the value's sign bit to the top and back, so that narrow negatives stay negative.
        // A smallint FF FE gives bits 0xFFFE and 48 unused bits; shifted up and down again it
        // reads as -2, not 65534.
        const int unused = 64 - 8 * length;
        return static_cast<std::int64_t>(bits << unused) >> unused;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value, value + length, number);
    // The whole text must be consumed: "12" passes, while "12a", "1.5" and an empty text throw.
    if (error != std::errc() || end != value + length) {
        throw store::StoreError("The server sent '" +
                                std::string(value, static_cast<size_t>(length)) +
                                "' where a whole number belongs");
    }
    return number;
}

// libpq gives an empty text for a command that has no row count, which reads as 0.
int PqResult::Affected() const {
    return m_result ? std::atoi(Pq().cmdTuples(m_result.get())) : 0;
}

PqSession::PqSession(ServerSettings settings) : m_settings(std::move(settings)) {}

// The connection closes first, then the password kept for reconnecting is wiped.
PqSession::~PqSession() {
    Disconnect();
    content::WipeString(m_password);
}

void PqSession::SetPassword(const QString& password) {
    content::WipeString(m_password);
    // A copy of the session's own: a shared one would be copied again by the wipe, and the
    // bytes the wipe should reach stay where they were.
    m_password = QString(password.constData(), password.size());
}

// Reports what libpq last saw. A connection the server has dropped may look fine until a statement
// fails on it.
bool PqSession::IsConnected() const {
    return m_conn != nullptr && Pq().status(m_conn) == CONNECTION_OK;
}

void PqSession::Disconnect() {
    if (m_conn != nullptr) {
        Pq().finish(m_conn);
        m_conn = nullptr;
    }
}

// For a caller that checks now and then. It does not know of transactions: closing the connection
// ends one that is open, so call it between them.
bool PqSession::DisconnectIfIdle(std::chrono::milliseconds idle) {
    if (m_conn == nullptr || std::chrono::steady_clock::now() - m_lastUse < idle) {
        return false;
    }
    Disconnect();
    return true;
}

void PqSession::Touch() {
    m_lastUse = std::chrono::steady_clock::now();
}

// Tries one entry of the host list and returns a ready connection, or null with error and, if
// there is one, sqlState filled. The caller owns the connection. It is opened without blocking so
// that the deadline here holds, because libpq does not apply connect_timeout when the program
// polls.
pg_conn* PqSession::ConnectTo(std::size_t host, QString& error, QString& sqlState) {
    const QStringList hosts = SplitList(m_settings.Value(QStringLiteral("host")));
    const QStringList addresses = SplitList(m_settings.Value(QStringLiteral("hostaddr")));
    const QStringList ports = SplitList(m_settings.Value(QStringLiteral("port")));
    // A single entry serves every host, a longer list is read by position. With hosts "a,b" and
    // port "5432", host 1 is b on 5432; with ports "5432,5433" it is b on 5433. A position past
    // the end gives an empty value, which add() drops.
    auto pick = [host](const QStringList& list) {
        if (list.isEmpty()) {
            return QString();
        }
        return list.size() == 1 ? list.front() : list.value(static_cast<qsizetype>(host)).trimmed();
    };
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    auto add = [&](const QString& key, const QString& value) {
        if (!value.isEmpty()) {
            keys.push_back(key.toUtf8());
            values.push_back(value.toUtf8());
        }
    };
    bool encoding = false;
    for (const auto& [keyword, value] : m_settings.keywords) {
        // Left out of the copy because libpq would otherwise receive the full lists and go through
        // the hosts itself, under one deadline.
        if (keyword == QLatin1String("host") || keyword == QLatin1String("hostaddr") ||
            keyword == QLatin1String("port")) {
            continue;
        }
        encoding = encoding || keyword == QLatin1String("client_encoding");
        add(keyword, value);
    }
    add(QStringLiteral("host"), pick(hosts));
    add(QStringLiteral("hostaddr"), pick(addresses));
    add(QStringLiteral("port"), pick(ports));
    // Statements and results are converted as UTF-8 throughout, so that is asked for unless the
    // settings name an encoding.
    if (!encoding) {
        add(QStringLiteral("client_encoding"), QStringLiteral("UTF8"));
    }
    // Added last: for a repeated keyword libpq keeps the later value, so this password wins over
    // one in the settings.
    add(QStringLiteral("password"), m_password);
    std::vector<const char*> keyPointers;
    std::vector<const char*> valuePointers;
    // Pointers are taken once both lists are complete; the two arrays must stay parallel and end
    // in null.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].constData());
        valuePointers.push_back(values[i].constData());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);

    // A missing, unreadable, zero or negative value becomes 30 seconds, and 1 becomes 2. Each host
    // gets this time anew, so three silent hosts can take 90 seconds.
    int seconds = m_settings.Value(QStringLiteral("connect_timeout")).toInt();
    if (seconds <= 0) {
        seconds = kDefaultConnectSeconds;
    }
    // libpq's own floor: one second is too short to connect at all.
    seconds = std::max(seconds, 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    // The last argument 0 makes libpq take dbname as a plain name instead of expanding it as a
    // connection string.
    pg_conn* conn = Pq().connectStartParams(keyPointers.data(), valuePointers.data(), 0);
    // libpq has made its own copies by now, so these, the password among them, can be wiped
    // whether or not the call succeeded.
    for (QByteArray& value : values) {
        cipher::WipeBytes(value.data(), static_cast<std::size_t>(value.size()));
    }
    if (conn == nullptr) {
        error = QStringLiteral("out of memory");
        return nullptr;
    }
    // Verbose: the server's refusal then carries its SQLSTATE, whatever language it speaks.
    Pq().setErrorVerbosity(conn, PQERRORS_VERBOSE);
    // libpq asks that the first wait be for writing, as if a poll had just returned that state.
    PostgresPollingStatusType status =
        Pq().status(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The socket is asked for in each round because libpq may replace it between polls. With
        // no time left the wait is skipped and counts as no answer.
        const int ready = left.count() > 0 ? platform::WaitSocket(Pq().socket(conn),
                                                                  status != PGRES_POLLING_READING,
                                                                  static_cast<int>(left.count()))
                                           : 0;
        if (ready == 0) {
            error = QStringLiteral("no answer within %1 seconds").arg(seconds);
            Pq().finish(conn);
            return nullptr;
        }
        if (ready < 0 && errno != EINTR) {
            break;
        }
        status = Pq().connectPoll(conn);
    }
    if (status != PGRES_POLLING_OK || Pq().status(conn) != CONNECTION_OK) {
        // The message belongs to the connection and must be read before it is finished.
        SplitVerbose(QString::fromUtf8(Pq().errorMessage(conn)), error, sqlState);
        Pq().finish(conn);
        return nullptr;
    }
    // Later errors are read through the result's own fields, so their text needs no code or source
    // location in it.
    Pq().setErrorVerbosity(conn, PQERRORS_DEFAULT);
    return conn;
}

void PqSession::Connect() {
    if (IsConnected()) {
        return;
    }
    // A broken connection still holds its socket and memory; it is released before a new one takes
    // its place.
    Disconnect();
    // At least one attempt is made even when the settings name no host, which leaves the choice to
    // libpq's default.
    const std::size_t hosts = static_cast<std::size_t>(std::max<qsizetype>(
        {SplitList(m_settings.Value(QStringLiteral("host"))).size(),
         SplitList(m_settings.Value(QStringLiteral("hostaddr"))).size(), qsizetype{1}}));
    QStringList reasons;
    QString sqlState;
    bool password = false;
    for (std::size_t host = 0; host < hosts; ++host) {
        QString error;
        QString state;
        if (pg_conn* conn = ConnectTo(host, error, state)) {
            m_conn = conn;
            Touch();
            return;
        }
        // The message goes into exceptions that callers may show or store. The check for an empty
        // password matters: replacing an empty text would put asterisks between all characters.
        if (!m_password.isEmpty()) {
            error.replace(m_password, QStringLiteral("***"));
        }
        // One host asking for a password is enough to ask the user, even if the others failed for
        // different reasons.
        password = password || AsksForPassword(error, state);
        // The first state found is reported: hosts answering with none and then 53300 give 53300,
        // and none at all gives 08001.
        if (sqlState.isEmpty()) {
            sqlState = state;
        }
        reasons << error;
    }
    const std::string message = QStringLiteral("Cannot connect to the server %1: %2")
                                    .arg(Label(), reasons.join(QLatin1String("; ")))
                                    .toStdString();
    if (password) {
        throw PasswordNeededError(message);
    }
    throw ServerError(message, sqlState.isEmpty() ? kCannotConnect : sqlState, true);
}

PqResult PqSession::Exec(const QString& sql, const std::vector<PqParam>& params,
                         bool binaryResult) {
    // Opens the connection again if it was closed or lost. What belonged to the old one, such as a
    // transaction or a LISTEN, is gone, so callers relying on it must compare Handle().
    Connect();
    const QByteArray text = sql.toUtf8();
    std::vector<unsigned> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PqParam& p : params) {
        types.push_back(p.Type());
        // The pointers lead into params, which stays alive through the call. A null pointer is how
        // libpq is told of SQL NULL; an empty value has a pointer and length 0.
        values.push_back(p.IsNull() ? nullptr : p.Value().constData());
        lengths.push_back(static_cast<int>(p.Value().size()));
        formats.push_back(p.IsBinary() ? 1 : 0);
    }
    const int n = static_cast<int>(params.size());
    // An unnamed statement: parsed, bound and run in one round trip, gone when it ends.
    PqResult result(Pq().execParams(m_conn, text.constData(), n, n > 0 ? types.data() : nullptr,
                                    n > 0 ? values.data() : nullptr,
                                    n > 0 ? lengths.data() : nullptr,
                                    n > 0 ? formats.data() : nullptr, binaryResult ? 1 : 0));
    Touch();
    const ExecStatusType status =
        result.Handle() != nullptr ? Pq().resultStatus(result.Handle()) : PGRES_FATAL_ERROR;
    // Any other status is an error here, including an empty statement or the start of a COPY.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return result;
    }
    QString state;
    QString message;
    if (result.Handle() != nullptr) {
        const char* field = Pq().resultErrorField(result.Handle(), PG_DIAG_SQLSTATE);
        state = field != nullptr ? QString::fromLatin1(field) : QString();
        message = QString::fromUtf8(Pq().resultErrorMessage(result.Handle())).trimmed();
    }
    // Without a result, or with one that has no text, the connection holds the reason. It is read
    // before Disconnect() below, which frees it.
    if (message.isEmpty()) {
        message = QString::fromUtf8(Pq().errorMessage(m_conn)).trimmed();
    }
    const bool lost = Pq().status(m_conn) != CONNECTION_OK;
    if (lost) {
        Disconnect();
        if (state.isEmpty()) {
            state = kConnectionFailure;
        }
    }
    throw ServerError(QStringLiteral("%1 (server %2)").arg(message, Label()).toStdString(), state,
                      lost);
}

// Once connected, the label names the host that actually answered; before that it shows the
// settings, which may be a whole list.
QString PqSession::Label() const {
    if (IsConnected()) {
        return FormatLabel(
            QString::fromUtf8(Pq().user(m_conn)), QString::fromUtf8(Pq().host(m_conn)),
            QString::fromUtf8(Pq().port(m_conn)), QString::fromUtf8(Pq().db(m_conn)));
    }
    QString host = m_settings.Value(QStringLiteral("host"));
    if (host.isEmpty()) {
        host = m_settings.Value(QStringLiteral("hostaddr"));
    }
    return FormatLabel(m_settings.Value(QStringLiteral("user")), host,
                       m_settings.Value(QStringLiteral("port")),
                       m_settings.Value(QStringLiteral("dbname")));
}

int PqSession::ServerVersion() const {
    return IsConnected() ? Pq().serverVersion(m_conn) : 0;
}

// The read-only mode uses REPEATABLE READ so that its statements see one snapshot, even if a
// publish commits between them.
PqTransaction::PqTransaction(PqSession& session, Mode mode) : m_session(session) {
    m_session.Exec(mode == Mode::ReadWrite
                       ? QStringLiteral("BEGIN")
                       : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    // Taken after BEGIN, which may have opened a new connection.
    m_conn = m_session.Handle();
}

PqTransaction::~PqTransaction() {
    // Nothing to roll back when the transaction has ended or its connection was replaced; a
    // ROLLBACK would then reach a connection that never saw the BEGIN.
    if (!m_open || m_session.Handle() != m_conn || m_conn == nullptr) {
        return;
    }
    // Sent directly and not through PqSession::Exec, which could reconnect and throws on failure;
    // an exception leaving a destructor ends the program.
    PGresult* result = Pq().exec(m_conn, "ROLLBACK");
    const bool rolledBack = result != nullptr && Pq().resultStatus(result) == PGRES_COMMAND_OK;
    Pq().clear(result);
    if (!rolledBack) {
        // Whatever state the connection is in, it is not one to reuse.
        m_session.Disconnect();
    }
}

PqResult PqTransaction::Exec(const QString& sql, const std::vector<PqParam>& params,
                             bool binaryResult) {
    // A connection lost inside the transaction took the transaction with it; running on in a
    // new connection would commit half of it.
    if (!m_open || m_session.Handle() != m_conn || !m_session.IsConnected()) {
        m_open = false;
        throw ServerError("The transaction ended with its connection to the server " +
                              m_session.Label().toStdString(),
                          kConnectionFailure, true);
    }
    try {
        return m_session.Exec(sql, params, binaryResult);
    } catch (const ServerError& e) {
        // Other errors leave the transaction open on the server, though failed, so the destructor
        // still sends its ROLLBACK.
        if (e.ConnectionLost()) {
            m_open = false;
        }
        throw;
    }
}

// The last argument true limits the setting to this transaction. It goes through set_config
// because SET takes no parameters.
void PqTransaction::SetLocal(const QString& name, const QString& value) {
    Exec(QStringLiteral("SELECT pg_catalog.set_config($1, $2, true)"),
         {PqParam::Text(name), PqParam::Text(value)});
}

void PqTransaction::Commit() {
    const PqResult result = Exec(QStringLiteral("COMMIT"));
    // Cleared before the check below: in both outcomes the server has ended the transaction, and
    // the destructor must not send another ROLLBACK. If COMMIT itself throws, the flag stays set
    // unless the connection was lost.
    m_open = false;
    // COMMIT of a transaction that already failed answers ROLLBACK, without an error.
    if (std::strcmp(Pq().cmdStatus(result.Handle()), "COMMIT") != 0) {
        throw ServerError(
            "The transaction was rolled back by the server " + m_session.Label().toStdString(),
            QStringLiteral("40000"), false);
    }
}

// A longest pause below the first is raised to the first, so the pauses never shrink.
RetryDelay::RetryDelay(std::chrono::milliseconds first, std::chrono::milliseconds longest,
                       std::uint64_t seed)
    : m_first(first), m_longest(std::max(first, longest)), m_current(first), m_random(seed) {}

// Picks a pause between half the current step and the whole of it, then doubles the step up to the
// longest. With 1000 and 5000 ms the ranges are 500 to 1000, 1000 to 2000, 2000 to 4000, then 2500
// to 5000. The random part keeps many seats from coming back at the same moment.
std::chrono::milliseconds RetryDelay::Next() {
    const std::chrono::milliseconds upper = m_current;
    m_current = std::min(m_current * 2, m_longest);
    std::uniform_int_distribution<long long> pick(upper.count() / 2, upper.count());
    return std::chrono::milliseconds(pick(m_random));
}

// For use after a success, so that the next failure starts from the short pause again.
void RetryDelay::Reset() {
    m_current = m_first;
}

}  // namespace lucen::seat
