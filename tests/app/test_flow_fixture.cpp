/*
 * Builds a throwaway SQLite database and a matching settings file, then fills the database with
 * rows whose content columns are enciphered. The constructor creates the tables and registers the
 * connection, which later calls look up by name. Row writes all pass through Exec, which throws
 * when a statement fails, so a broken setup stops a test at its cause. Catalogue ids come from one
 * counter and are returned, so that a caller can pass them on as parents of later rows.
 */
#include "test_flow_fixture.h"

#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/store/schema.h>

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace lucen::testing {

namespace schema = store::schema;

namespace {

// Made-up keys for throwaway databases; the pass phrase bytes are each text plus CR LF.
const std::string kContentKey = "fixture content key";
const std::string kWrapPhrase = "fixture wrap phrase";

std::string PassphraseBytes(const std::string& text) {
    return content::LineList(text).PassphraseBytes();
}

}  // namespace

// Qt keeps connections in one table per process, and adding a name twice replaces the first. A
// fresh UUID lets several fixtures live side by side.
FlowFixture::FlowFixture() : m_connection(QUuid::createUuid().toString()) {
    if (!m_dir.isValid()) {
        throw std::runtime_error("no temporary directory");
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(DatabasePath());
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        schema::CreateTables(db);
    }
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("content/WrapPassphrase"),
                      QString::fromStdString(kWrapPhrase));
    // The key is wrapped under the phrase stored just above; change one without the other and the
    // key no longer unwraps.
    settings.setValue(
        QStringLiteral("content/WrappedContentKey"),
        QString::fromStdString(content::WrapContentKey(kContentKey, PassphraseBytes(kWrapPhrase))));
    settings.sync();
}

FlowFixture::~FlowFixture() {
    // Passing false keeps Qt from reopening the connection. The handle is a temporary that dies
    // with this statement, because removeDatabase() warns about connections still in use. Members
    // are destroyed after this body, so the file is closed before m_dir deletes its directory,
    // which Windows needs.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

QString FlowFixture::DatabasePath() const {
    return m_dir.filePath(QStringLiteral("date.db"));
}

QString FlowFixture::SettingsPath() const {
    return m_dir.filePath(QStringLiteral("lucen.ini"));
}

int FlowFixture::AddFolder(const QString& name, std::optional<int> parent) {
    return InsertEntry(parent, name, true, name + QStringLiteral("的说明"), {}, {}, {}, QVariant(),
                       QVariant());
}

int FlowFixture::AddScale(const QString& name, std::optional<int> parent, double multiplier,
                          const QString& categoryCodes, const QStringList& categoryCaptions) {
    // The codes alone decide: captions given without codes are dropped.
    const bool hasCategories = !categoryCodes.isEmpty();
    return InsertEntry(
        parent, name, true, name + QStringLiteral("的说明"), {},
        hasCategories ? Enciphered(categoryCodes) : QString(),
        hasCategories ? Enciphered(categoryCaptions.join(QStringLiteral("{9234856}"))) : QString(),
        multiplier, 0);
}

int FlowFixture::AddSelfParentScale(const QString& name, double multiplier,
                                    const QString& categoryCodes,
                                    const QStringList& categoryCaptions) {
    // Reads the counter without moving it; InsertEntry then takes the same number. With m_nextId
    // at 4 the row gets id 4 and parent 4, and the counter goes on to 5.
    const int id = m_nextId;
    return AddScale(name, id, multiplier, categoryCodes, categoryCaptions);
}

// The question goes enciphered into the name column, where folders and scales keep plain text.
// Instructions are stored plain.
int FlowFixture::AddItem(int scale, const QString& question, const QString& values,
                         const QStringList& captions, const QString& instructions) {
    return InsertEntry(scale, Enciphered(question), false, {}, instructions, Enciphered(values),
                       Enciphered(captions.join(QStringLiteral("{9234856}"))), QVariant(),
                       QVariant());
}

// Each threshold starts the next band, so there is one text more than thresholds: "3|6" with three
// texts gives 0-2, 3-5 and 6 upwards. The counts are not checked here.
void FlowFixture::AddBand(int scale, int category, const QString& thresholds,
                          const QStringList& texts) {
    Exec(QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\", \"%5\") VALUES (?, ?, ?, ?)")
             .arg(schema::kResultTable, schema::kScaleId, schema::kCategory, schema::kThresholds,
                  schema::kTexts),
         {scale, category, Enciphered(thresholds),
          Enciphered(texts.join(QStringLiteral("{9234856}")))});
}

// Returns the column as stored, so enciphered text comes back enciphered. An id without a row
// throws as well.
QVariant FlowFixture::StoredValue(int id, const QString& column) const {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"%3\" = ?")
                      .arg(column, schema::kCatalogueTable, schema::kId));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        throw std::runtime_error(query.lastError().text().toStdString());
    }
    return query.value(0);
}

void FlowFixture::SetStoredValue(int id, const QString& column, const QVariant& value) {
    Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE \"%3\" = ?")
             .arg(schema::kCatalogueTable, column, schema::kId),
         {value, id});
}

int FlowFixture::InsertEntry(std::optional<int> parent, const QString& name, bool isCatalogue,
                             const QString& remarks, const QString& instructions,
                             const QString& values, const QString& captions,
                             const QVariant& multiplier, const QVariant& score) {
    const int id = m_nextId++;
    // The first arg() call fills %1 to %10 and the second the lowest marker left, %11. The bound
    // values follow the column order, so a new column changes the markers, the names and the list
    // together. An absent parent is bound as NULL.
    Exec(QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\", \"%5\", \"%6\", \"%7\", "
                        "\"%8\", \"%9\", \"%10\", \"%11\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
             .arg(schema::kCatalogueTable, schema::kId, schema::kParent, schema::kName,
                  schema::kIsCatalogue, schema::kRemarks, schema::kInstructions, schema::kValues,
                  schema::kCaptions, schema::kMultiplier)
             .arg(schema::kScore),
         {id, parent ? QVariant(*parent) : QVariant(), name, isCatalogue ? 1 : 0, remarks,
          instructions, values, captions, multiplier, score});
    return id;
}

QString FlowFixture::Enciphered(const QString& plain) const {
    // The cipher works on the GBK bytes, so the conversion comes first. The settings hold the key
    // without its line end, which is added here.
    return QString::fromStdString(
        content::Encipher(content::ToGbk(plain), PassphraseBytes(kContentKey)));
}

void FlowFixture::Exec(const QString& sql, const QVariantList& bound) const {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(sql);
    // Values are bound by position, so their order must match the question marks.
    for (const QVariant& value : bound) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        throw std::runtime_error(query.lastError().text().toStdString());
    }
}

}  // namespace lucen::testing
