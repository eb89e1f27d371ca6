#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace lucen::tools {

namespace schema = store::schema;

namespace {

QString Quoted(const QString& identifier) {
    return u'"' + identifier + u'"';
}

// One named SQLite connection, removed again however the work on it ends.
class Connection {
public:
    Connection(const QString& path, bool readOnly) {
        static std::atomic<int> counter{0};
        m_name = QStringLiteral("lucen-content-%1").arg(++counter);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (readOnly) {
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
        if (!db.open()) {
            const QString error = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw ToolError("cannot open the database " + path.toStdString() + ": " +
                            error.toStdString());
        }
    }
    ~Connection() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase Db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

[[noreturn]] void Fail(const QString& path, const std::string& what, const QSqlError& error) {
    throw ToolError(what + " in " + path.toStdString() + ": " + error.text().toStdString());
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += parts[i];
    }
    return text;
}

class Writer {
public:
    Writer(QSqlDatabase db, const QString& path, std::string_view key)
        : m_db(std::move(db)),
          m_path(path),
          m_key(key),
          m_items(m_db),
          m_results(m_db),
          m_alerts(m_db) {
        const QString items =
            QStringLiteral(
                "INSERT INTO %1 (%2, %3, %4, %5, %6, %7, %8, %9, %10, %11) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(Quoted(schema::kCatalogueTable), Quoted(schema::kId), Quoted(schema::kParent),
                     Quoted(schema::kName), Quoted(schema::kIsCatalogue), Quoted(schema::kRemarks),
                     Quoted(schema::kInstructions), Quoted(schema::kScore), Quoted(schema::kValues))
                .arg(Quoted(schema::kCaptions), Quoted(schema::kMultiplier));
        if (!m_items.prepare(items)) {
            Fail(m_path, "cannot prepare the catalogue rows", m_items.lastError());
        }
        const QString results =
            QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
                .arg(Quoted(schema::kResultTable), Quoted(schema::kScaleId),
                     Quoted(schema::kCategory), Quoted(schema::kThresholds),
                     Quoted(schema::kTexts));
        if (!m_results.prepare(results)) {
            Fail(m_path, "cannot prepare the result rows", m_results.lastError());
        }
        // Item alerts: a column of their own, enciphered "N|text"; older files lack it.
        QSqlQuery addColumn(m_db);
        if (!addColumn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                                .arg(Quoted(schema::kCatalogueTable), Quoted(schema::kAlert)))) {
            Fail(m_path, "cannot add the alert column", addColumn.lastError());
        }
        if (!m_alerts.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                  .arg(Quoted(schema::kCatalogueTable), Quoted(schema::kAlert),
                                       Quoted(schema::kId)))) {
            Fail(m_path, "cannot prepare the alerts", m_alerts.lastError());
        }
    }

    void Write(const std::vector<Node>& nodes, const QVariant& parent) {
        for (const Node& node : nodes) {
            if (const Folder* folder = std::get_if<Folder>(&node.entry)) {
                const int id = ++m_id;
                Row(id, parent, Plain(folder->name), true, Plain(folder->remarks), {}, {}, {}, {},
                    {});
                Write(folder->children, id);
            } else {
                WriteScale(std::get<Scale>(node.entry), parent);
            }
        }
    }

private:
    static QVariant Plain(const std::string& text) { return QString::fromStdString(text); }

    QVariant Enciphered(const std::string& utf8) const {
        const std::string gbk = content::ToGbk(QString::fromStdString(utf8));
        return QString::fromLatin1(content::Encipher(gbk, m_key));
    }

