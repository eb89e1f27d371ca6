#include <lucen/records/error.h>
#include <lucen/records/records_database.h>

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lucen::records {

namespace {

const QString kPlainPayload = QStringLiteral("json-1");

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS sittings ("
    " id TEXT PRIMARY KEY NOT NULL,"
    " started_utc TEXT NOT NULL,"
    " finished_utc TEXT NOT NULL,"
    " seat TEXT NOT NULL,"
    " scale_id INTEGER NOT NULL,"
    " scale_name TEXT NOT NULL,"
    " has_alert INTEGER NOT NULL,"
    " fingerprint TEXT NOT NULL,"
    " payload_format TEXT NOT NULL,"
    " summary NOT NULL)",
    // Every answer, apart from the list columns, so that listing and filtering never read them.
    "CREATE TABLE IF NOT EXISTS sitting_payloads ("
    " id TEXT PRIMARY KEY NOT NULL REFERENCES sittings (id),"
    " payload NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sittings_by_time ON sittings (finished_utc, id)",
    "CREATE INDEX IF NOT EXISTS sittings_by_scale ON sittings (scale_id, finished_utc)",
    "CREATE INDEX IF NOT EXISTS sittings_by_alert ON sittings (has_alert, finished_utc)",
};

const QString kColumns = QStringLiteral(
    "id, started_utc, finished_utc, seat, scale_id, scale_name, has_alert, fingerprint, "
    "payload_format, summary");
const QString kListColumns = QStringLiteral(
    "s.id, s.started_utc, s.finished_utc, s.seat, s.scale_id, s.scale_name, s.has_alert, "
    "s.fingerprint, s.payload_format, s.summary");

// The personal fields a list filters and sorts by are read out of the summary while it is
// plain JSON. Once it is sealed, that has to happen in memory after unsealing.
QString PayloadField(const char* name) {
    return QStringLiteral("json_extract(s.summary, '$.%1')").arg(QLatin1String(name));
}

QString LikePattern(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

struct Where {
    QString sql;
    QVariantList bound;
};

Where WhereOf(const SittingFilter& filter) {
    QStringList terms;
    Where where;
    if (!filter.respondentContains.isEmpty()) {
        terms << QStringLiteral("s.payload_format = '%1'").arg(kPlainPayload);
        // Text JSON writes as it is occurs as it is in the summary: matching the raw text first
        // is cheap and lets only the rows that may match be parsed.
        if (std::all_of(filter.respondentContains.begin(), filter.respondentContains.end(),
                        [](QChar c) {
                            return c.unicode() >= 0x20 && c != QLatin1Char('"') &&
                                   c != QLatin1Char('\\') && c.unicode() != 0x7F;
                        })) {
            terms << QStringLiteral("s.summary LIKE ? ESCAPE '\\'");
            where.bound << LikePattern(filter.respondentContains);
        }
        terms << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(PayloadField("respondent"));
        where.bound << LikePattern(filter.respondentContains);
    }
    if (filter.scaleId) {
        terms << QStringLiteral("s.scale_id = ?");
        where.bound << QVariant::fromValue(*filter.scaleId);
    }
    if (filter.fromUtc.isValid()) {
        terms << QStringLiteral("s.finished_utc >= ?");
        where.bound << StoredTime(filter.fromUtc);
    }
    if (filter.toUtc.isValid()) {
        terms << QStringLiteral("s.finished_utc < ?");
        where.bound << StoredTime(filter.toUtc);
    }
    if (filter.onlyAlerts) {
        terms << QStringLiteral("s.has_alert = 1");
    }
    if (!terms.isEmpty()) {
        where.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    return where;
}

QString OrderOf(const SittingSort& sort) {
    QString key;
    switch (sort.column) {
        case SortColumn::Time:
            key = QStringLiteral("s.finished_utc");
            break;
        case SortColumn::Respondent:
            key = PayloadField("respondent");
            break;
        case SortColumn::Scale:
            key = QStringLiteral("s.scale_name");
            break;
        case SortColumn::Score:
            key = PayloadField("score");
            break;
        case SortColumn::Band:
            key = PayloadField("bandText");
            break;
        case SortColumn::Alert:
            key = QStringLiteral("s.has_alert");
            break;
    }
    const QString direction = sort.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    return QStringLiteral(" ORDER BY ") + key + direction + QStringLiteral(", s.finished_utc") +
           direction + QStringLiteral(", s.id") + direction;
}

}  // namespace

RecordsDatabase::RecordsDatabase(QString fileName)
    : m_fileName(std::move(fileName)), m_connection(QUuid::createUuid().toString()) {}

RecordsDatabase::~RecordsDatabase() {
    Close();
}

const QString& RecordsDatabase::FileName() const {
    return m_fileName;
}

QSqlDatabase RecordsDatabase::Connection() const {
    return QSqlDatabase::database(m_connection, false);
}

bool RecordsDatabase::IsOpen() const {
    return QSqlDatabase::contains(m_connection) && Connection().isOpen();
}

void RecordsDatabase::Close() {
    if (QSqlDatabase::contains(m_connection)) {
        Connection().close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void RecordsDatabase::Open(bool create) {
    if (IsOpen()) {
        return;
    }
    const std::string file = m_fileName.toStdString();
    if (!QFileInfo::exists(m_fileName)) {
        if (!create) {
            throw RecordsError(file + ": no sittings have been recorded here yet");
        }
        // Made here, not by SQLite, so that it is never readable by others, not even briefly.
        const QByteArray native = QFile::encodeName(m_fileName);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            throw RecordsError(file + ": cannot be created: " + std::strerror(errno));
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (!db.open()) {
            const std::string why = db.lastError().text().toStdString();
            Close();
            throw RecordsError(file + ": cannot be opened: " + why);
        }
    }
    try {
        QSqlDatabase db = Connection();
        QSqlQuery query(db);
        for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
            if (!query.exec(QString::fromLatin1(pragma))) {
                throw RecordsError(file + ": " + query.lastError().text().toStdString());
            }
        }
        if (!query.exec(
                QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sittings'")) ||
            !query.next()) {
            throw RecordsError(
                file + ": is not a records database: " + query.lastError().text().toStdString());
        }
        if (query.value(0).toInt() == 0) {
            if (!db.transaction()) {
                throw RecordsError(file + ": " + db.lastError().text().toStdString());
            }
            for (const char* statement : kSchema) {
                if (!query.exec(QString::fromLatin1(statement))) {
                    const std::string why = query.lastError().text().toStdString();
                    db.rollback();
                    throw RecordsError(file + ": cannot be set up: " + why);
                }
            }
            if (!db.commit()) {
                throw RecordsError(file +
                                   ": cannot be set up: " + db.lastError().text().toStdString());
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

void RecordsDatabase::Insert(const Sitting& sitting) {
    InsertAll({sitting});
}

void RecordsDatabase::InsertAll(const std::vector<Sitting>& sittings) {
    const std::string file = m_fileName.toStdString();
    QSqlDatabase db = Connection();
    auto fail = [&](const QSqlError& error) {
        db.rollback();
        throw RecordsError(file + ": the sitting was not written: " + error.text().toStdString());
    };
    // One transaction for both rows: one commit, one fsync.
    if (!db.transaction()) {
        throw RecordsError(file +
                           ": the sitting was not written: " + db.lastError().text().toStdString());
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO sittings (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT (id) DO NOTHING")
                      .arg(kColumns));
    QSqlQuery payload(db);
    payload.prepare(QStringLiteral("INSERT INTO sitting_payloads (id, payload) VALUES (?, ?)"));
    for (const Sitting& sitting : sittings) {
        for (const QVariant& value : QVariantList{
                 sitting.id, StoredTime(sitting.startedUtc), StoredTime(sitting.finishedUtc),
                 sitting.seat, QVariant::fromValue(sitting.scaleId), sitting.scaleName,
                 sitting.hasAlert ? 1 : 0, sitting.fingerprint, kPlainPayload,
                 QString::fromUtf8(ListPayload(sitting))}) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            fail(query.lastError());
        }
        if (query.numRowsAffected() == 1) {
            payload.addBindValue(sitting.id);
            payload.addBindValue(QString::fromUtf8(PersonalPayload(sitting)));
            if (!payload.exec()) {
                fail(payload.lastError());
            }
        }
    }
    if (!db.commit()) {
        fail(db.lastError());
    }
}

namespace {

// The list columns and the summary; with full, the payload that follows them too.
Sitting SittingFrom(const QSqlQuery& query, bool full) {
    Sitting s;
    s.id = query.value(0).toString();
    s.startedUtc = ParseStoredTime(query.value(1).toString());
    s.finishedUtc = ParseStoredTime(query.value(2).toString());
    s.seat = query.value(3).toString();
    s.scaleId = query.value(4).toLongLong();
    s.scaleName = query.value(5).toString();
    s.hasAlert = query.value(6).toInt() != 0;
    s.fingerprint = query.value(7).toString();
    if (query.value(8).toString() != kPlainPayload) {
        throw RecordsError("sitting " + s.id.toStdString() +
                           ": stored in a format this version cannot read");
    }
    if (full) {
        if (query.value(10).isNull()) {
            throw RecordsError("sitting " + s.id.toStdString() + ": its answers are missing");
        }
        ReadPersonalPayload(query.value(10).toString().toUtf8(), s);
    } else {
        ReadListPayload(query.value(9).toString().toUtf8(), s);
    }
    return s;
}

void Run(QSqlQuery& query, const QString& file) {
    if (!query.exec()) {
        throw RecordsError(file.toStdString() + ": " + query.lastError().text().toStdString());
    }
}

QString SelectFrom(bool full) {
    return full ? QStringLiteral(
                      "SELECT %1, p.payload FROM sittings AS s "
                      "LEFT JOIN sitting_payloads AS p ON p.id = s.id")
                      .arg(kListColumns)
                : QStringLiteral("SELECT %1 FROM sittings AS s").arg(kListColumns);
}

}  // namespace

std::vector<Sitting> RecordsDatabase::Page(const SittingFilter& filter, const SittingSort& sort,
                                           int offset, int limit, bool full, int* total) const {
    const Where where = WhereOf(filter);
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    QString select = SelectFrom(full);
    if (total != nullptr) {
        select.replace(QStringLiteral(" FROM sittings AS s"),
                       QStringLiteral(", count(*) OVER () FROM sittings AS s"));
    }
    query.prepare(select + where.sql + OrderOf(sort) + QStringLiteral(" LIMIT ? OFFSET ?"));
    for (const QVariant& value : where.bound) {
        query.addBindValue(value);
    }
    query.addBindValue(limit);
    query.addBindValue(offset);
    Run(query, m_fileName);
    std::vector<Sitting> page;
    if (total != nullptr) {
        *total = 0;
    }
    while (query.next()) {
        page.push_back(SittingFrom(query, full));
        if (total != nullptr) {
            *total = query.value(full ? 11 : 10).toInt();
        }
    }
    return page;
}

int RecordsDatabase::Count(const SittingFilter& filter) const {
    const Where where = WhereOf(filter);
    QSqlQuery query(Connection());
    query.prepare(QStringLiteral("SELECT count(*) FROM sittings AS s") + where.sql);
    for (const QVariant& value : where.bound) {
        query.addBindValue(value);
    }
    Run(query, m_fileName);
    return query.next() ? query.value(0).toInt() : 0;
}

std::optional<Sitting> RecordsDatabase::Find(const QString& id) const {
    QSqlQuery query(Connection());
    query.prepare(SelectFrom(true) + QStringLiteral(" WHERE s.id = ?"));
    query.addBindValue(id);
    Run(query, m_fileName);
    if (!query.next()) {
        return std::nullopt;
    }
    return SittingFrom(query, true);
}

int RecordsDatabase::Remove(const QStringList& ids) {
    QSqlDatabase db = Connection();
    if (!db.transaction()) {
        throw RecordsError(m_fileName.toStdString() + ": " + db.lastError().text().toStdString());
    }
    int removed = 0;
    try {
        QSqlQuery query(db);
        QSqlQuery payload(db);
        query.prepare(QStringLiteral("DELETE FROM sittings WHERE id = ?"));
        payload.prepare(QStringLiteral("DELETE FROM sitting_payloads WHERE id = ?"));
        for (const QString& id : ids) {
            payload.addBindValue(id);
            Run(payload, m_fileName);
            query.addBindValue(id);
            Run(query, m_fileName);
            removed += query.numRowsAffected();
        }
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const std::string why = db.lastError().text().toStdString();
        db.rollback();
        throw RecordsError(m_fileName.toStdString() + ": the sittings were not deleted: " + why);
    }
    return removed;
}

std::vector<std::pair<qint64, QString>> RecordsDatabase::Scales() const {
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    // The distinct ids come from the index alone; one row per scale is read for its name.
    query.prepare(QStringLiteral(
        "SELECT scale_id, (SELECT scale_name FROM sittings AS latest "
        "WHERE latest.scale_id = ids.scale_id ORDER BY finished_utc DESC LIMIT 1) AS name "
        "FROM (SELECT DISTINCT scale_id FROM sittings) AS ids ORDER BY name"));
    Run(query, m_fileName);
    std::vector<std::pair<qint64, QString>> scales;
    while (query.next()) {
        scales.emplace_back(query.value(0).toLongLong(), query.value(1).toString());
    }
    return scales;
}

}  // namespace lucen::records
