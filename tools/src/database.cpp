/*
 * Turns a source tree of folders and scales into a SQLite content file and turns such a file back
 * into a tree or a yes-or-no comparison. Writing opens a connection, creates the tables, and lets
 * Writer walk the tree depth first in one transaction, giving out row ids as it goes and
 * enciphering scale texts as GBK. Reading goes the other way: Restorer checks the layout, loads
 * row keys, bands, factors, rules and norms into maps by scale id, arranges the catalogue rows as
 * a forest, and reads texts one scale at a time. Both sides keep a per-scale cache of converted
 * texts, which must be cleared when a new scale begins. Problems in the content go to Diagnostics
 * and the reading carries on, while failures of SQLite or of the file are thrown as ToolError.
 */
#include <lucen/content/alert_level.h>
#include <lucen/content/catalogue.h>
#include <lucen/content/conditions.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>
#include <lucen/tools/checks.h>
#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>

#include "sqlite_connection.h"

#include <lucen/content/gbk_converter.h>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

namespace lucen::tools {

namespace schema = store::schema;
using store::IsTrue;
using store::NumberOf;
using store::WholeOf;

namespace {

// Makes an SQL identifier of any name by doubling the quotes inside it: a"b becomes "a""b". Names
// cannot be bound as parameters, so those put into the statements of this code go through here.
QString Quoted(QString identifier) {
    identifier.replace(u'"', QStringLiteral("\"\""));
    return u'"' + identifier + u'"';
}

// Declared ahead because Restorer compares a scale as soon as it has read it, while the definition
// stands after the class with the other comparisons.
bool SameScale(const Scale& a, const Scale& b);

// The content file's connection; one that cannot be opened is an error of the tool.
class Connection : public SqliteConnection {
public:
    // Opens at once, so a Connection that exists is an open one. With readOnly SQLite refuses
    // writes through it; otherwise no option is passed and SQLite's default applies, which creates
    // a file that is not there yet.
    Connection(const QString& path, bool readOnly)
        : SqliteConnection(path, readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString()) {
        if (!Open()) {
            throw ToolError("cannot open the database " + path.toStdString() + ": " +
                            OpenError().text().toStdString());
        }
    }
};

// Always throws, which lets callers use it as the last word of a failed branch. The QSqlError is
// passed in rather than fetched here because it may belong to a query or to the connection.
[[noreturn]] void Fail(const QString& path, const std::string& what, const QSqlError& error) {
    throw ToolError(what + " in " + path.toStdString() + ": " + error.text().toStdString());
}

// One prepared statement run through SQLite's own interface on the connection QtSql opened:
// texts are bound as the UTF-8 bytes they already are, with no QVariant or UTF-16 copy, and the
// statement is reset and reused for every row.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql, const QString& path, std::string what)
        : m_db(db), m_path(path), m_what(std::move(what)) {
        const QByteArray text = sql.toUtf8();
        // The length is given in bytes, so SQLite does not depend on a terminator. A failed
        // prepare leaves m_statement null, and since the constructor then throws, the destructor
        // does not run and nothing is left to finalize.
        if (sqlite3_prepare_v3(db, text.constData(), static_cast<int>(text.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
            Throw("cannot prepare " + m_what);
        }
    }
    // Finalizing has to come before the connection closes, so a Statement must not outlive the
    // database handle it was given. Copying is deleted because two owners would finalize the same
    // handle twice.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The bytes must stay as they are until Run.
    void Text(int column, std::string_view text) {
        // A null pointer would bind Null; an empty text stays a text.
        Check(sqlite3_bind_text(m_statement, column, text.empty() ? "" : text.data(),
                                static_cast<int>(text.size()), SQLITE_STATIC));
    }
    // Column numbers in the binding methods are SQLite's parameter numbers: they start at 1 and
    // follow the order of the columns in the INSERT.
    void Integer(int column, qint64 value) {
        Check(sqlite3_bind_int64(m_statement, column, value));
    }
    void Real(int column, double value) { Check(sqlite3_bind_double(m_statement, column, value)); }
    void Null(int column) { Check(sqlite3_bind_null(m_statement, column)); }

    // Resetting a statement keeps its bindings, so a column that is not bound again would repeat
    // the value of the row before, or point at text that is gone. Callers therefore bind all the
    // columns for each row, with Null where there is nothing to store.
    void Run() {
        const int step = sqlite3_step(m_statement);
        // Reset before the result is judged, so the statement is ready again whatever the step
        // gave. The step's own code was saved first, and after a failed step the reset reports
        // that same error, which leaves the message for Throw in place.
        sqlite3_reset(m_statement);
        if (step != SQLITE_DONE) {
            Throw("cannot write " + m_what);
        }
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) {
            Throw("cannot write " + m_what);
        }
    }
    [[noreturn]] void Throw(const std::string& what) {
        throw ToolError(what + " in " + m_path.toStdString() + ": " + sqlite3_errmsg(m_db));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    QString m_path;
    std::string m_what;
};

// "INSERT INTO table (columns) VALUES (?, ...)", every name quoted.
QString InsertStatement(const QString& table, std::initializer_list<QString> columns) {
    // The order of the columns fixes the parameter numbers: for {A, B, C} the marks are ?, ?, ?
    // and C is bound as 3. Reordering a list at a call means renumbering the binds that go with
    // it. The three arguments are filled in by a single arg call, so a percent sign inside a name
    // is not taken for a place marker.
    QStringList names;
    QStringList marks;
    for (const QString& column : columns) {
        names << Quoted(column);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(Quoted(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// The texts of one scale, each converted (enciphered or deciphered) once: the same key and chain
// give the same stored text, and a scale repeats its option lists in every item. A scale has a
// few dozen distinct texts, so a list is searched; its strings keep their buffers from scale to
// scale, and a deque keeps the texts already handed out in place as it grows.
class ScaleTexts {
public:
    // Forgets the texts but keeps the pairs and their buffers. References handed out before stay
    // valid as memory, yet the next conversions overwrite what they refer to, so nothing from the
    // previous scale may still be bound when this is called.
    void Clear() { m_used = 0; }
    // What `from` converts to: convert() the first time the scale has it. A conversion that
    // throws leaves nothing behind.
    template <typename Convert>
    const std::string& Converted(std::string_view from, Convert&& convert) {
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_texts[i].first == from) {
                return m_texts[i].second;
            }
        }
        if (m_used == m_texts.size()) {
            m_texts.emplace_back();
        }
        // The pair at m_used is a new one or a leftover of an earlier scale. It starts to count
        // with ++m_used, after both halves are filled; a throw from convert() therefore leaves a
        // slot that the search above does not look at.
        auto& [key, converted] = m_texts[m_used];
        converted = convert();
        key.assign(from);
        ++m_used;
        return converted;
    }

private:
    std::deque<std::pair<std::string, std::string>> m_texts;
    std::size_t m_used = 0;  // the first m_used pairs are of the scale at hand
};

// QtSql hands the handle over as a QVariant holding a pointer, and its type name tells whether the
// driver really is the SQLite one before the cast. The connection keeps ownership: the handle must
// not be closed here and is good only while the database is open.
sqlite3* Handle(const QSqlDatabase& db, const QString& path) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        throw ToolError("the SQLite driver gives no connection handle for " + path.toStdString());
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Writes the rows of a whole tree through statements prepared once. It expects the tables to exist
// and a transaction to be open, and it neither commits nor rolls back. WriteDatabase lets it go
// out of scope before doing either, so its statements are finalized by then.
class Writer {
public:
    // The two statements are prepared here, in the order the members are declared: m_db first,
    // then the catalogue insert, whose text comes from ItemsInsert after that has altered the
    // table.
    Writer(QSqlDatabase db, const QString& path, std::string_view key)
        : m_db(std::move(db)),
          m_path(path),
          m_encipherer(key),
          m_items(Handle(m_db, path), ItemsInsert(m_db, path), path, "a catalogue row"),
          m_results(Handle(m_db, path),
                    InsertStatement(schema::kResultTable, {schema::kScaleId, schema::kCategory,
                                                           schema::kThresholds, schema::kTexts}),
                    path, "a result row") {}

    // Ids count up in the order of the walk, with a parent before what lies below it. A folder
    // holding one scale of two items, followed by a second folder, gives folder 1, scale 2, items
    // 3 and 4, folder 5. An empty parent marks a root.
    void Write(const std::vector<Node>& nodes, std::optional<int> parent) {
        for (const Node& node : nodes) {
            if (const Folder* folder = std::get_if<Folder>(&node.entry)) {
                const int id = ++m_id;
                RowKeys(id, parent, folder->name, true);
                m_items.Text(5, folder->remarks);
                // A folder has none of these, but they must be bound all the same: the statement
                // still carries the bindings of the last scale or item it wrote.
                for (int column : {6, 7, 8, 9, 10, 11, 12}) {
                    m_items.Null(column);
                }
                m_items.Run();
                Write(folder->children, id);
            } else {
                WriteScale(std::get<Scale>(node.entry), parent);
            }
        }
    }

private:
    // Item alerts and conditions: columns of their own, enciphered; older files lack them.
    // Added before the statement that names them is prepared.
    static QString ItemsInsert(QSqlDatabase& db, const QString& path) {
        // SQLite refuses to add a column that is already there, so this works once for a file, on
        // tables that have just been created without the two columns.
        QSqlQuery addColumn(db);
        for (const QString& column : {schema::kAlert, schema::kShown}) {
            if (!addColumn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                                    .arg(Quoted(schema::kCatalogueTable), Quoted(column)))) {
                Fail(path, "cannot add the column " + column.toStdString(), addColumn.lastError());
            }
        }
        // This list sets the numbers used with m_items below: 1 id, 2 parent, 3 name, 4 catalogue
        // flag, 5 remarks, 6 instructions, 7 score, 8 values, 9 captions, 10 multiplier, 11 alert,
        // 12 shown.
        return InsertStatement(
            schema::kCatalogueTable,
            {schema::kId, schema::kParent, schema::kName, schema::kIsCatalogue, schema::kRemarks,
             schema::kInstructions, schema::kScore, schema::kValues, schema::kCaptions,
             schema::kMultiplier, schema::kAlert, schema::kShown});
    }

    // Each distinct text of a scale is enciphered once.
    const std::string& Enciphered(std::string_view utf8) {
        // The reference returned stays good until the next scale clears the cache, which is what
        // allows it to be bound without a copy. The argument may be a temporary or the shared join
        // buffer, because the cache keeps a copy of its own as the key.
        return m_enciphered.Converted(utf8, [&] {
            // The checks made sure GBK holds every text; the read-back compares what comes out.
            m_gbk.resetState();
            const QString text =
                QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            const QByteArray gbk = m_gbk.encode(text);
            if (m_gbk.hasError()) {
                (void)content::ToGbk(text);  // throws, naming the culprit
                throw ToolError("a text cannot be written in GBK");
            }
            return m_encipherer.Encipher(
                std::string_view(gbk.constData(), static_cast<std::size_t>(gbk.size())));
        });
    }

    // parts joined by separator into the reused buffer.
    template <typename Parts, typename Part>
    const std::string& Joined(const Parts& parts, std::string_view separator, Part&& part) {
        // There is one buffer for all lists, so the result must be enciphered before the next list
        // or alert is put together. Values 0, 1 and 2 give "0", "1" and "2" with the separator
        // between them and none at the ends; an empty list gives an empty text.
        m_join.clear();
        bool first = true;
        for (const auto& p : parts) {
            if (!first) {
                m_join += separator;
            }
            first = false;
            part(m_join, p);
        }
        return m_join;
    }
    static void AppendNumber(std::string& into, std::int32_t n) {
        // The longest 32-bit number, -2147483648, takes 11 characters, so 16 are enough and the
        // result of to_chars needs no check.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        into.append(digits, end);
    }

    void RowKeys(int id, std::optional<int> parent, std::string_view name, bool catalogue) {
        // Binds columns 1 to 4 of a catalogue row; the caller binds 5 to 12 and runs the
        // statement. The bytes of name are not copied, so they have to last until then.
        m_items.Integer(1, id);
        if (parent) {
            m_items.Integer(2, *parent);
        } else {
            m_items.Null(2);
        }
        m_items.Text(3, name);
        m_items.Integer(4, catalogue ? 1 : 0);
    }

    void WriteScale(const Scale& scale, std::optional<int> parent) {
        // Starts the cache afresh for this scale. The rows of the scale before have all been run
        // by now, so no statement will read their texts again.
        m_enciphered.Clear();
        const int id = ++m_id;
        // Kept in a named variable because the binding below only points at its bytes, which are
        // read when the row is run.
        const std::string remarks = StoredRemarks(scale);
        // A scale is flagged as a catalogue row exactly like a folder. What tells them apart on
        // reading is the item rows whose parent is this id, so a scale without items would come
        // back as a folder.
        RowKeys(id, parent, scale.name, true);
        m_items.Text(5, remarks);
        // A scale's own 填写说明 is the question its category choice asks.
        if (scale.categoryQuestion.empty()) {
            m_items.Null(6);
        } else {
            m_items.Text(6, scale.categoryQuestion);
        }
        m_items.Integer(7, 0);
        // Empty text, not Null: the program tests the raw text for emptiness.
        if (scale.categories.empty()) {
            m_items.Text(8, {});
            m_items.Text(9, {});
        } else {
            // The codes and the captions are two parallel lists in two columns; the reader pairs
            // them by position, so both must be written in the same order.
            m_items.Text(8, Enciphered(Joined(scale.categories, content::ValueSeparator,
                                              [](std::string& into, const Category& c) {
                                                  AppendNumber(into, c.code);
                                              })));
            m_items.Text(9, Enciphered(Joined(
                                scale.categories, content::TextSeparator,
                                [](std::string& into, const Category& c) { into += c.caption; })));
        }
        m_items.Real(10, scale.multiplier);
        m_items.Null(11);
        // On a scale's row column 12 carries the display setting, on an item's row the condition
        // for showing it. Null means that the total is shown, the usual case.
        if (scale.showTotal) {
            m_items.Null(12);
        } else {
            // The temporary string lives until the end of this statement, but what gets bound is
            // the enciphered text in the cache, and that lasts as long as the scale.
            m_items.Text(12, Enciphered(content::EncodeHiddenTotal().toStdString()));
        }
        m_items.Run();
        for (const Item& item : scale.items) {
            // Items follow their scale with consecutive ids, which lets the reader fetch them in
            // one run. Their question text is enciphered, while the names of scales and folders
            // are stored as they are.
            RowKeys(++m_id, id, Enciphered(item.text), false);
            m_items.Null(5);
            m_items.Text(6, item.instructions);
            m_items.Null(7);
            m_items.Text(8, Enciphered(Joined(item.options, content::ValueSeparator,
                                              [](std::string& into, const Option& o) {
                                                  AppendNumber(into, o.value);
                                              })));
            m_items.Text(9, Enciphered(Joined(
                                item.options, content::TextSeparator,
                                [](std::string& into, const Option& o) { into += o.caption; })));
            m_items.Null(10);
            if (item.alert) {
                m_join.clear();
                AppendNumber(m_join, item.alert->atLeast);
                m_join += '|';
                m_join += item.alert->text;
                // Both separators are written as soon as one of the parts is there, so that
                // position tells them apart. An alert from 3 on with the text "call", no level and
                // the next step "today" becomes 3|call, two separators in a row, then today. With
                // neither part the plain N|text form stays.
                if (!item.alert->level.empty() || !item.alert->nextStep.empty()) {
                    (m_join += content::kAlertPartSeparator) += item.alert->level;
                    (m_join += content::kAlertPartSeparator) += item.alert->nextStep;
                }
                m_items.Text(11, Enciphered(m_join));
            } else {
                m_items.Null(11);
            }
            if (item.shownWhen) {
                m_items.Text(
                    12, Enciphered(content::EncodeCondition(item.shownWhen->rule).toStdString()));
            } else {
                m_items.Null(12);
            }
            m_items.Run();
        }
        // One row for each band, tied to the scale by its id. A band without a category is stored
        // under 0, and the reader takes the number for a category only when the scale has
        // categories.
        for (const Band& band : scale.bands) {
            m_results.Integer(1, id);
            m_results.Integer(2, band.category.value_or(0));
            BindBand(m_results, 3, band);
            m_results.Run();
        }
        WriteFactors(scale, id);
        WriteRules(scale, id);
        WriteNorms(scale, id);
    }

    // Norm groups go into the norm table, made with the first of them, one row per group.
    void WriteNorms(const Scale& scale, int id) {
        if (scale.norms.empty()) {
            return;
        }
        Statement& norms = Made(
            m_norms, schema::NormTableStatement(), "the norm table",
            InsertStatement(schema::kNormTable,
                            {schema::kNormScaleId, schema::kNormOrdinal, schema::kNormDefinition}),
            "a norm row");
        // The ordinal runs on across the norms of the scale: a norm with two groups followed by
        // one with a single group gives 1, 2 and 3. The rows do not say where a norm ends;
        // ReadNorms finds that from the contents of neighbouring groups.
        int ordinal = 0;
        for (const Norm& norm : scale.norms) {
            for (const content::NormGroup& group : GroupsOf(norm)) {
                norms.Integer(1, id);
                norms.Integer(2, ++ordinal);
                norms.Text(3, Enciphered(content::EncodeNormGroup(group).toStdString()));
                norms.Run();
            }
        }
    }

    // A band's thresholds at column and its texts at the one after, as the result and factor
    // tables both hold them.
    void BindBand(Statement& statement, int column, const Band& band) {
        // Fills two parameters: 3 and 4 for a result row, 5 and 6 for a factor row. Both texts
        // come from the cache, so they are still there when the caller runs the statement after
        // binding the rest.
        statement.Text(
            column,
            Enciphered(Joined(band.thresholds, content::ValueSeparator,
                              [](std::string& into, std::int32_t t) { AppendNumber(into, t); })));
        statement.Text(
            column + 1,
            Enciphered(Joined(band.texts, content::TextSeparator,
                              [](std::string& into, const std::string& t) { into += t; })));
    }

    // The statement of an optional table, which is created (and its insert prepared) with the
    // first row it gets.
    Statement& Made(std::optional<Statement>& statement, const QString& create,
                    const std::string& table, const QString& insert, std::string row) {
        // An empty optional means the table is not there yet. The table must be created before its
        // insert is prepared, since SQLite resolves the names at that point. Later calls, also for
        // other scales, get the same statement back and ignore the other arguments.
        if (!statement) {
            QSqlQuery creating(m_db);
            if (!creating.exec(create)) {
                Fail(m_path, "cannot create " + table, creating.lastError());
            }
            statement.emplace(Handle(m_db, m_path), insert, m_path, std::move(row));
        }
        return *statement;
    }

    // Result rules go into the rule table, made with the first of them.
    void WriteRules(const Scale& scale, int id) {
        if (scale.rules.empty()) {
            return;
        }
        Statement& rules = Made(
            m_rules, schema::RuleTableStatement(), "the rule table",
            InsertStatement(schema::kRuleTable,
                            {schema::kRuleScaleId, schema::kRuleOrdinal, schema::kRuleDefinition}),
            "a rule row");
        // Numbers the rules of this scale from 1. The reader sorts by this number, which keeps the
        // rules in the order of the source.
        int ordinal = 0;
        for (const Rule& rule : scale.rules) {
            rules.Integer(1, id);
            rules.Integer(2, ++ordinal);
            rules.Text(3, Enciphered(content::EncodeRule(RuleOf(rule)).toStdString()));
            rules.Run();
        }
    }

    // A scale's factors go into the factor table, made with the first of them: a catalogue
    // without factors gives the file it always gave.
    void WriteFactors(const Scale& scale, int id) {
        if (scale.factors.empty()) {
            return;
        }
        Statement& factors =
            Made(m_factors, schema::FactorTableStatement(), "the factor table",
                 InsertStatement(
                     schema::kFactorTable,
                     {schema::kFactorScaleId, schema::kFactorOrdinal, schema::kFactorCategory,
                      schema::kFactorDefinition, schema::kFactorThresholds, schema::kFactorTexts}),
                 "a factor row");
        // A factor takes one row for each of its bands. The rows repeat its ordinal and
        // definition, so a factor with two bands that comes first gives two rows with ordinal 1,
        // and the reader joins them again by that number.
        int ordinal = 0;
        for (const Factor& factor : scale.factors) {
            ++ordinal;
            // The name is UTF-8 among ASCII fields, so the definition converts as one text. The
            // deque keeps it in place while the band texts are added.
            const std::string& definition = Enciphered(content::EncodeFactor(RuleOf(factor)));
            for (const Band& band : factor.bands) {
                factors.Integer(1, id);
                factors.Integer(2, ordinal);
                factors.Integer(3, band.category.value_or(0));
                factors.Text(4, definition);
                BindBand(factors, 5, band);
                factors.Run();
            }
        }
    }

    // The order of these members matters: they are initialised from top to bottom, and preparing
    // m_items needs m_db, and the altered table with it. They are destroyed from bottom to top, so
    // the statements go before the database object.
    QSqlDatabase m_db;
    QString m_path;
    content::Encipherer m_encipherer;  // keyed once for the whole build
    Statement m_items;
    Statement m_results;
    std::optional<Statement> m_factors;  // once the factor table is made
    std::optional<Statement> m_rules;    // once the rule table is made
    std::optional<Statement> m_norms;    // once the norm table is made
    // Of the scale being written; the texts already bound stay where they are.
    ScaleTexts m_enciphered;
    std::string m_join;
    // One converter for all texts: making one costs more than converting a short text.
    content::GbkEncoder m_gbk{"GBK", QStringConverter::Flag::Stateless};
    // The last id given out. It is raised before use, so ids begin at 1, and folders, scales and
    // items share the one sequence.
    int m_id = 0;
};

// ---- reading back ----

std::optional<std::int32_t> Decimal(const std::string& text) {
    // Takes an optional minus sign and then nothing but digits, so "+5", " 5", "-" and an empty
    // text are refused, while "007" reads as 7. The limit of 11 characters admits "-2147483648"
    // and also keeps stoll from overflowing; 11 digits such as 99999999999 pass it and are turned
    // away by the range test below.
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

// The tables and columns the program reads, by the names the file spells them with.
struct Layout {
    QString catalogue;
    // One of SQLite's built-in names for the row id, chosen so that no real column of the table
    // hides it.
    QString catalogueRowid;
    std::map<QString, QString> catalogueColumns;  // our name -> the file's name
    QString results;
    QString resultsRowid;
    std::map<QString, QString> resultColumns;
};

// One row of 量表 as far as the tree needs it; texts are read later, a scale at a time.
struct RowKey {
    // The row id identifies a row of the file without doubt. The id beside it is an ordinary
    // column value that may be missing or appear twice, which is why texts are fetched by rowid
    // and the tree is built by id.
    qlonglong rowid = 0;
    std::optional<qlonglong> id;
    std::optional<qlonglong> parent;  // as the catalogue tree and the item filter read it
    bool catalogue = false;
};

// Texts as UTF-8, read through SQLite's own interface.
struct RowText {
    std::string name;
    std::string remarks;
    std::string instructions;
    std::string values;
    std::string captions;
    // Kept with its type, because ReadScale treats a missing multiplier, a number and something
    // that is no number in three different ways.
    QVariant multiplier;
    std::string alert;  // enciphered "N|text"; empty: none
    std::string shown;  // enciphered condition or display setting; empty: none
};

// One stored band, its two texts still enciphered and the category as the file has it. Serves the
// rows of the result table and the band half of a factor's row.
struct BandRow {
    QVariant category;
    std::string thresholds;
    std::string texts;
};

// One row of the factor table, which stands for one band. Rows with an equal ordinal belong to the
// same factor and repeat its enciphered definition. The ordinal stays a QVariant since it is
// compared but never calculated with.
struct FactorRow {
    QVariant ordinal;
    std::string definition;
    BandRow band;
};

// A column's value as the text QtSql's SQLite driver would give for it: a text or blob as
// UTF-8 (malformed sequences replaced, as QString does), a number as QVariant formats it.
void ColumnText(sqlite3_stmt* statement, int column, std::string& into) {
    // The type has to be asked for before any of the calls that convert the value, because SQLite
    // does not define it afterwards. The text already in the target is replaced, while its buffer
    // can be used again for the next row.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            into.clear();
            return;
        case SQLITE_INTEGER:
            into = std::to_string(sqlite3_column_int64(statement, column));
            return;
        case SQLITE_FLOAT:
            into = QVariant(sqlite3_column_double(statement, column)).toString().toStdString();
            return;
        default:
            break;
    }
    // The text is fetched before its length: fetching may convert the value to UTF-8, and the
    // count then is that of the converted bytes.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    const std::string_view text(bytes == nullptr ? "" : bytes, size);
    // Base64 and most names are ASCII, which needs no check.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        into.assign(text);
    } else {
        into = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
    }
}

// Like ColumnText but without losing the type: Null gives an invalid QVariant, a blob a byte
// array, and a text goes through ColumnText so that malformed UTF-8 is treated the same way.
QVariant ColumnVariant(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(statement, column));
        case SQLITE_NULL:
            return {};
        case SQLITE_BLOB:
            return QVariant(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                           sqlite3_column_bytes(statement, column)));
        default: {
            std::string text;
            ColumnText(statement, column, text);
            return QVariant(QString::fromStdString(text));
        }
    }
}

