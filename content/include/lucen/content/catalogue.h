#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lucen::store {
class Database;
class Dataset;
}  // namespace lucen::store

namespace lucen::content {

// The catalogue as plain data: its entries (folders and scales, the rows whose 目录 is true) and
// the item rows below them. The rules here are the only ones; the tree view, the administration
// and the authoring tool's dump ask them.

// Null equals Null; numbers compare as numbers, whatever their stored type.
bool SameValue(const QVariant& a, const QVariant& b);

// The question rule: a row of an entry's item set asks a question unless it is its own parent
// (a root scale's own row, in its own item set) or a catalogue entry.
bool IsQuestionRow(const QVariant& id, const QVariant& parent, const QSet<qint64>& entryIds);

// One catalogue entry with an id, as the tree places it.
struct EntryKey {
    qint64 id = 0;
    std::optional<qint64> parent;  // none: Null or no whole number
};

// The entries arranged as a forest by the root rule: an entry is a root when its Parent is
// Null, names no entry, or is its own id; any other entry hangs below the first entry (in table
// order) with that id. Indexes are positions in the list given. Parents that form a cycle reach
// no root; such entries are in no list of roots or children reached from one.
struct CatalogueForest {
    std::vector<std::size_t> roots;                  // in table order
    std::vector<std::vector<std::size_t>> children;  // per entry, in table order
    std::vector<std::optional<std::size_t>> parent;  // per entry; none for a root
    std::unordered_map<qint64, std::size_t> first;   // of entries with equal ids, the first
};
CatalogueForest ArrangeCatalogue(const std::vector<EntryKey>& entries);

// A scale of the catalogue: an entry with questions below it, and its name as the tree shows it.
struct CatalogueScale {
    qint64 id = 0;
    QString name;
    bool operator==(const CatalogueScale&) const = default;
};
// Every scale of a content file, in the tree's order (each root, then what hangs below it,
// depth first); folders and entries without questions are left out. Opens its own connection;
// throws what the store throws.
std::vector<CatalogueScale> CatalogueScales(const QString& databasePath);

// Which entries there are and which of them have items, read from the datasets the program
// keeps open: the catalogue (its entries) and the item set (all rows of 量表). It keeps what
// it found until Forget; the owner calls Forget when ids, parents or folder flags change
// (ChangesEntries) and whenever a dataset opens or closes.
class CatalogueIndex {
public:
    CatalogueIndex(store::Database& database, store::Dataset& catalogue, store::Dataset& items);
    ~CatalogueIndex();
    CatalogueIndex(const CatalogueIndex&) = delete;
    CatalogueIndex& operator=(const CatalogueIndex&) = delete;

    // Whether a change of these columns (none: of the rows themselves) can change the entries
    // or which of them have items.
    static bool ChangesEntries(const QStringList& columns);

    void Forget();
    // The whole ids of the catalogue's entries.
    const QSet<qint64>& EntryIds();
    // Whether the entry at the catalogue's cursor has item rows (rows below it that are no
    // catalogue entries). A folder has none: it holds entries, not questions.
    bool CurrentEntryHasItems();

    // Every row of the table, unfiltered; its signals say when rows change.
    store::Dataset& AllRows();

private:
    store::Dataset& m_catalogue;
    store::Dataset& m_items;
    // Every row of the table, unfiltered: its signals say when ids, parents or folder flags
    // change, which entries have items depending on nothing else.
    std::unique_ptr<store::Dataset> m_allRows;
    // The same rows filtered by Parent to ask about one entry; nothing listens to it, so asking
    // from a signal of the others sends no signal back.
    std::unique_ptr<store::Dataset> m_entryRows;
    bool m_known = false;
    QSet<qint64> m_entryIds;
    std::unordered_map<qint64, bool> m_hasItems;  // entries asked about so far
};

}  // namespace lucen::content
