/*
 * Lets Qt's SQL classes work over a PqSession. A QSqlQuery reaches PqSqlResult, which rewrites the
 * placeholders, turns bound values into parameters and passes the statement to PqDriver::Exec; the
 * rows come back whole and are read from memory. The driver owns the session, ties a transaction
 * to the connection it began on, and disconnects when idle outside a transaction. The session then
 * stays, and its next statement connects again.
 */
#include "libpq.h"

#include <lucen/seat/pq_driver.h>
#include <lucen/seat/pq_session.h>
#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <cstring>
#include <memory>

namespace lucen::seat {

namespace {

// Idle this long, a connection is given back to the server (or the pooler).
constexpr int kIdleCloseMs = 5000;

// PostgreSQL's type oids of the columns we read back as numbers, bytes or truth values.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

// The Qt type depends on the column's type alone, so data() and record() agree on it even for a
// NULL. Types not listed, such as timestamps, arrive as the server's text.
QMetaType TypeOf(Oid oid) {
    switch (oid) {
        case kBool:
            return QMetaType(QMetaType::Bool);
        case kBytea:
            return QMetaType(QMetaType::QByteArray);
        case kInt8:
            return QMetaType(QMetaType::LongLong);
        case kInt2:
        case kInt4:
            return QMetaType(QMetaType::Int);
        case kOid:
            return QMetaType(QMetaType::UInt);
        case kFloat4:
        case kFloat8:
        // A numeric is read as a double, so digits beyond a double's precision are rounded.
        case kNumeric:
            return QMetaType(QMetaType::Double);
        default:
            return QMetaType(QMetaType::QString);
    }
}

// Qt's positional '?' placeholders as PostgreSQL's $1, $2, ...; a '?' inside a quoted literal
// or identifier is text and stays.
QString ToDollarPlaceholders(const QString& sql) {
    // For example "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    // The quote character that opened the current literal or identifier; null outside of one.
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            out += c;
            if (c == quote) {
                // A doubled quote, as in 'it''s ?', closes here and opens again at the next
                // character, so the '?' is still inside.
                quote = QChar();
            }
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// Nulls are handled first because a typed null QVariant would otherwise be sent as its type's
// default value, such as 0 or false.
PqParam ParamOf(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        return PqParam::Null();
    }
    switch (value.typeId()) {
        case QMetaType::QByteArray:
            return PqParam::Bytes(value.toByteArray());
        case QMetaType::Bool:
            return PqParam::Text(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        case QMetaType::QDateTime:
            return PqParam::Text(value.toDateTime().toString(Qt::ISODateWithMs));
        case QMetaType::Double:
        case QMetaType::Float:
            // 17 significant digits bring the same double back: 0.1 goes as 0.10000000000000001
            // and parses to the identical bits. Fewer digits could change the value.
            return PqParam::Text(QString::number(value.toDouble(), 'g', 17));
        default:
            // Numbers go as text too: the server types them from the statement, as it would a
            // literal, so an integer column, a bigint and a LIMIT all take them.
            return PqParam::Text(value.toString());
    }
}

class PqDriver;

// One statement's state for Qt: the text from prepare() and the rows of the last run. The rows
// live here and not in the connection, so they stay readable after an idle disconnect.
class PqSqlResult : public QSqlResult {
public:
    explicit PqSqlResult(const PqDriver* driver);

protected:
    QVariant data(int i) override;
    bool isNull(int i) override;
    bool reset(const QString& sql) override;
    bool prepare(const QString& sql) override;
    bool exec() override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;

private:
    bool Run(const QString& sql, const std::vector<PqParam>& params);
    PqDriver* Driver() const;

    QString m_prepared;
    PqResult m_rows;
};

// The Qt driver. Between open() and close() it counts as open even while the idle timer has
// dropped the connection, since the session keeps its settings and password and reconnects by
// itself.
class PqDriver : public QSqlDriver {
public:
    PqDriver() {
        m_idle.setSingleShot(true);
        m_idle.setInterval(kIdleCloseMs);
        QObject::connect(&m_idle, &QTimer::timeout, &m_idle, [this] {
            // The timer may have been started before BEGIN and fire inside the transaction;
            // disconnecting then would end it. EndTransaction starts the timer again.
            if (m_session && !m_inTransaction) {
                m_session->Disconnect();
            }
        });
    }
    ~PqDriver() override { close(); }

    bool hasFeature(DriverFeature f) const override {
        switch (f) {
            case Transactions:
            // The size is known because the whole result is in memory once a statement has run.
            case QuerySize:
            case BLOB:
            case Unicode:
            case PreparedQueries:
            case PositionalPlaceholders:
                return true;
            default:
                return false;
        }
    }

    bool open(const QString& db, const QString& user, const QString& password, const QString& host,
              int port, const QString& options) override {
        // Opening again drops the earlier session, and with it a transaction still open there.
        close();
        try {
            ServerSettings settings = ServerSettings::FromConnInfo(options);
            // A separate argument wins over the same keyword in the options string, but an empty
            // one leaves the string's value. With options "host=a port=5433", host "b" and port 0,
            // the connection goes to b on 5433.
            auto set = [&settings](const char* key, const QString& value) {
                if (!value.isEmpty()) {
                    settings.keywords[QString::fromLatin1(key)] = value;
                }
            };
            set("dbname", db);
            set("user", user);
            set("host", host);
            set("port", port > 0 ? QString::number(port) : QString());
            m_session = std::make_unique<PqSession>(std::move(settings));
            m_session->SetPassword(password);
            // Connecting now makes open() report a wrong host or password instead of the first
            // query.
            m_session->Connect();
        } catch (const ServerError& e) {
            return FailOpen(e.what(), e.SqlState());
        } catch (const store::StoreError& e) {
            return FailOpen(e.what(), QString());
        }
        setOpen(true);
        setOpenError(false);
        StartIdle();
        return true;
    }

    // The timer stops before the session goes. Also run by the destructor and at the start of
    // open(), so it must work when nothing is open.
    void close() override {
        m_idle.stop();
        m_session.reset();
        m_inTransaction = false;
        if (isOpen()) {
            setOpen(false);
            setOpenError(false);
        }
    }

    QSqlResult* createResult() const override { return new PqSqlResult(this); }

    bool beginTransaction() override {
        if (!RunControl("BEGIN")) {
            return false;
        }
        // Set only once BEGIN has run: that statement may itself have reconnected, and Exec
        // compares later statements with the connection noted here.
        m_inTransaction = true;
        m_transactionConn = m_session->Handle();
        return true;
    }
    bool commitTransaction() override { return EndTransaction("COMMIT"); }
    bool rollbackTransaction() override { return EndTransaction("ROLLBACK"); }

    // Doubles inner quotes and wraps the name: a"b becomes "a""b". A name already in quotes is
    // returned as it is, so quoting twice does no harm.
    QString escapeIdentifier(const QString& identifier, IdentifierType) const override {
        if (identifier.size() > 1 && identifier.startsWith(u'"') && identifier.endsWith(u'"')) {
            return identifier;
        }
        QString quoted = identifier;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return u'"' + quoted + u'"';
    }

    // Null until open() succeeds and after close(). The driver keeps ownership.
    PqSession* Session() const { return m_session.get(); }

    // Runs on the session unless a transaction lost its connection; sets the error otherwise.
    bool Exec(const QString& sql, const std::vector<PqParam>& params, PqResult& result,
              QSqlError& error) {
        if (!m_session) {
            error =
                QSqlError(QStringLiteral("Not connected"), QString(), QSqlError::ConnectionError);
            return false;
        }
        // A handle that differs means the session was reconnected, and the new connection knows
        // nothing of the BEGIN.
        if (m_inTransaction &&
            (!m_session->IsConnected() || m_session->Handle() != m_transactionConn)) {
            // Running on in a new connection would commit half of the transaction.
            error = QSqlError(QStringLiteral("The transaction ended with its connection"),
                              QString(), QSqlError::ConnectionError, QStringLiteral("08006"));
            return false;
        }
        try {
            result = m_session->Exec(sql, params);
        } catch (const ServerError& e) {
            error = QSqlError(
                QString(), QString::fromUtf8(e.what()),
                e.ConnectionLost() ? QSqlError::ConnectionError : QSqlError::StatementError,
                e.SqlState());
            return false;
        } catch (const store::StoreError& e) {
            error = QSqlError(QString(), QString::fromUtf8(e.what()), QSqlError::StatementError);
            return false;
        }
        // Inside a transaction the countdown is left alone; it begins again when the transaction
        // ends.
        if (!m_inTransaction) {
            StartIdle();
        }
        return true;
    }

private:
    // Only a thread with an event loop runs the timer; elsewhere the connection stays until
    // the database is closed.
    void StartIdle() {
        if (QThread::currentThread() == m_idle.thread() &&
            QAbstractEventDispatcher::instance() != nullptr) {
            // Starting a running timer restarts it, so the five seconds count from the latest
            // statement.
            m_idle.start();
        }
    }

    bool FailOpen(const char* what, const QString& state) {
        // Without a session, later statements answer "Not connected" instead of trying the failed
        // settings again.
        m_session.reset();
        setLastError(
            QSqlError(QString(), QString::fromUtf8(what), QSqlError::ConnectionError, state));
        setOpenError(true);
        return false;
    }

    bool RunControl(const char* sql) {
        PqResult result;
        QSqlError error;
        if (!Exec(QString::fromLatin1(sql), {}, result, error)) {
            setLastError(error);
            return false;
        }
        return true;
    }

    // Shared by COMMIT and ROLLBACK. The flag is cleared after Exec, which still needs it to
    // refuse a COMMIT on a new connection, and it is cleared on failure too, so the driver does
    // not stay stuck in a transaction that is gone.
    bool EndTransaction(const char* sql) {
        PqResult result;
        QSqlError error;
        const bool ran = Exec(QString::fromLatin1(sql), {}, result, error);
        m_inTransaction = false;
        StartIdle();
        if (!ran) {
            setLastError(error);
            return false;
        }
        // COMMIT of a transaction that already failed answers ROLLBACK, without an error.
        if (std::strcmp(sql, "COMMIT") == 0 &&
            std::strcmp(Pq().cmdStatus(result.Handle()), "COMMIT") != 0) {
            setLastError(QSqlError(QString(),
                                   QStringLiteral("The transaction was rolled back by the server"),
                                   QSqlError::TransactionError, QStringLiteral("40000")));
            return false;
        }
        return true;
    }

    std::unique_ptr<PqSession> m_session;
    bool m_inTransaction = false;
    // Meaningful only while m_inTransaction is set; it is compared with the session's handle and
    // never used to reach the connection.
    pg_conn* m_transactionConn = nullptr;
    QTimer m_idle;
};

PqSqlResult::PqSqlResult(const PqDriver* driver) : QSqlResult(driver) {}

// QSqlResult hands its driver back as const, while Exec changes the session and the timer. The
// static cast holds because createResult() passes a PqDriver.
PqDriver* PqSqlResult::Driver() const {
    return const_cast<PqDriver*>(static_cast<const PqDriver*>(driver()));
}

// Position and old rows are cleared before the statement runs, so after a failure the result is
// inactive and shows nothing of the previous run.
bool PqSqlResult::Run(const QString& sql, const std::vector<PqParam>& params) {
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    m_rows = PqResult();
    PqDriver* d = Driver();
    if (d == nullptr) {
        return false;
    }
    QSqlError error;
    if (!d->Exec(sql, params, m_rows, error)) {
        setLastError(error);
        return false;
    }
    // Decided by the server's answer, not by the text: an INSERT with RETURNING gives rows and
    // counts as a select.
    setSelect(Pq().resultStatus(m_rows.Handle()) == PGRES_TUPLES_OK);
    setActive(true);
    return true;
}

bool PqSqlResult::reset(const QString& sql) {
    return Run(sql, {});
}

// Nothing is sent yet, so a mistake in the statement shows up in exec().
bool PqSqlResult::prepare(const QString& sql) {
    m_prepared = ToDollarPlaceholders(sql);
    return true;
}

bool PqSqlResult::exec() {
    std::vector<PqParam> params;
    // Values come in placeholder order: the first is $1, the second $2.
    for (const QVariant& value : boundValues()) {
        params.push_back(ParamOf(value));
    }
    return Run(m_prepared, params);
}

QVariant PqSqlResult::data(int i) {
    const int row = at();
    if (row < 0 || row >= m_rows.Rows() || i < 0 || i >= m_rows.Columns()) {
        return {};
    }
    const QMetaType type = TypeOf(Pq().ftype(m_rows.Handle(), i));
    if (m_rows.IsNull(row, i)) {
        // A null that still carries the column's type.
        return QVariant(type);
    }
    switch (type.id()) {
        case QMetaType::Bool:
            return m_rows.Raw(row, i) == "t";
        case QMetaType::QByteArray:
            return m_rows.Bytes(row, i);
        case QMetaType::LongLong:
            return QVariant::fromValue<qlonglong>(m_rows.Int(row, i));
        case QMetaType::Int:
            return static_cast<int>(m_rows.Int(row, i));
        case QMetaType::UInt:
            // An oid is unsigned: 4294967295 fits the 64-bit number read here but not an int.
            return static_cast<uint>(m_rows.Int(row, i));
        case QMetaType::Double:
            return m_rows.Text(row, i).toDouble();
        default:
            return m_rows.Text(row, i);
    }
}

// A position outside the rows counts as null; the column must be in range.
bool PqSqlResult::isNull(int i) {
    const int row = at();
    return row < 0 || row >= m_rows.Rows() || m_rows.IsNull(row, i);
}

bool PqSqlResult::fetch(int i) {
    if (!isActive() || !isSelect() || i < 0 || i >= m_rows.Rows()) {
        return false;
    }
    setAt(i);
    return true;
}

bool PqSqlResult::fetchFirst() {
    return fetch(0);
}

bool PqSqlResult::fetchLast() {
    // With no rows this asks for row -1, which fetch() refuses.
    return fetch(m_rows.Rows() - 1);
}

int PqSqlResult::size() {
    // -1 is Qt's answer for a size that is not known, here a statement without rows.
    return isActive() && isSelect() ? m_rows.Rows() : -1;
}

int PqSqlResult::numRowsAffected() {
    return m_rows.Affected();
}

// Built from the column descriptions, so a select that found no rows still gives its fields.
QSqlRecord PqSqlResult::record() const {
    QSqlRecord record;
    if (!isActive() || !isSelect()) {
        return record;
    }
    for (int c = 0; c < m_rows.Columns(); ++c) {
        record.append(QSqlField(QString::fromUtf8(Pq().fname(m_rows.Handle(), c)),
                                TypeOf(Pq().ftype(m_rows.Handle(), c))));
    }
    return record;
}

}  // namespace

QSqlDriver* NewPqDriver() {
    return new PqDriver();
}

// Null for a connection of another driver or one that is not open. The pointer ends with close()
// or a new open(), so callers ask again instead of keeping it.
PqSession* PqSessionOf(const QSqlDatabase& db) {
    const auto* driver = dynamic_cast<const PqDriver*>(db.driver());
    return driver != nullptr ? driver->Session() : nullptr;
}

}  // namespace lucen::seat