// Reads one content file, either into a tree with Read or against a tree with Matches. An object
// serves for one such call: Prepare opens a transaction that lasts until the destructor and fills
// the maps by adding to them. The reader and the diagnostics are held by reference and must
// outlive it.
class Restorer {
public:
    Restorer(QSqlDatabase db, const QString& path, content::ContentReader& reader,
             Diagnostics& diagnostics)
        : m_db(std::move(db)), m_path(path), m_reader(reader), m_d(diagnostics) {}
    ~Restorer() {
        m_text.reset();
        m_db.rollback();  // ends the read transaction; nothing was written
    }
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;

    // The whole catalogue as a source tree.
    SourceTree Read() {
        SourceTree tree;
        if (Prepare()) {
            // No tree to compare with is passed, so m_expected stays false and the walk keeps what
            // it reads. When the layout is unusable the tree comes back empty, with the reasons in
            // the diagnostics.
            Place(nullptr, [&](Node node) { tree.roots.push_back(std::move(node)); });
            CheckEveryEntryAccountedFor();
        }
        return tree;
    }

    // Compares the catalogue with expected as it reads, holding one scale at a time.
    bool Matches(const SourceTree& expected) {
        if (!Prepare()) {
            return false;
        }
        // Switches the walk to comparing. It is set before Place, whose steps test it to decide
        // whether a scale and the children of a folder are kept.
        m_expected = true;
        std::size_t i = 0;
        Place(&expected.roots, [&](Node node) {
            // The bounds test stands before the access, so a file with more roots than expected
            // gives false instead of reading past the end.
            m_same = m_same && i < expected.roots.size() && SameShape(node, expected.roots[i]);
            ++i;
        });
        CheckEveryEntryAccountedFor();
        // The count catches roots that are missing at the end: with three expected and two found,
        // the two may both match and leave m_same true, but i is 2 and the answer is false.
        return m_same && i == expected.roots.size();
    }

private:
    using Sink = std::function<void(Node)>;