    void WriteScale(const Scale& scale, const QVariant& parent) {
        const int id = ++m_id;
        // Empty text, not Null: the program tests the raw text for emptiness.
        QVariant codes = QStringLiteral("");
        QVariant captions = QStringLiteral("");
        if (!scale.categories.empty()) {
            std::vector<std::string> c;
            std::vector<std::string> t;
            for (const Category& category : scale.categories) {
                c.push_back(std::to_string(category.code));
                t.push_back(category.caption);
            }
            codes = Enciphered(Join(c, content::ValueSeparator));
            captions = Enciphered(Join(t, content::TextSeparator));
        }
        Row(id, parent, Plain(scale.name), true, Plain(StoredRemarks(scale)), {}, 0, codes,
            captions, scale.multiplier);
        for (const Item& item : scale.items) {
            std::vector<std::string> values;
            std::vector<std::string> texts;
            for (const Option& option : item.options) {
                values.push_back(std::to_string(option.value));
                texts.push_back(option.caption);
            }
            Row(++m_id, id, Enciphered(item.text), false, {}, Plain(item.instructions), {},
                Enciphered(Join(values, content::ValueSeparator)),
                Enciphered(Join(texts, content::TextSeparator)), {});
            if (item.alert) {
                m_alerts.bindValue(
                    0, Enciphered(std::to_string(item.alert->atLeast) + "|" + item.alert->text));
                m_alerts.bindValue(1, m_id);
                if (!m_alerts.exec()) {
                    Fail(m_path, "cannot write an alert", m_alerts.lastError());
                }
            }
        }
        for (const Band& band : scale.bands) {
            std::vector<std::string> thresholds;
            for (std::int32_t t : band.thresholds) {
                thresholds.push_back(std::to_string(t));
            }
            m_results.bindValue(0, id);
            m_results.bindValue(1, band.category.value_or(0));
            m_results.bindValue(2, Enciphered(Join(thresholds, content::ValueSeparator)));
            m_results.bindValue(3, Enciphered(Join(band.texts, content::TextSeparator)));
            if (!m_results.exec()) {
                Fail(m_path, "cannot write a result row", m_results.lastError());
            }
        }
    }

    void Row(int id, const QVariant& parent, const QVariant& name, bool catalogue,
             const QVariant& remarks, const QVariant& instructions, const QVariant& score,
             const QVariant& values, const QVariant& captions, const QVariant& multiplier) {
        const QVariant columns[] = {id,           parent, name,   catalogue ? 1 : 0, remarks,
                                    instructions, score,  values, captions,          multiplier};
        for (int i = 0; i < 10; ++i) {
            m_items.bindValue(i, columns[i]);
        }
        if (!m_items.exec()) {
            Fail(m_path, "cannot write a catalogue row", m_items.lastError());
        }
    }

    QSqlDatabase m_db;
    QString m_path;
    std::string_view m_key;
    QSqlQuery m_items;
    QSqlQuery m_results;
    QSqlQuery m_alerts;
    int m_id = 0;
};

// ---- reading back ----

struct StoredRow {
    int id = 0;
    QVariant parent;
    QString name;
    bool catalogue = false;
    QString remarks;
    QString instructions;
    QString values;
    QString captions;
    QVariant multiplier;
    QString alert;  // enciphered; empty: none, or no alert column
};

