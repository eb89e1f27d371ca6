/*
 * Keeps rosters and plans as sealed JSON, one row each, in a single table shared by both kinds.
 * SaveRoster and SavePlan build the JSON and Save seals and stores it; LoadRosters and LoadPlans
 * get the opened bodies from Load and sort the result by name. Both directions need unlocked
 * records that have a key, though Load returns an empty list from an unlocked file whose table was
 * never made. ResealKept carries the stored rows over to a new key and must run in the transaction
 * that changes that key.
 */
#include <lucen/cipher/wipe.h>
#include <lucen/records/error.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/records_database.h>
#include <lucen/store/transaction.h>

#include "kept_rotation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace lucen::records {

namespace {

const QString kFormat = QStringLiteral("sealed-kept-1");
const QString kRosterKind = QStringLiteral("roster");
const QString kPlanKind = QStringLiteral("plan");
constexpr int kVersion = 1;
// A roster of a class is a few kilobytes; padding to at least this says nothing of its size.
constexpr std::size_t kKeptBucket = 16384;

// The same text must be given to Seal and to Open, in Save, Load and ResealKept alike. Changing
// its wording, or a row's id or kind, leaves what is already stored sealed under the old text.
std::string Context(const QString& kind, const QString& id) {
    return "lucen kept " + kind.toStdString() + " " + id.toStdString();
}

[[noreturn]] void Fail(const RecordsDatabase& db, const std::string& why) {
    throw RecordsError(db.Label().toStdString() + ": " + why);
}

void Exec(QSqlQuery& query, const RecordsDatabase& db) {
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        if (db.IsServer() && error.nativeErrorCode() == QLatin1String("42P01")) {
            Fail(db,
                 "the server has no table for rosters and plans; run 'lucen-content "
                 "server-setup' on it");
        }
        Fail(db, error.text().trimmed().toStdString());
    }
}