    void Warn(qlonglong id, const std::string& message) {
        // Remembering the id lets the final check tell an entry that was left out with a message
        // from one that got lost without any.
        m_named.insert(id);
        m_d.Warning({m_path.toStdString(), 0}, "row id " + std::to_string(id) + " " + message);
    }
    void Error(qlonglong id, const std::string& message) {
        m_named.insert(id);
        m_d.Error({m_path.toStdString(), 0}, "row id " + std::to_string(id) + ": " + message);
    }
    void FileError(const std::string& message) { m_d.Error({m_path.toStdString(), 0}, message); }

    bool Prepare() {
        // One read transaction for the whole reading: one lock, and one page cache throughout,
        // instead of taking both afresh for every query.
        if (!m_db.transaction()) {
            Fail(m_path, "cannot start reading", m_db.lastError());
        }
        // The layout comes first because the queries below take table and column names from it.
        // Wrong layouts are reported together and end the reading without an exception; the
        // transaction already open is ended by the destructor.
        if (!ReadLayout()) {
            return false;
        }
        LoadKeys();
        LoadBands();
        LoadFactors();
        LoadRules();
        LoadNorms();
        // Needs the keys loaded above. The maps of bands, factors, rules and norms do not depend
        // on the tree; they are looked up by id during the walk.
        BuildTree();
        return true;
    }

