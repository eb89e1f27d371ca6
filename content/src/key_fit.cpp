/*
 * Judges whether a content key is the right one by deciphering a sample of stored value lists.
 * StoredValueLists collects the sample from the catalogue and result tables, and KeyFits deciphers
 * each list and has Classify sort the outcome. One garbage result is enough to reject the key, and
 * acceptance needs at least one list of numbers, unless there was nothing to test.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/key_fit.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/content/wipe.h>
#include <lucen/store/database.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <exception>
#include <string>

namespace lucen::content {

namespace {

enum class Deciphered { Numbers, Text, Garbage };

// What a stored value list deciphers to. A wrong key gives bytes GBK does not define or control
// characters within a few bytes; a right key gives numbers, or now and then a damaged value that
// is still text.
Deciphered Classify(const std::string& plain) {
    const QString text = FromGbk(plain);
    for (const QChar c : text) {
        if (c == QChar::ReplacementCharacter ||
            (c < QLatin1Char(' ') && c != u'\t' && c != u'\r' && c != u'\n') || c == QChar(0x7f)) {
            return Deciphered::Garbage;
        }
    }
    // A single part that is not an integer makes the whole list Text, so 1, 2, x does not count as
    // Numbers.
    try {
        for (const std::string& value : SplitByDelimiter(plain, ValueSeparator)) {
            StrToInt(value);
        }
    } catch (const std::exception&) {
        return Deciphered::Text;
    }
    return Deciphered::Numbers;
}

}  // namespace

// Lists that decipher to text do not reject the key, but alone they do not confirm it either:
// numbers and text pass, text alone fails. With no stored list there is no evidence against the
// key and the answer is true.
bool KeyFits(ContentReader& reader, const std::vector<QString>& storedValueLists) {
    bool anyNumbers = false;
    bool anyList = false;
    for (const QString& stored : storedValueLists) {
        if (stored.isEmpty()) {
            continue;
        }
        anyList = true;
        std::string plain;
        // Starts as Garbage, so an exception while deciphering or classifying counts against the
        // key.
        Deciphered kind = Deciphered::Garbage;
        try {
            plain = reader.Decipher(ToGbkLenient(stored));
            kind = Classify(plain);
        } catch (const std::exception&) {
        }
        // Wiped before the return below, so the deciphered text does not stay in this buffer on
        // either path.
        WipeString(plain);
        if (kind == Deciphered::Garbage) {
            return false;
        }
        anyNumbers = anyNumbers || kind == Deciphered::Numbers;
    }
    return !anyList || anyNumbers;
}

std::vector<QString> StoredValueLists(store::Database& database, int limit) {
    return StoredValueLists(database.Connection(), database.FileName(), limit);
}

std::vector<QString> StoredValueLists(const QSqlDatabase& connection, const QString& label,
                                      int limit) {
    namespace schema = store::schema;
    std::vector<QString> lists;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    for (const QString& table : {schema::kCatalogueTable, schema::kResultTable}) {
        const QString column =
            table == schema::kCatalogueTable ? schema::kValues : schema::kThresholds;
        // The limit holds for each table separately: a limit of 5 can return ten lists.
        if (!query.exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"%1\" IS NOT NULL AND "
                                       "\"%1\" <> '' LIMIT %3")
                            .arg(column, table)
                            .arg(limit))) {
            throw store::StoreError(label.toStdString() + ": " +
                                    query.lastError().text().toStdString());
        }
        while (query.next()) {
            lists.push_back(query.value(0).toString());
        }
    }
    return lists;
}

}  // namespace lucen::content