// records.db gets the table with its first roster; the server's setup makes it there.
bool HasTable(QSqlDatabase db, const QString& label) {
    // Any other driver is taken to be the server and is not asked. If its table is missing after
    // all, Exec turns the failed statement into the advice to run the setup.
    if (db.driverName() != QLatin1String("QSQLITE")) {
        return true;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    query.addBindValue(kKeptTable);
    if (!query.exec()) {
        throw RecordsError(label.toStdString() + ": " + query.lastError().text().toStdString());
    }
    return query.next();
}

// Both tests are needed: records without a key can be unlocked, and then have nothing to seal to
// or open with. The caller gets a copy of the key.
ReadingKey KeyOf(const RecordsDatabase& db) {
    if (!db.Unlocked()) {
        Fail(db, "the records are locked");
    }
    ReadingKey key = db.CopyReadingKey();
    if (!key.present) {
        Fail(db, "these records have no key yet; set a password first");
    }
    return key;
}

QByteArray Blob(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Adds the body or replaces the one stored under this id. Sealing is done before the transaction
// starts, so the file's write lock is held only for the two statements.
void Save(RecordsDatabase& db, const QString& kind, const QString& id, const QJsonObject& body) {
    const ReadingKey key = KeyOf(db);
    QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    BatchSealer batch(key.publicKey, 1);
    batch.NextSitting();
    const QByteArray sealed =
        Blob(batch.Seal(std::string_view(json.constData(), static_cast<std::size_t>(json.size())),
                        Context(kind, id), kKeptBucket));
    // The plain text is not needed once sealed. This array has no other owner, so data() yields
    // the very bytes to wipe and not a fresh copy.
    cipher::WipeBytes(json.data(), static_cast<std::size_t>(json.size()));
    QSqlDatabase connection = db.Connection();
    const QString table = db.Table(kKeptTable);
    // One statement on the server, where the table is the setup's; in records.db the table is
    // made first, in the same transaction.
    std::optional<store::Transaction> tx;
    // Declared after the transaction, so when Exec throws the query is destroyed first and no
    // longer holds a statement when the transaction goes.
    QSqlQuery query(connection);
    if (!db.IsServer()) {
        tx.emplace(connection, store::Transaction::Mode::Immediate);
        if (!tx->Begun()) {
            Fail(db, "cannot be written: " + tx->LastError().text().toStdString());
        }
        query.prepare(KeptTableStatement(table, false));
        Exec(query, db);
    }
    // The id alone is the primary key, and kind is overwritten with the rest, so a plan saved
    // under a roster's id would take its place. Ids must differ across both kinds.
    query.prepare(QStringLiteral("INSERT INTO %1 (id, kind, format, body) VALUES (?, ?, ?, ?) ON "
                                 "CONFLICT (id) DO UPDATE SET kind = excluded.kind, format = "
                                 "excluded.format, body = excluded.body")
                      .arg(table));
    query.addBindValue(id);
    query.addBindValue(kind);
    query.addBindValue(kFormat);
    query.addBindValue(sealed);
    Exec(query, db);
    if (tx && !tx->Commit()) {
        Fail(db, "cannot be written: " + tx->LastError().text().toStdString());
    }
}

std::vector<QJsonObject> Load(const RecordsDatabase& db, const QString& kind) {
    std::vector<QJsonObject> bodies;
    // The order of the tests matters: locked records are refused even if nothing was ever kept,
    // while an unlocked file with no table gives an empty list before KeyOf can complain about a
    // missing key.
    if (!db.Unlocked()) {
        Fail(db, "the records are locked");
    }
    if (!HasTable(db.Connection(), db.Label())) {
        return bodies;
    }
    const ReadingKey key = KeyOf(db);
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, format, body FROM %1 WHERE kind = ? ORDER BY id")
                      .arg(db.Table(kKeptTable)));
    query.addBindValue(kind);
    Exec(query, db);
    while (query.next()) {
        const QString id = query.value(0).toString();
        const std::string what = kind.toStdString() + " " + id.toStdString();
        if (query.value(1).toString() != kFormat) {
            Fail(db, what + ": stored in a format this version cannot read");
        }
        const QByteArray sealed = query.value(2).toByteArray();
        std::string text;
        try {
            text = key.batches->Open(key.publicKey, key.secretKey,
                                     reinterpret_cast<const unsigned char*>(sealed.constData()),
                                     static_cast<std::size_t>(sealed.size()), Context(kind, id));
        } catch (const SealError& e) {
            Fail(db, what + ": " + e.what());
        }
        // fromRawData does not copy, so the text must live until it is parsed. The document holds
        // its own strings, which is why the text can be wiped right after.
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
        cipher::WipeBytes(text.data(), text.size());
        const QJsonObject body = document.object();
        // A body that is not an object gives an empty one, and a missing v reads as 0, so both are
        // refused. The id inside must equal the row's id, which catches a body stored in the wrong
        // row.
        if (!document.isObject() || body.value(QStringLiteral("v")).toInt() != kVersion ||
            body.value(QStringLiteral("id")).toString() != id) {
            Fail(db, what + ": damaged or of another version");
        }
        bodies.push_back(body);
    }
    if (query.lastError().isValid()) {
        Fail(db, query.lastError().text().toStdString());
    }
    return bodies;
}

// An invalid date is stored as an empty text, which QDate::fromString turns back into an invalid
// date on loading.
QString DateText(const QDate& date) {
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// The sort is stable, so items of the same name keep the id order Load gave them and the list does
// not shuffle between loads.
template <typename T>
void ByName(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T& a, const T& b) { return a.name.localeAwareCompare(b.name) < 0; });
}

}  // namespace

QString KeptTableStatement(const QString& table, bool postgres) {
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY NOT NULL, kind TEXT "
               "NOT NULL, format TEXT NOT NULL, body %2 NOT NULL)")
        .arg(table, postgres ? QStringLiteral("bytea") : QStringLiteral("BLOB"));
}

void SaveRoster(RecordsDatabase& database, const Roster& roster) {
    QJsonArray people;
    // A person is stored by position: number, name, sex, birth date, group. LoadRosters reads the
    // same five places and stored rosters rely on them, so their order cannot change under the
    // same kVersion.
    for (const RosterPerson& p : roster.people) {
        people.append(QJsonArray{p.number, p.name, p.sex, DateText(p.birthDate), p.group});
    }
    Save(database, kRosterKind, roster.id,
         QJsonObject{{QStringLiteral("v"), kVersion},
                     {QStringLiteral("id"), roster.id},
                     {QStringLiteral("name"), roster.name},
                     {QStringLiteral("imported"), StoredTime(roster.importedUtc)},
                     {QStringLiteral("people"), people}});
}

std::vector<Roster> LoadRosters(const RecordsDatabase& database) {
    std::vector<Roster> rosters;
    for (const QJsonObject& body : Load(database, kRosterKind)) {
        Roster roster;
        roster.id = body.value(QStringLiteral("id")).toString();
        roster.name = body.value(QStringLiteral("name")).toString();
        roster.importedUtc = ParseStoredTime(body.value(QStringLiteral("imported")).toString());
        for (const QJsonValue& value : body.value(QStringLiteral("people")).toArray()) {
            const QJsonArray p = value.toArray();
            roster.people.push_back({p.at(0).toString(), p.at(1).toString(), p.at(2).toString(),
                                     QDate::fromString(p.at(3).toString(), Qt::ISODate),
                                     p.at(4).toString()});
        }
        rosters.push_back(std::move(roster));
    }
    ByName(rosters);
    return rosters;
}