std::optional<std::int32_t> Decimal(const std::string& text) {
    const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.size() > 11 ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(sign), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const long long v = std::stoll(text);
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

class Restorer {
public:
    Restorer(QSqlDatabase db, const QString& path, content::ContentReader& reader,
             Diagnostics& diagnostics)
        : m_db(std::move(db)), m_path(path), m_reader(reader), m_d(diagnostics) {}

    SourceTree Read() {
        LoadRows();
        std::set<int> catalogue;
        for (const StoredRow& row : m_rows) {
            if (row.catalogue) {
                catalogue.insert(row.id);
            }
        }
        SourceTree tree;
        std::set<int> placed;
        for (const StoredRow& row : m_rows) {
            const bool root = row.parent.isNull() || catalogue.count(row.parent.toInt()) == 0 ||
                              row.parent.toInt() == row.id;
            if (row.catalogue && root) {
                tree.roots.push_back(Entry(row, placed, 1));
            }
        }
        for (const StoredRow& row : m_rows) {
            if (row.catalogue && placed.count(row.id) == 0 && !m_cutDeep) {
                Warn(row.id, "is in no tree (its parents form a loop); left out");
            }
        }
        return tree;
    }

private:
    void Warn(int id, const std::string& message) {
        m_d.Warning({m_path.toStdString(), 0}, "row id " + std::to_string(id) + " " + message);
    }
    void Error(int id, const std::string& message) {
        m_d.Error({m_path.toStdString(), 0}, "row id " + std::to_string(id) + ": " + message);
    }

    void LoadRows() {
        QSqlQuery q(m_db);
        const QString select =
            QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, %7, %8, %9 FROM %10 ORDER BY %1")
                .arg(Quoted(schema::kId), Quoted(schema::kParent), Quoted(schema::kName),
                     Quoted(schema::kIsCatalogue), Quoted(schema::kRemarks),
                     Quoted(schema::kInstructions), Quoted(schema::kValues),
                     Quoted(schema::kCaptions), Quoted(schema::kMultiplier))
                .arg(Quoted(schema::kCatalogueTable));
        if (!q.exec(select)) {
            Fail(m_path, "cannot read the catalogue", q.lastError());
        }
        while (q.next()) {
            StoredRow row;
            row.id = q.value(0).toInt();
            row.parent = q.value(1);
            row.name = q.value(2).toString();
            row.catalogue = q.value(3).toInt() != 0;
            row.remarks = q.value(4).toString();
            row.instructions = q.value(5).toString();
            row.values = q.value(6).toString();
            row.captions = q.value(7).toString();
            row.multiplier = q.value(8);
            m_rows.push_back(row);
        }
        LoadAlerts();
        for (const StoredRow& row : m_rows) {
            if (!row.parent.isNull()) {
                m_children[row.parent.toInt()].push_back(&row);
            }
        }
    }

    void LoadAlerts() {
        if (!m_db.record(schema::kCatalogueTable).contains(schema::kAlert)) {
            return;
        }
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL AND %2 <> ''")
                        .arg(Quoted(schema::kId), Quoted(schema::kAlert),
                             Quoted(schema::kCatalogueTable)))) {
            Fail(m_path, "cannot read the alerts", q.lastError());
        }
        std::map<int, QString> alerts;
        while (q.next()) {
            alerts[q.value(0).toInt()] = q.value(1).toString();
        }
        for (StoredRow& row : m_rows) {
            if (auto it = alerts.find(row.id); it != alerts.end()) {
                row.alert = it->second;
            }
        }
    }

    std::optional<ItemAlert> ReadAlert(const StoredRow& row) {
        if (row.alert.isEmpty()) {
            return std::nullopt;
        }
        const std::string plain = Deciphered(row.alert);
        const std::size_t bar = plain.find('|');
        const std::optional<std::int32_t> atLeast =
            bar == std::string::npos ? std::nullopt : Decimal(plain.substr(0, bar));
        if (!atLeast) {
            Error(row.id, "has an alert that is not 'N|text'");
            return std::nullopt;
        }
        return ItemAlert{*atLeast, plain.substr(bar + 1)};
    }

    std::string Deciphered(const QString& stored) {
        return content::FromGbk(m_reader.Decipher(content::ToGbkLenient(stored))).toStdString();
    }

    std::vector<std::string> Split(const QString& stored, std::string_view separator) {
        return content::SplitByDelimiter(Deciphered(stored), separator);
    }

    std::vector<std::int32_t> Values(int id, const QString& stored, const std::string& what) {
        std::vector<std::int32_t> values;
        for (const std::string& text : Split(stored, content::ValueSeparator)) {
            if (std::optional<std::int32_t> v = Decimal(text)) {
                values.push_back(*v);
            } else {
                Error(id, what + " holds '" + text +
                              "', which is no decimal integer (is lucen.ini the one this "
                              "database was built with?)");
                return {};
            }
        }
        return values;
    }

    Node Entry(const StoredRow& row, std::set<int>& placed, std::size_t depth) {
        placed.insert(row.id);
        std::vector<const StoredRow*> entries;
        std::vector<const StoredRow*> items;
        auto it = m_children.find(row.id);
        if (it != m_children.end()) {
            for (const StoredRow* child : it->second) {
                if (child->id == row.id) {
                    continue;
                }
                (child->catalogue ? entries : items).push_back(child);
            }
        }
        if (!items.empty() || !row.multiplier.isNull()) {
            if (!entries.empty()) {
                Warn(row.id, "is a scale with catalogue entries below it; those are left out");
            }
            return Node{ReadScale(row, items)};
        }
        Folder folder;
        folder.name = row.name.toStdString();
        folder.remarks = row.remarks.toStdString();
        folder.where = {m_path.toStdString(), 0};
        if (!entries.empty() && depth >= kMaxCatalogueDepth) {
            // Deeper than any real catalogue: a damaged file, which must not exhaust the stack.
            Error(row.id, "lies " + std::to_string(depth) +
                              " folders deep; the catalogue cannot nest deeper");
            m_cutDeep = true;
            entries.clear();
        }
        for (const StoredRow* child : entries) {
            if (placed.count(child->id) == 0) {
                folder.children.push_back(Entry(*child, placed, depth + 1));
            }
        }
        return Node{std::move(folder)};
    }

    Scale ReadScale(const StoredRow& row, const std::vector<const StoredRow*>& items) {
        Scale scale;
        scale.where = {m_path.toStdString(), 0};
        scale.name = row.name.toStdString();
        scale.multiplier = row.multiplier.isNull() ? 1.0 : row.multiplier.toDouble();
        const std::string remarks = row.remarks.toStdString();
        const std::size_t licence = remarks.rfind(kLicenceLabel);
        const std::size_t citation = licence == std::string::npos
                                         ? std::string::npos
                                         : remarks.rfind(kCitationLabel, licence);
        if (citation == std::string::npos) {
            Warn(row.id, "has remarks without the citation and licence lines");
            scale.remarks = remarks;
        } else {
            scale.remarks = remarks.substr(0, citation);
            scale.citation = remarks.substr(citation + kCitationLabel.size(),
                                            licence - citation - kCitationLabel.size());
            scale.licence = remarks.substr(licence + kLicenceLabel.size());
        }

        for (const StoredRow* stored : items) {
            Item item;
            item.text = Deciphered(stored->name);
            item.instructions = stored->instructions.toStdString();
            item.alert = ReadAlert(*stored);
            const std::vector<std::int32_t> values =
                Values(stored->id, stored->values, "the option values");
            const std::vector<std::string> captions =
                Split(stored->captions, content::TextSeparator);
            if (!values.empty() && values.size() != captions.size()) {
                Error(stored->id, std::to_string(values.size()) + " option values but " +
                                      std::to_string(captions.size()) + " captions");
            }
            for (std::size_t i = 0; i < values.size() && i < captions.size(); ++i) {
                item.options.push_back({values[i], captions[i], {}});
            }
            scale.items.push_back(std::move(item));
        }

        if (!row.values.isEmpty()) {
            const std::vector<std::int32_t> codes =
                Values(row.id, row.values, "the category codes");
            const std::vector<std::string> captions = Split(row.captions, content::TextSeparator);
            if (!codes.empty() && codes.size() != captions.size()) {
                Error(row.id, std::to_string(codes.size()) + " category codes but " +
                                  std::to_string(captions.size()) + " captions");
            }
            for (std::size_t i = 0; i < codes.size() && i < captions.size(); ++i) {
                scale.categories.push_back({codes[i], captions[i], {}});
            }
        }
        ReadBands(row.id, scale);
        return scale;
    }

    void ReadBands(int id, Scale& scale) {
        QSqlQuery q(m_db);
        const QString select =
            QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = ? ORDER BY rowid")
                .arg(Quoted(schema::kCategory), Quoted(schema::kThresholds), Quoted(schema::kTexts),
                     Quoted(schema::kResultTable), Quoted(schema::kScaleId));
        if (!q.prepare(select)) {
            Fail(m_path, "cannot read the result rows", q.lastError());
        }
        q.bindValue(0, id);
        if (!q.exec()) {
            Fail(m_path, "cannot read the result rows", q.lastError());
        }
        while (q.next()) {
            Band band;
            if (!scale.categories.empty()) {
                band.category = q.value(0).toInt();
            } else if (!scale.bands.empty()) {
                Warn(id, "has more than one result row; the program only reads the first");
                continue;
            }
            for (const std::string& text : Split(q.value(1).toString(), content::ValueSeparator)) {
                try {
                    band.thresholds.push_back(content::StrToInt(text));
                } catch (const content::ConversionError& e) {
                    Error(id, std::string("a threshold: ") + e.what());
                }
            }
            band.texts = Split(q.value(2).toString(), content::TextSeparator);
            scale.bands.push_back(std::move(band));
        }
        if (scale.bands.empty()) {
            Warn(id, "has no result row");
        }
    }

    QSqlDatabase m_db;
    QString m_path;
    content::ContentReader& m_reader;
    Diagnostics& m_d;
    std::vector<StoredRow> m_rows;
    std::map<int, std::vector<const StoredRow*>> m_children;
    bool m_cutDeep = false;  // rows below the cut are no loop, so they get no loop warning
};

