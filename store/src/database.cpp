#include <lucen/store/database.h>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>

#include "dataset_impl.h"

namespace lucen::store {

namespace {

std::atomic<int> g_connectionCount{0};

[[noreturn]] void FailOpen(const QString& path, const QString& reason) {
    throw StoreError(
        QStringLiteral("Cannot open database '%1': %2").arg(path, reason).toStdString());
}

}  // namespace

int FindColumn(const std::vector<Column>& columns, const QString& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString Database::Impl::Path() const {
    return QFileInfo(fileName).absoluteFilePath();
}

QString Database::Impl::WriteFailure(const QSqlError& error) const {
    const QString sqlText = SqlErrorText(error);
    const QFileInfo file(fileName);
    const QString folder = file.absolutePath();
    // SQLite writes through a rollback journal beside the file, so the folder must take a new
    // file, and nothing else may stand where the journal goes.
    const QFileInfo journal(file.absoluteFilePath() + QStringLiteral("-journal"));
    const int primary = error.nativeErrorCode().toInt() & 0xff;
    if (primary == 5 || primary == 6) {  // SQLITE_BUSY, SQLITE_LOCKED
        return QStringLiteral(
                   "another connection or program holds the database's write lock, "
                   "and did not release it within %1 ms (%2)")
            .arg(busyTimeoutMs)
            .arg(sqlText);
    }
    if (file.exists() && !file.isWritable()) {
        return QStringLiteral("the file is read-only (%1)").arg(sqlText);
    }
    if (!QFileInfo(folder).isWritable()) {
        return QStringLiteral(
                   "the folder '%1' is read-only, so the journal '%2' cannot be "
                   "created there (%3)")
            .arg(folder, journal.fileName(), sqlText);
    }
    if (journal.exists() && !journal.isFile()) {
        return QStringLiteral("'%1' stands where the journal file must be created (%2)")
            .arg(journal.absoluteFilePath(), sqlText);
    }
    return sqlText;
}

QSqlDatabase Database::Impl::Db() const {
    return QSqlDatabase::database(connectionName, false);
}

std::shared_ptr<TableRows> Database::Impl::Rows(const QString& table) {
    const QString key = table.toCaseFolded();
    if (auto existing = tables[key].lock()) {
        return existing;
    }
    const QSqlDatabase db = Db();
    auto fail = [this, &table](const QSqlQuery& q) {
        throw StoreError(QStringLiteral("Cannot read table '%1' from '%2': %3")
                             .arg(table, Path(), SqlErrorText(q.lastError()))
                             .toStdString());
    };
    auto rows = std::make_shared<TableRows>();

    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE")))
            fail(q);
        q.addBindValue(table);
        if (!q.exec()) {
            fail(q);
        }
        if (!q.next()) {
            throw StoreError(
                QStringLiteral("Table '%1' not found in '%2'").arg(table, Path()).toStdString());
        }
        rows->table = q.value(0).toString();
    }
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"))) {
            fail(q);
        }
        q.addBindValue(rows->table);
        if (!q.exec()) {
            fail(q);
        }
        while (q.next()) {
            rows->columns.push_back({q.value(0).toString(), AffinityOf(q.value(1).toString())});
        }
        if (q.lastError().isValid()) {
            fail(q);
        }
    }
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        if (FindColumn(rows->columns, QLatin1String(alias)) < 0) {
            rows->rowidName = QLatin1String(alias);
            break;
        }
    }
    if (rows->rowidName.isEmpty()) {
        throw StoreError(QStringLiteral("Table '%1' in '%2' has no usable row id")
                             .arg(rows->table, Path())
                             .toStdString());
    }
    {
        QStringList names{rows->rowidName};
        for (const Column& c : rows->columns) {
            names << QuoteIdentifier(c.name);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                        .arg(names.join(QLatin1String(", ")), QuoteIdentifier(rows->table),
                             rows->rowidName))) {
            fail(q);
        }
        const int n = static_cast<int>(rows->columns.size());
        while (q.next()) {
            auto row = std::make_shared<Row>();
            row->rowid = q.value(0).toLongLong();
            row->values.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                QVariant v = q.value(i + 1);
                row->values.push_back(v.isNull() ? QVariant() : v);
            }
            rows->rows.push_back(std::move(row));
        }
        if (q.lastError().isValid()) {
            fail(q);
        }
    }
    tables[key] = rows;
    return rows;
}

Database::Database(QString fileName) : m_impl(std::make_unique<Impl>()) {
    m_impl->fileName = std::move(fileName);
    m_impl->connectionName =
        QStringLiteral("lucen.store.%1").arg(g_connectionCount.fetch_add(1) + 1);
}

Database::~Database() {
    for (Dataset* dataset : std::vector<Dataset*>(m_impl->datasets)) {
        Dataset::Impl& d = *dataset->m_impl;
        Batch batch(d);
        if (d.state != Dataset::State::Inactive) {
            d.CloseQuietly();
            d.pendingActive = true;
            d.pendingCurrent = true;
        }
        d.database = nullptr;
        batch.Finish();
    }
    m_impl->datasets.clear();
    if (QSqlDatabase::contains(m_impl->connectionName)) {
        {
            QSqlDatabase db = m_impl->Db();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_impl->connectionName);
    }
}

void Database::Open() {
    if (m_impl->open) {
        return;
    }
    const QFileInfo info(m_impl->fileName);
    const QString path = info.absoluteFilePath();
    if (!info.exists()) {
        FailOpen(path, QStringLiteral("the file does not exist"));
    }
    if (!info.isFile()) {
        FailOpen(path, QStringLiteral("it is not a file"));
    }
    if (!QSqlDatabase::contains(m_impl->connectionName)) {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_impl->connectionName);
    }
    QSqlDatabase db = m_impl->Db();
    if (!db.isValid()) {
        FailOpen(path, QStringLiteral("the SQLite driver is not available"));
    }
    // mode=rw: SQLite must never create the file, whatever the check above raced with.
    db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_impl->busyTimeoutMs));
    if (!db.open()) {
        FailOpen(path, SqlErrorText(db.lastError()));
    }
    // Opening is lazy in SQLite; reading the schema is what shows a file is a database.
    QString error;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next()) {
            error = SqlErrorText(q.lastError());
        }
    }
    if (!error.isEmpty()) {
        db.close();
        FailOpen(path, error);
    }
    m_impl->open = true;
}

void Database::Close() {
    if (!m_impl->open) {
        return;
    }
    for (Dataset* dataset : std::vector<Dataset*>(m_impl->datasets)) {
        dataset->Close();
    }
    m_impl->tables.clear();
    QSqlDatabase db = m_impl->Db();
    db.close();
    m_impl->open = false;
}

bool Database::IsOpen() const {
    return m_impl->open;
}

const QString& Database::FileName() const {
    return m_impl->fileName;
}

void Database::SetBusyTimeout(int milliseconds) {
    m_impl->busyTimeoutMs = milliseconds;
}

QSqlDatabase Database::Connection() const {
    return m_impl->Db();
}

}  // namespace lucen::store