    // Every table and column the program reads must be there: SQLite would read a missing
    // column's quoted name as a text and give every row that text.
    bool ReadLayout() {
        // The count from before the checks is kept because the diagnostics may already hold errors
        // from elsewhere. Comparing it at the end gives a verdict on this layout alone, after all
        // three tables have been looked at.
        const std::size_t before = m_d.ErrorCount();
        // Checks one table and notes how the file spells its names. A missing table or wanted
        // column is an error; a missing optional column is merely absent from the map, and the
        // code that builds the query tests for that.
        auto table = [&](const QString& name, QString* realName, QString* rowid,
                         const std::vector<QString>& wanted, std::map<QString, QString>* found,
                         const std::vector<QString>& optional = {}) {
            const std::optional<QString> stored = StoredName(name);
            if (!stored) {
                FileError("the table " + name.toStdString() + " is missing");
                return;
            }
            *realName = *stored;
            QSqlQuery columns(m_db);
            if (!columns.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"))) {
                Fail(m_path, "cannot read the columns of " + name.toStdString(),
                     columns.lastError());
            }
            columns.addBindValue(*realName);
            if (!columns.exec()) {
                Fail(m_path, "cannot read the columns of " + name.toStdString(),
                     columns.lastError());
            }
            std::vector<QString> names;
            while (columns.next()) {
                names.push_back(columns.value(0).toString());
            }
            // SQLite does not distinguish case in column names, so the search does not either. It
            // returns the spelling of the file.
            auto find = [&](const QString& column) -> std::optional<QString> {
                for (const QString& n : names) {
                    if (n.compare(column, Qt::CaseInsensitive) == 0) {
                        return n;
                    }
                }
                return std::nullopt;
            };
            for (const QString& column : wanted) {
                if (const std::optional<QString> real = find(column)) {
                    (*found)[column] = *real;
                } else {
                    FileError("the table " + name.toStdString() + " has no column " +
                              column.toStdString());
                }
            }
            for (const QString& column : optional) {
                if (const std::optional<QString> real = find(column)) {
                    (*found)[column] = *real;
                }
            }
            if (rowid != nullptr) {
                // A column that is itself called rowid, _rowid_ or oid takes that name over from
                // the built-in row id. The first of the three that no column uses is taken: a
                // table with a column named rowid is read by _rowid_. Only when all three are
                // taken is there no way left to address the rows.
                for (const char* alias : {"rowid", "_rowid_", "oid"}) {
                    if (!find(QLatin1String(alias))) {
                        *rowid = QLatin1String(alias);
                        break;
                    }
                }
                if (rowid->isEmpty()) {
                    FileError("the table " + name.toStdString() + " has no usable row id");
                }
            }
        };
        table(schema::kCatalogueTable, &m_layout.catalogue, &m_layout.catalogueRowid,
              {schema::kId, schema::kParent, schema::kName, schema::kIsCatalogue, schema::kRemarks,
               schema::kInstructions, schema::kScore, schema::kValues, schema::kCaptions,
               schema::kMultiplier},
              &m_layout.catalogueColumns, {schema::kAlert, schema::kShown});
        table(schema::kResultTable, &m_layout.results, &m_layout.resultsRowid,
              {schema::kScaleId, schema::kCategory, schema::kThresholds, schema::kTexts},
              &m_layout.resultColumns);
        QString notes;
        std::map<QString, QString> none;
        // Nothing is read from this table here. Its presence is required, while its columns are
        // not looked at.
        table(schema::kNotesTable, &notes, nullptr, {}, &none);
        return m_d.ErrorCount() == before;
    }

    // The name a table is stored under, if the file has it.
    std::optional<QString> StoredName(const QString& table) {
        const schema::StoredTable found = schema::FindTable(m_db, table);
        if (found.error.isValid()) {
            Fail(m_path, "cannot read the tables", found.error);
        }
        return found.name;
    }

    // The factor table is optional: a file without it has no factors.
    void LoadFactors() {
        const std::optional<QString> table = StoredName(schema::kFactorTable);
        if (!table) {
            return;
        }
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // The order puts the rows of a factor next to each other, which ReadFactors depends on: it
        // starts a new factor whenever the ordinal changes. The row id settles ties, so the bands
        // keep the order they were stored in.
        if (!q.exec(QStringLiteral("SELECT %1, %2, %3, %4, %5, %6 FROM %7 ORDER BY %1, %2, rowid")
                        .arg(Quoted(schema::kFactorScaleId), Quoted(schema::kFactorOrdinal),
                             Quoted(schema::kFactorCategory), Quoted(schema::kFactorDefinition),
                             Quoted(schema::kFactorThresholds), Quoted(schema::kFactorTexts),
                             Quoted(*table)))) {
            Fail(m_path, "cannot read the factors", q.lastError());
        }
        while (q.next()) {
            // A row whose scale id is no whole number can belong to no scale and is passed over.
            // The texts are kept as stored and deciphered when their scale is read.
            if (const std::optional<qlonglong> scale = WholeOf(q.value(0))) {
                m_factorRows[*scale].push_back({q.value(1),
                                                q.value(3).toString().toStdString(),
                                                {q.value(2), q.value(4).toString().toStdString(),
                                                 q.value(5).toString().toStdString()}});
            }
        }
    }