bool SameOptions(const std::vector<Option>& a, const std::vector<Option>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Option& x, const Option& y) {
        return x.value == y.value && x.caption == y.caption;
    });
}

bool SameNodes(const std::vector<Node>& a, const std::vector<Node>& b);

bool SameScale(const Scale& a, const Scale& b) {
    const bool items = std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(),
                                  [](const Item& x, const Item& y) {
                                      return x.text == y.text && x.instructions == y.instructions &&
                                             SameOptions(x.options, y.options) &&
                                             x.alert.has_value() == y.alert.has_value() &&
                                             (!x.alert || (x.alert->atLeast == y.alert->atLeast &&
                                                           x.alert->text == y.alert->text));
                                  });
    const bool categories =
        std::equal(a.categories.begin(), a.categories.end(), b.categories.begin(),
                   b.categories.end(), [](const Category& x, const Category& y) {
                       return x.code == y.code && x.caption == y.caption;
                   });
    const bool bands = std::equal(a.bands.begin(), a.bands.end(), b.bands.begin(), b.bands.end(),
                                  [](const Band& x, const Band& y) {
                                      return x.category == y.category &&
                                             x.thresholds == y.thresholds && x.texts == y.texts;
                                  });
    return a.name == b.name && a.remarks == b.remarks && a.citation == b.citation &&
           a.licence == b.licence && a.multiplier == b.multiplier && items && categories && bands;
}