void SavePlan(RecordsDatabase& database, const Plan& plan) {
    QJsonArray scales;
    for (const Plan::Scale& s : plan.scales) {
        // As text every qint64 comes back exactly; a JSON number read as a double is exact only up
        // to 2^53, so 9007199254740993 would return as 9007199254740992.
        scales.append(QJsonObject{{QStringLiteral("id"), QString::number(s.id)},
                                  {QStringLiteral("name"), s.name}});
    }
    Save(database, kPlanKind, plan.id,
         QJsonObject{{QStringLiteral("v"), kVersion},
                     {QStringLiteral("id"), plan.id},
                     {QStringLiteral("name"), plan.name},
                     {QStringLiteral("scales"), scales},
                     {QStringLiteral("roster"), plan.rosterId},
                     {QStringLiteral("groups"), QJsonArray::fromStringList(plan.groups)},
                     {QStringLiteral("from"), DateText(plan.from)},
                     {QStringLiteral("to"), DateText(plan.to)}});
}

std::vector<Plan> LoadPlans(const RecordsDatabase& database) {
    std::vector<Plan> plans;
    for (const QJsonObject& body : Load(database, kPlanKind)) {
        Plan plan;
        plan.id = body.value(QStringLiteral("id")).toString();
        plan.name = body.value(QStringLiteral("name")).toString();
        for (const QJsonValue& value : body.value(QStringLiteral("scales")).toArray()) {
            const QJsonObject s = value.toObject();
            plan.scales.push_back({s.value(QStringLiteral("id")).toString().toLongLong(),
                                   s.value(QStringLiteral("name")).toString()});
        }
        plan.rosterId = body.value(QStringLiteral("roster")).toString();
        for (const QJsonValue& group : body.value(QStringLiteral("groups")).toArray()) {
            plan.groups << group.toString();
        }
        plan.from = QDate::fromString(body.value(QStringLiteral("from")).toString(), Qt::ISODate);
        plan.to = QDate::fromString(body.value(QStringLiteral("to")).toString(), Qt::ISODate);
        plans.push_back(std::move(plan));
    }
    ByName(plans);
    return plans;
}

// Deletes a roster or a plan by id alone, without needing the key. Plans that name a removed
// roster are left as they are. False means that nothing had this id.
bool RemoveKept(RecordsDatabase& database, const QString& id) {
    if (!HasTable(database.Connection(), database.Label())) {
        return false;
    }
    QSqlQuery query(database.Connection());
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(database.Table(kKeptTable)));
    query.addBindValue(id);
    Exec(query, database);
    return query.numRowsAffected() > 0;
}

namespace rotation {

// Opens each row with the old key and seals it to the new one under the same context. Rows that do
// not open stay unchanged and are counted in the result; a database error throws, which lets the
// caller roll everything back.
int ResealKept(QSqlDatabase& db, const QString& label, const ReadingKey& from,
               const PublicKey& to) {
    if (!HasTable(db, label)) {
        return 0;
    }
    struct Row {
        QString id;
        QString kind;
        QByteArray body;
    };
    // All rows are read, and the reading query closed by the block below, before the first update
    // writes to the same table.
    std::vector<Row> rows;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT id, kind, body FROM %1 WHERE format = '%2'")
                            .arg(kKeptTable, kFormat))) {
            throw RecordsError(label.toStdString() + ": " + query.lastError().text().toStdString());
        }
        while (query.next()) {
            rows.push_back({query.value(0).toString(), query.value(1).toString(),
                            query.value(2).toByteArray()});
        }
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE %1 SET body = ? WHERE id = ?").arg(kKeptTable));
    BatchSealer batch(to);
    int left = 0;
    for (const Row& row : rows) {
        std::string text;
        try {
            if (!from.present) {
                throw SealError("no key");
            }
            text = from.batches->Open(from.publicKey, from.secretKey,
                                      reinterpret_cast<const unsigned char*>(row.body.constData()),
                                      static_cast<std::size_t>(row.body.size()),
                                      Context(row.kind, row.id));
        } catch (const SealError&) {
            ++left;
            continue;
        }
        batch.NextSitting();
        update.addBindValue(Blob(batch.Seal(text, Context(row.kind, row.id), kKeptBucket)));
        update.addBindValue(row.id);
        cipher::WipeBytes(text.data(), text.size());
        if (!update.exec()) {
            throw RecordsError(label.toStdString() + ": " +
                               update.lastError().text().toStdString());
        }
    }
    return left;
}

}  // namespace rotation

}  // namespace lucen::records