    // The rule table is optional too.
    void LoadRules() {
        const std::optional<QString> table = StoredName(schema::kRuleTable);
        if (!table) {
            return;
        }
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // Sorted by ordinal within a scale, with the row id for equal ordinals, so that the list
        // in the map already has the order ReadRules hands on.
        if (!q.exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1, %4, rowid")
                        .arg(Quoted(schema::kRuleScaleId), Quoted(schema::kRuleDefinition),
                             Quoted(*table), Quoted(schema::kRuleOrdinal)))) {
            Fail(m_path, "cannot read the result rules", q.lastError());
        }
        while (q.next()) {
            if (const std::optional<qlonglong> scale = WholeOf(q.value(0))) {
                m_ruleRows[*scale].push_back(q.value(1).toString().toStdString());
            }
        }
    }

    // The norm table is optional too.
    void LoadNorms() {
        const std::optional<QString> table = StoredName(schema::kNormTable);
        if (!table) {
            return;
        }
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1, %4, rowid")
                        .arg(Quoted(schema::kNormScaleId), Quoted(schema::kNormDefinition),
                             Quoted(*table), Quoted(schema::kNormOrdinal)))) {
            Fail(m_path, "cannot read the norms", q.lastError());
        }
        while (q.next()) {
            if (const std::optional<qlonglong> scale = WholeOf(q.value(0))) {
                m_normRows[*scale].push_back(q.value(1).toString().toStdString());
            }
        }
    }

    // Groups in a row with the same target, kind and citation are one norm of the source.
    void ReadNorms(qlonglong id, Scale& scale) {
        const auto found = m_normRows.find(id);
        if (found == m_normRows.end()) {
            return;
        }
        // A group that cannot be decoded is reported and passed over, and the others are still
        // read.
        for (const std::string& stored : found->second) {
            try {
                const content::NormGroup g =
                    content::DecodeNormGroup(QString::fromStdString(Deciphered(stored)));
                const std::string factor = g.factor.toStdString();
                const std::string citation = g.citation.toStdString();
                // Only the last norm is looked at, so order decides. Groups for targets A, A, B
                // with the same kind and citation give two norms, of two groups and one; the order
                // A, B, A would give three.
                if (scale.norms.empty() || scale.norms.back().factor != factor ||
                    scale.norms.back().kind != g.kind || scale.norms.back().citation != citation) {
                    scale.norms.push_back({factor, g.kind, citation, {}, {}});
                }
                NormGroupSource group;
                group.sex = g.sex;
                group.ageFrom = g.ageFrom;
                group.ageTo = g.ageTo;
                for (const content::NormRow& row : g.rows) {
                    group.rows.push_back({row.rawFrom, row.rawTo, row.standard, {}});
                }
                scale.norms.back().groups.push_back(std::move(group));
            } catch (const content::ContentError& e) {
                Error(id, std::string("a norm group: ") + e.what());
            }
        }
    }

    void ReadRules(qlonglong id, Scale& scale) {
        const auto found = m_ruleRows.find(id);
        if (found == m_ruleRows.end()) {
            return;
        }
        // A rule that fails to decode costs that rule alone: the error names the scale and the
        // loop goes on with the next.
        for (const std::string& stored : found->second) {
            try {
                const content::ResultRule r =
                    content::DecodeRule(QString::fromStdString(Deciphered(stored)));
                scale.rules.push_back(
                    {r.kind, r.atLeast, r.value, r.factor.toStdString(), r.text.toStdString(), {}});
            } catch (const content::ContentError& e) {
                Error(id, std::string("a result rule: ") + e.what());
            }
        }
    }

    void ReadFactors(qlonglong id, Scale& scale) {
        const auto found = m_factorRows.find(id);
        if (found == m_factorRows.end()) {
            return;
        }
        QVariant ordinal;
        for (const FactorRow& row : found->second) {
            // Relies on the rows being sorted by ordinal. Ordinals 1, 1, 2 give two factors, the
            // first with two bands. The test for an empty list takes care of the first row, when
            // there is no earlier ordinal to compare with.
            if (scale.factors.empty() || !content::SameValue(row.ordinal, ordinal)) {
                ordinal = row.ordinal;
                try {
                    scale.factors.push_back(
                        FactorOf(content::DecodeFactor(Deciphered(row.definition))));
                } catch (const content::ContentError& e) {
                    Error(id, std::string("a factor: ") + e.what());
                    // Reading the factors stops here. The ordinal has already been noted, so a
                    // further row of the same factor would pass for a continuation and hang its
                    // band on the factor before.
                    return;
                }
            }
            scale.factors.back().bands.push_back(
                StoredBand(id, scale, row.band, "a factor's threshold"));
        }
    }

    // C and R give the quoted name the file uses for a column of the catalogue and of the result
    // table. The lookup throws for a name that is not in the map, so an optional column has to be
    // tested for first.
    QString C(const QString& column) const { return Quoted(m_layout.catalogueColumns.at(column)); }
    QString R(const QString& column) const { return Quoted(m_layout.resultColumns.at(column)); }

    void LoadKeys() {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // Sorted by row id, so that indices into m_keys follow the order of the file and two
        // neighbouring indices have no other row between them. ReadScale builds its runs on this.
        if (!q.exec(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 ORDER BY %1")
                        .arg(m_layout.catalogueRowid, C(schema::kId), C(schema::kParent),
                             C(schema::kIsCatalogue), Quoted(m_layout.catalogue)))) {
            Fail(m_path, "cannot read the catalogue", q.lastError());
        }
        while (q.next()) {
            m_keys.push_back({q.value(0).toLongLong(), WholeOf(q.value(1)), WholeOf(q.value(2)),
                              IsTrue(q.value(3))});
        }
        // next() returns false at the end of the rows and also on a failure. Without this check a
        // reading that broke off would pass for a shorter catalogue.
        if (q.lastError().isValid()) {
            Fail(m_path, "cannot read the catalogue", q.lastError());
        }
        // The first arg call fills markers 1 to 9 and the second the remaining 10. The selected
        // columns must keep this order, since TextRun reads them by position: name, remarks,
        // instructions, values, captions, multiplier, alert, shown. An absent optional column is
        // selected as NULL, which comes out as an empty text.
        const QByteArray text =
            QStringLiteral(
                "SELECT %1, %2, %3, %4, %5, %6, %9, %10 FROM %7 WHERE %8 BETWEEN ? AND ? "
                "ORDER BY %8")
                .arg(C(schema::kName), C(schema::kRemarks), C(schema::kInstructions),
                     C(schema::kValues), C(schema::kCaptions), C(schema::kMultiplier),
                     Quoted(m_layout.catalogue), m_layout.catalogueRowid,
                     // A file without the alert column has no alerts; without the other, no
                     // conditions.
                     m_layout.catalogueColumns.count(schema::kAlert) != 0 ? C(schema::kAlert)
                                                                          : QStringLiteral("NULL"))
                .arg(m_layout.catalogueColumns.count(schema::kShown) != 0 ? C(schema::kShown)
                                                                          : QStringLiteral("NULL"))
                .toUtf8();
        m_sqlite = Handle(m_db, m_path);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_sqlite, text.constData(), static_cast<int>(text.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            TextFailure();
        }
        // From here on the unique_ptr owns the statement; it is run again with other bounds for
        // each stretch of rows.
        m_text.reset(statement);
    }

    // All result rows in one pass, by the scale they belong to.
    void LoadBands() {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // Row order matters here: for a scale without categories the first row is the one that
        // counts.
        if (!q.exec(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 ORDER BY %6")
                        .arg(R(schema::kScaleId), R(schema::kCategory), R(schema::kThresholds),
                             R(schema::kTexts), Quoted(m_layout.results), m_layout.resultsRowid))) {
            Fail(m_path, "cannot read the result rows", q.lastError());
        }
        while (q.next()) {
            if (const std::optional<qlonglong> scale = WholeOf(q.value(0))) {
                m_bands[*scale].push_back({q.value(1), q.value(2).toString().toStdString(),
                                           q.value(3).toString().toStdString()});
            }
        }
        if (q.lastError().isValid()) {
            Fail(m_path, "cannot read the result rows", q.lastError());
        }
    }

    // The program's tree, by the catalogue's own root rule: catalogue rows in row order.
    void BuildTree() {
        // m_entries and entries grow together, so entry e of the forest is the row
        // m_keys[m_entries[e]]. With rows folder, scale, item, item, folder, m_entries holds 0, 1,
        // 4 and forest entry 2 is row 4. Other rows enter m_items under their parent's id, in row
        // order; a catalogue row without an id and an item without a parent enter neither.
        std::vector<content::EntryKey> entries;
        for (std::size_t k = 0; k < m_keys.size(); ++k) {
            const RowKey& key = m_keys[k];
            if (key.catalogue && key.id) {
                m_entries.push_back(k);
                entries.push_back({*key.id, key.parent});
            } else if (!key.catalogue && key.parent) {
                m_items[*key.parent].push_back(k);
            }
        }
        m_forest = content::ArrangeCatalogue(entries);
    }

    void Place(const std::vector<Node>* expected, const Sink& sink) {
        // Roots are placed one after the other at depth 1. The twin is the node at the same
        // position of the expected tree, or null when nothing is compared or the expected tree is
        // shorter.
        for (std::size_t i = 0; i < m_forest.roots.size(); ++i) {
            const Node* twin = expected && i < expected->size() ? &(*expected)[i] : nullptr;
            Entry(m_forest.roots[i], 1, twin, sink);
        }
    }

    // Turns forest entry e and all below it into a node and hands it to sink. Here is decided
    // whether a row is a scale or a folder: with items and no catalogue rows below, it is a scale.
    // An entry that is left out never reaches sink, so callers count what arrives, not what they
    // asked for.
    void Entry(std::size_t e, std::size_t depth, const Node* twin, const Sink& sink) {
        const RowKey& key = m_keys[m_entries[e]];
        const qlonglong id = *key.id;
        if (m_forest.first.at(id) != e) {
            Warn(id, "appears twice in the catalogue; the second row (row " +
                         std::to_string(key.rowid) + ") is left out");
            return;
        }
        const std::vector<std::size_t>& entries = m_forest.children[e];
        const auto found = m_items.find(id);
        // An empty list to refer to when the entry has no items; it has to live as long as the
        // reference below.
        const std::vector<std::size_t> none;
        const std::vector<std::size_t>& items = found == m_items.end() ? none : found->second;
        const auto bands = m_bands.find(id);

        if (entries.empty() && !items.empty()) {
            Scale scale = ReadScale(id, key, items);
            m_placed.insert(id);
            // The scale is compared on the spot and replaced by an empty one, so the whole content
            // is never held in memory. The empty node still goes to sink, where its kind and its
            // arrival are what counts.
            if (m_expected) {
                m_same = m_same && twin && std::holds_alternative<Scale>(twin->entry) &&
                         SameScale(scale, std::get<Scale>(twin->entry));
                scale = Scale{};  // compared: let it go
            }
            sink(Node{std::move(scale)});
            return;
        }

        // Anything else is a folder, whatever its 参数: the program starts no test on it.
        const RowText text = Texts(key.rowid);
        Folder folder;
        folder.name = text.name;
        folder.remarks = text.remarks;
        folder.where = {m_path.toStdString(), 0};
        m_placed.insert(id);
        // Reports what a folder cannot hold. Items found here stand beside catalogue entries,
        // because an entry with items alone was taken as a scale above. Bands or category codes
        // without items are dropped likewise.
        if (!items.empty()) {
            Warn(id, "has catalogue entries below it and also " + Counted(items.size(), "item") +
                         "; it is kept as a folder, without its items");
        } else if (bands != m_bands.end() || !text.values.empty()) {
            Warn(id,
                 "has no items; it is kept as a folder, without its categories and "
                 "result rows");
        }
        if (!entries.empty() && depth >= static_cast<std::size_t>(schema::kMaxCatalogueDepth)) {
            // Deeper than any real catalogue: a damaged file, which must not exhaust the stack.
            Error(id, "lies " + std::to_string(depth) +
                          " folders deep; the catalogue cannot nest deeper");
            // The entries cut off are noted as named by this error. Otherwise the final check
            // would report each of them again as missing from the dump.
            Below(e, [&](std::size_t below) { m_named.insert(*m_keys[m_entries[below]].id); });
        } else {
            const Folder* twinFolder = twin ? std::get_if<Folder>(&twin->entry) : nullptr;
            std::size_t i = 0;
            // The index i moves on when a child arrives, not with the loop, so a duplicate row
            // that was left out does not shift the pairing of the children after it.
            for (std::size_t child : entries) {
                const Node* childTwin = twinFolder && i < twinFolder->children.size()
                                            ? &twinFolder->children[i]
                                            : nullptr;
                Entry(child, depth + 1, childTwin, [&](Node node) {
                    if (m_expected) {
                        // While comparing, folder.children stays empty: children are checked as
                        // they arrive and then dropped, which is why SameShape looks at name and
                        // remarks alone.
                        m_same = m_same && childTwin && SameShape(node, *childTwin);
                    } else {
                        folder.children.push_back(std::move(node));
                    }
                    ++i;
                });
            }
            if (m_expected) {
                // Catches children the expected folder has beyond those that arrived, and a twin
                // that is no folder at all.
                m_same = m_same && twinFolder && i == twinFolder->children.size();
            }
        }
        sink(Node{std::move(folder)});
    }

    // Every entry below e, without recursion.
    template <typename F>
    void Below(std::size_t e, F&& f) {
        // Keeps the entries still to visit in a list of its own, so the depth that made the caller
        // stop cannot use up the stack here. The entry e itself is not passed to f.
        std::vector<std::size_t> pending(m_forest.children[e]);
        while (!pending.empty()) {
            const std::size_t n = pending.back();
            pending.pop_back();
            f(n);
            pending.insert(pending.end(), m_forest.children[n].begin(), m_forest.children[n].end());
        }
    }

    // Whether a placed node matches its source twin in what the walk did not compare already.
    static bool SameShape(const Node& restored, const Node& twin) {
        // The kinds are compared first, so the std::get on the twin below cannot throw.
        if (restored.entry.index() != twin.entry.index()) {
            return false;
        }
        if (const Folder* f = std::get_if<Folder>(&restored.entry)) {
            const Folder& g = std::get<Folder>(twin.entry);
            return f->name == g.name && f->remarks == g.remarks;
        }
        return true;  // a scale was compared whole when it was read
    }

    // A catalogue entry the program shows and the dump neither holds nor names is a fault of
    // this reader; found by walking up from every entry rather than down from the roots.
    void CheckEveryEntryAccountedFor() {
        std::vector<char> state(m_entries.size(), 0);  // 0 unknown, 1 in the tree, 2 not
        for (std::size_t e = 0; e < m_entries.size(); ++e) {
            // Climbs from e until it meets a root or an entry already judged, then gives the whole
            // chain the same verdict, so later climbs stop early. A chain longer than the number
            // of entries must have met one twice: with two entries that are each other's parent,
            // the third step makes the chain 3 long, more than 2, and both are marked as outside
            // the tree.
            std::vector<std::size_t> chain;
            std::size_t n = e;
            char verdict = 0;
            while (verdict == 0) {
                if (state[n] != 0) {
                    verdict = state[n];
                    break;
                }
                chain.push_back(n);
                if (!m_forest.parent[n]) {
                    verdict = 1;
                } else if (chain.size() > m_entries.size()) {
                    verdict = 2;
                } else {
                    n = *m_forest.parent[n];
                }
            }
            for (std::size_t c : chain) {
                state[c] = verdict;
            }
        }
        for (std::size_t e = 0; e < m_entries.size(); ++e) {
            const qlonglong id = *m_keys[m_entries[e]].id;
            // The test goes by id, not by row: if another row with the same id was placed, this
            // one is not reported here.
            if (state[e] == 2 && m_placed.count(id) == 0) {
                Warn(id, "is in no tree (its parents form a loop); left out");
            }
        }
        for (std::size_t e = 0; e < m_entries.size(); ++e) {
            const qlonglong id = *m_keys[m_entries[e]].id;
            if (state[e] == 1 && m_placed.count(id) == 0 && m_named.count(id) == 0) {
                Error(id, "is shown in the program's catalogue but missing from the dump");
            }
        }
    }

    [[noreturn]] void TextFailure() {
        throw ToolError("cannot read the catalogue in " + m_path.toStdString() + ": " +
                        sqlite3_errmsg(m_sqlite));
    }

    RowText Texts(qlonglong rowid) {
        // Asks for a run that begins and ends at the same row, so anything but one result means
        // the row is gone. The text is returned as a copy, because the next run writes over m_run.
        if (TextRun(rowid, rowid) != 1) {
            throw ToolError("a catalogue row vanished while " + m_path.toStdString() + " was read");
        }
        return m_run.front();
    }

    // The rows first to last into m_run, whose strings keep their buffers from run to run;
    // returns how many there are.
    std::size_t TextRun(qlonglong first, qlonglong last) {
        // The bounds are inclusive and take in all the rows between them, whatever their parent.
        // The caller has to choose them so that no foreign row lies in between, and can tell from
        // the count.
        sqlite3_stmt* statement = m_text.get();
        if (sqlite3_bind_int64(statement, 1, first) != SQLITE_OK ||
            sqlite3_bind_int64(statement, 2, last) != SQLITE_OK) {
            TextFailure();
        }
        std::size_t count = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            // Grows m_run when it is too short but never shrinks it. After a short run the
            // elements from count on still hold rows of an earlier one, so the count returned is
            // the limit and not the size of m_run.
            if (count == m_run.size()) {
                m_run.emplace_back();
            }
            RowText& row = m_run[count++];
            ColumnText(statement, 0, row.name);
            ColumnText(statement, 1, row.remarks);
            ColumnText(statement, 2, row.instructions);
            ColumnText(statement, 3, row.values);
            ColumnText(statement, 4, row.captions);
            row.multiplier = ColumnVariant(statement, 5);
            ColumnText(statement, 6, row.alert);
            ColumnText(statement, 7, row.shown);
        }
        // Puts the statement back before the result is judged, so that it can be bound again for
        // the next run; SQLite refuses to bind a statement that is still in the middle of its
        // rows.
        sqlite3_reset(statement);
        if (step != SQLITE_DONE) {
            TextFailure();
        }
        return count;
    }

    // Each distinct text of a scale is deciphered once.
    const std::string& Deciphered(std::string_view stored) {
        // The way back from Writer's Enciphered: decipher, decode from GBK, return as UTF-8.
        // References stay valid until the next scale clears the cache, which callers use when they
        // hold on to a text while reading others.
        return m_deciphered.Converted(stored, [&] {
            // Stored texts are Base64, which is ASCII and so its own GBK.
            const bool ascii =
                std::all_of(stored.begin(), stored.end(), [](char c) { return (c & 0x80) == 0; });
            const std::string other =
                ascii ? std::string()
                      : content::ToGbkLenient(QString::fromUtf8(
                            stored.data(), static_cast<qsizetype>(stored.size())));
            if (!m_decipherer) {
                m_decipherer.emplace(m_reader);  // keyed once, at the first text
            }
            const std::string plain =
                m_decipherer->Decipher(ascii ? stored : std::string_view(other));
            return QString(m_gbk.decode(
                               QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size()))))
                .toStdString();
        });
    }

    std::vector<std::string> Split(std::string_view stored, std::string_view separator) {
        // The text is deciphered first and split after, since the separators are inside the
        // enciphered text.
        return content::SplitByDelimiter(Deciphered(stored), separator);
    }

    std::vector<std::int32_t> Values(qlonglong id, std::string_view stored,
                                     const std::string& what) {
        // One bad number discards the whole list. The empty result also tells the callers to leave
        // out their comparison with the number of captions, so a text that does not decipher to
        // numbers gives one error instead of two.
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

    Scale ReadScale(qlonglong id, const RowKey& key, const std::vector<std::size_t>& items) {
        // Must come before the first text is deciphered. References into the cache from the scale
        // before are no longer good after this.
        m_deciphered.Clear();
        // A copy, since reading the items below reuses m_run while the values, captions and
        // instructions of this row are still needed.
        const RowText row = Texts(key.rowid);
        Scale scale;
        scale.where = {m_path.toStdString(), 0};
        scale.name = row.name;
        // In the two cases that find no usable number scale.multiplier keeps its default. The
        // missing one is a warning and the unreadable one an error, which also makes ReadsBackAs
        // fail.
        if (row.multiplier.isNull()) {
            Warn(id,
                 "has no multiplier (参数 is empty), so the program scores it 0; dumped with "
                 "multiplier 1");
        } else if (const std::optional<double> m = NumberOf(row.multiplier)) {
            scale.multiplier = *m;
        } else {
            Error(id, "the multiplier (参数) is '" + row.multiplier.toString().toStdString() +
                          "', which is no number; the program cannot score this scale");
        }
        // On a scale's own row this column is the display setting. An empty one leaves the total
        // shown; a text that TotalHidden does not recognise is reported and changes nothing.
        if (!row.shown.empty()) {
            if (content::TotalHidden(QString::fromStdString(Deciphered(row.shown)))) {
                scale.showTotal = false;
            } else {
                Error(id,
                      "has a display setting that is not one (is lucen.ini the one this "
                      "database was built with?)");
            }
        }
        // Takes the remarks apart from the end: the last licence label, then the last citation
        // label at or before it. Remarks R, citation label, C, licence label, L give "R", "C" and
        // "L". Searching backwards leaves an earlier mention of either label in the free text
        // alone. If one label is missing, all of it stays in the remarks.
        const std::string& remarks = row.remarks;
        const std::size_t licence = remarks.rfind(kLicenceLabel);
        const std::size_t citation = licence == std::string::npos
                                         ? std::string::npos
                                         : remarks.rfind(kCitationLabel, licence);
        if (citation == std::string::npos) {
            Warn(id, "has remarks without the citation and licence lines");
            scale.remarks = remarks;
        } else {
            scale.remarks = remarks.substr(0, citation);
            scale.citation = remarks.substr(citation + kCitationLabel.size(),
                                            licence - citation - kCitationLabel.size());
            scale.licence = remarks.substr(licence + kLicenceLabel.size());
        }

        // Items in runs of neighbouring rows: one query for a scale written in one piece.
        for (std::size_t start = 0; start < items.size();) {
            // Extends the run while the next item is also the next row of the file. Items at
            // indices 4, 5, 6 and 9 make two runs, 4 to 6 and 9 alone, so two queries read them
            // and the foreign rows 7 and 8 are not fetched.
            std::size_t end = start + 1;
            while (end < items.size() && items[end] == items[end - 1] + 1) {
                ++end;
            }
            // By the keys loaded earlier there are exactly this many rows between the two bounds.
            // Another number would put the texts beside the wrong items, so the reading ends.
            if (TextRun(m_keys[items[start]].rowid, m_keys[items[end - 1]].rowid) != end - start) {
                throw ToolError("catalogue rows changed while " + m_path.toStdString() +
                                " was read");
            }
            for (std::size_t k = start; k < end; ++k) {
                const RowKey& item = m_keys[items[k]];
                // The id serves to name the item in messages. An item may lack one, and then its
                // row id stands in.
                scale.items.push_back(ReadItem(item.id.value_or(item.rowid), m_run[k - start]));
            }
            start = end;
        }

        if (!row.values.empty()) {
            const std::vector<std::int32_t> codes = Values(id, row.values, "the category codes");
            const std::vector<std::string> captions = Split(row.captions, content::TextSeparator);
            if (!codes.empty() && codes.size() != captions.size()) {
                Error(id, Counted(codes.size(), "category code") + " but " +
                              Counted(captions.size(), "caption"));
            }
            // Pairs codes and captions as far as both lists reach. When their lengths differ, the
            // surplus is dropped after the error above.
            for (std::size_t i = 0; i < codes.size() && i < captions.size(); ++i) {
                scale.categories.push_back({codes[i], captions[i], {}});
            }
            // The instructions of a scale's row are taken over as a question only when there are
            // category codes; without them the column is ignored.
            scale.categoryQuestion = row.instructions;
        }
        // Comes after the categories, because StoredBand looks at them to decide whether a band's
        // category number means anything.
        ReadBands(id, scale);
        ReadFactors(id, scale);
        ReadRules(id, scale);
        ReadNorms(id, scale);
        return scale;
    }

    std::optional<ItemAlert> ReadAlert(qlonglong id, std::string_view stored) {
        if (stored.empty()) {
            return std::nullopt;
        }
        const std::string& plain = Deciphered(stored);
        // Cuts at the first bar, so further bars belong to the text. "3|call|now" gives the
        // threshold 3 and the text "call|now". No bar, or no decimal integer before it, makes the
        // alert unreadable; the item is then kept without one.
        const std::size_t bar = plain.find('|');
        const std::optional<std::int32_t> atLeast =
            bar == std::string::npos ? std::nullopt : Decimal(plain.substr(0, bar));
        if (!atLeast) {
            Error(id, "has an alert that is not 'N|text'");
            return std::nullopt;
        }
        ItemAlert alert{*atLeast, plain.substr(bar + 1), {}, {}};
        // Level and next step after the text, where the source stated them.
        if (const std::size_t at = alert.text.find(content::kAlertPartSeparator);
            at != std::string::npos) {
            // The rest is copied out before the text is cut short, as both come from the same
            // string. If no second separator follows, next is npos and the whole rest becomes the
            // level, with an empty next step.
            std::string rest = alert.text.substr(at + 1);
            alert.text.resize(at);
            const std::size_t next = rest.find(content::kAlertPartSeparator);
            alert.level = rest.substr(0, next);
            if (next != std::string::npos) {
                alert.nextStep = rest.substr(next + 1);
            }
        }
        return alert;
    }

    Item ReadItem(qlonglong id, const RowText& stored) {
        Item item;
        item.text = Deciphered(stored.name);
        item.instructions = stored.instructions;
        item.alert = ReadAlert(id, stored.alert);
        if (!stored.shown.empty()) {
            try {
                // A condition that does not decode is reported, and the item is kept as one that
                // is shown without a condition.
                item.shownWhen = ItemCondition{
                    content::DecodeCondition(QString::fromStdString(Deciphered(stored.shown))), {}};
            } catch (const content::ContentError& e) {
                Error(id, e.what());
            }
        }
        const std::vector<std::int32_t> values = Values(id, stored.values, "the option values");
        const std::vector<std::string> captions = Split(stored.captions, content::TextSeparator);
        if (!values.empty() && values.size() != captions.size()) {
            Error(id, Counted(values.size(), "option value") + " but " +
                          Counted(captions.size(), "caption"));
        }
        // The same pairing as for the categories: the shorter list decides how many options there
        // are.
        for (std::size_t i = 0; i < values.size() && i < captions.size(); ++i) {
            item.options.push_back({values[i], captions[i], {}});
        }
        return item;
    }

    void ReadBands(qlonglong id, Scale& scale) {
        const auto found = m_bands.find(id);
        if (found == m_bands.end()) {
            // A scale without a band is still kept and the missing row is a warning; the factors,
            // rules and norms are read all the same.
            Warn(id, "has no result row");
            return;
        }
        for (const BandRow& row : found->second) {
            // With categories, each row is a band for one of them and all are kept. Without, the
            // first row fills scale.bands and later ones are reported and skipped.
            if (scale.categories.empty() && !scale.bands.empty()) {
                Warn(id, "has more than one result row; the program only reads the first");
                continue;
            }
            scale.bands.push_back(StoredBand(id, scale, row, "a threshold"));
        }
    }

    // A stored band of the scale's bands or a factor's; what names a threshold in an error.
    Band StoredBand(qlonglong id, const Scale& scale, const BandRow& row, const std::string& what) {
        Band band;
        if (!scale.categories.empty()) {
            // A band of a scale without categories keeps an empty category, whatever number is
            // stored. This undoes the 0 that Writer stores for an empty one.
            band.category = row.category.toInt();
        }
        // A threshold that does not convert is reported and left out, while those after it are
        // still read. The list then is shorter than the stored one.
        for (const std::string& text : Split(row.thresholds, content::ValueSeparator)) {
            try {
                band.thresholds.push_back(content::StrToInt(text));
            } catch (const content::ConversionError& e) {
                Error(id, what + ": " + e.what());
            }
        }
        band.texts = Split(row.texts, content::TextSeparator);
        return band;
    }

    QSqlDatabase m_db;
    QString m_path;
    content::ContentReader& m_reader;
    std::optional<content::Decipherer> m_decipherer;
    Diagnostics& m_d;
    Layout m_layout;
    sqlite3* m_sqlite = nullptr;
    // Finalized before the destructor's rollback ends the read.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> m_text{nullptr, sqlite3_finalize};
    // Working space of TextRun. Its contents hold until the next call of TextRun or Texts.
    std::vector<RowText> m_run;
    std::vector<RowKey> m_keys;          // every row of 量表, in row order
    std::vector<std::size_t> m_entries;  // catalogue rows with an id, as m_keys indices
    content::CatalogueForest m_forest;   // over m_entries
    // Items are found by the id of their parent, not by its row, so rows with the same catalogue
    // id would share them. Entry avoids that by placing just the first such row.
    std::unordered_map<qlonglong, std::vector<std::size_t>> m_items;  // parent id -> m_keys
    std::unordered_map<qlonglong, std::vector<BandRow>> m_bands;
    std::unordered_map<qlonglong, std::vector<FactorRow>> m_factorRows;
    std::unordered_map<qlonglong, std::vector<std::string>> m_ruleRows;
    std::unordered_map<qlonglong, std::vector<std::string>> m_normRows;
    ScaleTexts m_deciphered;                                              // of the scale being read
    content::GbkDecoder m_gbk{"GBK", QStringConverter::Flag::Stateless};  // one for all, see Writer
    // Ids that reached the tree as a scale or a folder. Together with m_named it lets the final
    // check account for the entries.
    std::set<qlonglong> m_placed;
    std::set<qlonglong> m_named;  // ids a warning or error names
    // True while comparing with an expected tree: the walk then drops what it has read as soon as
    // it has been compared.
    bool m_expected = false;
    // Starts as true and is only ever combined with further results, so one difference anywhere
    // settles the answer. The walk goes on regardless, and thus reports all it finds.
    bool m_same = true;
};