bool SameNodes(const std::vector<Node>& a, const std::vector<Node>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Node& x, const Node& y) {
        if (x.entry.index() != y.entry.index()) {
            return false;
        }
        if (const Folder* f = std::get_if<Folder>(&x.entry)) {
            const Folder& g = std::get<Folder>(y.entry);
            return f->name == g.name && f->remarks == g.remarks &&
                   SameNodes(f->children, g.children);
        }
        return SameScale(std::get<Scale>(x.entry), std::get<Scale>(y.entry));
    });
}

}  // namespace

void WriteDatabase(const SourceTree& tree, const QString& path, std::string_view contentKeyBytes) {
    const Connection connection(path, false);
    QSqlDatabase db = connection.Db();
    try {
        schema::CreateTables(db);
    } catch (const store::StoreError& e) {
        throw ToolError(e.what());
    }
    if (!db.transaction()) {
        Fail(path, "cannot start writing", db.lastError());
    }
    try {
        Writer writer(db, path, contentKeyBytes);
        writer.Write(tree.roots, QVariant());
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        Fail(path, "cannot finish writing", error);
    }
}

SourceTree ReadDatabase(const QString& path, content::ContentReader& reader,
                        Diagnostics& diagnostics) {
    if (!QFileInfo(path).isFile()) {
        throw ToolError("the database " + path.toStdString() + " is missing");
    }
    const Connection connection(path, true);
    Restorer restorer(connection.Db(), path, reader, diagnostics);
    return restorer.Read();
}

bool SameContent(const SourceTree& a, const SourceTree& b) {
    return SameNodes(a.roots, b.roots);
}

}  // namespace lucen::tools