bool SameOptions(const std::vector<Option>& a, const std::vector<Option>& b) {
    // With both ends given, std::equal also demands equal lengths. Order counts: the same options
    // in another order are different.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Option& x, const Option& y) {
        return x.value == y.value && x.caption == y.caption;
    });
}

bool SameNodes(const std::vector<Node>& a, const std::vector<Node>& b);

std::vector<content::NormGroup> NormGroupsOf(const Scale& scale) {
    std::vector<content::NormGroup> groups;
    // Puts the groups of all norms in one list for comparing. Two neighbouring norms of a source
    // with the same target, kind and citation are read back from the file as one; flattened like
    // this, both forms give the same groups.
    for (const Norm& norm : scale.norms) {
        for (content::NormGroup& group : GroupsOf(norm)) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

bool SameScale(const Scale& a, const Scale& b) {
    const bool items = std::equal(
        a.items.begin(), a.items.end(), b.items.begin(), b.items.end(),
        [](const Item& x, const Item& y) {
            // Whether an alert or a condition is present is compared before its contents. Once
            // both sides agree, testing x alone is enough before y is dereferenced too.
            return x.text == y.text && x.instructions == y.instructions &&
                   SameOptions(x.options, y.options) &&
                   x.alert.has_value() == y.alert.has_value() &&
                   (!x.alert ||
                    (x.alert->atLeast == y.alert->atLeast && x.alert->text == y.alert->text &&
                     x.alert->level == y.alert->level && x.alert->nextStep == y.alert->nextStep)) &&
                   x.shownWhen.has_value() == y.shownWhen.has_value() &&
                   (!x.shownWhen || x.shownWhen->rule == y.shownWhen->rule);
        });
    // The question asked for the category choice is part of this result, next to the codes and
    // captions in their order.
    const bool categories = std::equal(a.categories.begin(), a.categories.end(),
                                       b.categories.begin(), b.categories.end(),
                                       [](const Category& x, const Category& y) {
                                           return x.code == y.code && x.caption == y.caption;
                                       }) &&
                            a.categoryQuestion == b.categoryQuestion;
    const bool bands = std::equal(a.bands.begin(), a.bands.end(), b.bands.begin(), b.bands.end(),
                                  [](const Band& x, const Band& y) {
                                      return x.category == y.category &&
                                             x.thresholds == y.thresholds && x.texts == y.texts;
                                  });
    const bool factors = std::equal(
        a.factors.begin(), a.factors.end(), b.factors.begin(), b.factors.end(),
        [](const Factor& x, const Factor& y) {
            return x.name == y.name && x.items == y.items && x.combine == y.combine &&
                   x.atLeast == y.atLeast && x.multiplier == y.multiplier &&
                   x.rounding == y.rounding && x.decimals == y.decimals &&
                   std::equal(x.bands.begin(), x.bands.end(), y.bands.begin(), y.bands.end(),
                              [](const Band& p, const Band& q) {
                                  return p.category == q.category && p.thresholds == q.thresholds &&
                                         p.texts == q.texts;
                              });
        });
    // The multipliers are compared exactly, without a tolerance. Flattened norm groups stand in
    // for the norms themselves, so how groups are divided among neighbouring norms makes no
    // difference.
    return a.name == b.name && a.remarks == b.remarks && a.citation == b.citation &&
           a.licence == b.licence && a.multiplier == b.multiplier && a.showTotal == b.showTotal &&
           items && categories && bands && factors && NormGroupsOf(a) == NormGroupsOf(b);
}

bool SameNodes(const std::vector<Node>& a, const std::vector<Node>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Node& x, const Node& y) {
        // Kinds first: past this point both nodes hold the same alternative, and the std::get
        // calls cannot throw. Folders are then compared with all that lies below them, by
        // recursion.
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

// Expects a path where the tables can be created. The connection is declared first and so is
// destroyed last, after the database object and the Writer that use it.
void WriteDatabase(const SourceTree& tree, const QString& path, std::string_view contentKeyBytes) {
    const Connection connection(path, false);
    QSqlDatabase db = connection.Db();
    try {
        // Runs before the transaction begins. A rollback further down takes back the rows, the
        // added columns and the optional tables, but not what was created here.
        schema::CreateTables(db);
    } catch (const store::StoreError& e) {
        throw ToolError(e.what());
    }
    if (!db.transaction()) {
        Fail(path, "cannot start writing", db.lastError());
    }
    try {
        // Lives inside the try block, so its statements are finalized before the commit below and,
        // when something throws, before the handler rolls back.
        Writer writer(db, path, contentKeyBytes);
        writer.Write(tree.roots, std::nullopt);
        // Lets a query find a scale's result rows without a scan; the program reads the table
        // whole and never notices. Built after the rows, which is cheaper than row by row.
        QSqlQuery index(db);
        if (!index.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                            .arg(Quoted(schema::kResultTable + QStringLiteral("_lbid")),
                                 Quoted(schema::kResultTable), Quoted(schema::kScaleId)))) {
            Fail(path, "cannot index the result rows", index.lastError());
        }
    } catch (...) {
        // Catches everything, since not only ToolError can come out of the walk, and passes it on
        // unchanged after undoing the rows.
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The error is copied before the rollback, which runs on the same connection and could
        // replace it.
        const QSqlError error = db.lastError();
        db.rollback();
        Fail(path, "cannot finish writing", error);
    }
}

SourceTree ReadDatabase(const QString& path, content::ContentReader& reader,
                        Diagnostics& diagnostics) {
    // Tested ahead so that an absent file, or a directory, gets a message of its own instead of
    // SQLite's failure to open.
    if (!QFileInfo(path).isFile()) {
        throw ToolError("the database " + path.toStdString() + " is missing");
    }
    // Declared before the Restorer and therefore destroyed after it: the Restorer's destructor
    // still needs the open connection to end its transaction.
    const Connection connection(path, true);
    Restorer restorer(connection.Db(), path, reader, diagnostics);
    return restorer.Read();
}

// Reads the file again and compares it with the tree it should hold. An error in the diagnostics
// makes the answer false even when the trees compare as equal, for what was reported as unreadable
// may have been left out of the comparison.
bool ReadsBackAs(const QString& path, content::ContentReader& reader, const SourceTree& tree,
                 Diagnostics& diagnostics) {
    const Connection connection(path, true);
    Restorer restorer(connection.Db(), path, reader, diagnostics);
    return restorer.Matches(tree) && !diagnostics.HasErrors();
}

bool SameContent(const SourceTree& a, const SourceTree& b) {
    // Compares two trees that are both in memory, folder by folder and scale by scale. Where a
    // node stood in its source plays no part.
    return SameNodes(a.roots, b.roots);
}

}  // namespace lucen::tools
