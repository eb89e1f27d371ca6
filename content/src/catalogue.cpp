/*
 * Works out which catalogue rows are entries, how they nest, and which of them have question rows
 * directly below. CatalogueScales does this once for a whole database: it reads the entries, marks
 * the parents of question rows, arranges the forest and walks it in tree order. CatalogueIndex
 * answers the same question for the current entry of an open dataset, keeping its entry ids and
 * per-entry answers until Forget is called. Both rely on IsQuestionRow, so they agree on what a
 * question is.
 */
#include <lucen/content/catalogue.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include <algorithm>

namespace lucen::content {

namespace schema = store::schema;

// Null equals only null. Two values that both convert to numbers compare as numbers, so the text
// "7.0" matches the integer 7; otherwise their texts must be identical, case included.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber) {
        return x == y;
    }
    return a.toString() == b.toString();
}

// A row that names itself as parent is not a question, nor is one whose id belongs to a catalogue
// entry. An id that is not a whole number cannot be in entryIds, so such a row counts as a
// question unless it equals its parent.
bool IsQuestionRow(const QVariant& id, const QVariant& parent, const QSet<qint64>& entryIds) {
    if (SameValue(parent, id)) {
        return false;
    }
    const std::optional<qint64> whole = store::WholeOf(id);
    return !(whole && entryIds.contains(*whole));
}

// Links entries by their index in the input, not by id. An entry becomes a root when it has no
// parent, names itself, or names an id that is not among the entries. For ids 5 (no parent), 6
// (parent 5) and 8 (parent 99), indexes 0 and 2 are roots and index 1 is a child of 0.
CatalogueForest ArrangeCatalogue(const std::vector<EntryKey>& entries) {
    CatalogueForest forest;
    forest.children.resize(entries.size());
    forest.parent.resize(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        forest.first.emplace(entries[e].id, e);  // keeps the first of equal ids
    }
    // A second pass is needed because a parent may come later in the input than its children; by
    // now every id is in the map.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const EntryKey& key = entries[e];
        const auto parent = key.parent ? forest.first.find(*key.parent) : forest.first.end();
        if (!key.parent || *key.parent == key.id || parent == forest.first.end()) {
            forest.roots.push_back(e);
        } else {
            forest.parent[e] = parent->second;
            forest.children[parent->second].push_back(e);
        }
    }
    return forest;
}

// Lists the entries with question rows directly below them, parents before children and siblings
// in input order. An entry that only groups other entries is left out, but its descendants are
// still visited.
std::vector<CatalogueScale> CatalogueScales(const QString& databasePath) {
    store::Database database(databasePath);
    database.Open();
    store::Dataset entries(QStringLiteral("catalogueScales"), database, schema::kCatalogueTable,
                           store::RowSelection::CatalogueOnly);
    entries.Open();
    const std::vector<QVariant> ids = entries.ColumnValues(schema::kId);
    const std::vector<QVariant> parents = entries.ColumnValues(schema::kParent);
    const std::vector<QVariant> names = entries.ColumnValues(schema::kName);
    std::vector<EntryKey> keys;
    std::vector<QString> keyNames;
    QSet<qint64> entryIds;
    for (std::size_t i = 0; i < ids.size() && i < parents.size() && i < names.size(); ++i) {
        // Rows whose id is not a whole number are skipped. keys and keyNames grow together, so one
        // index serves both, and the forest's indexes fit them too.
        if (const std::optional<qint64> id = store::WholeOf(ids[i])) {
            keys.push_back({*id, store::WholeOf(parents[i])});
            keyNames.push_back(names[i].toString());
            entryIds.insert(*id);
        }
    }
    // The entries that questions hang below, from one pass over every row.
    store::Dataset rows(QStringLiteral("catalogueRows"), database, schema::kCatalogueTable,
                        store::RowSelection::All);
    rows.Open();
    const std::vector<QVariant> rowIds = rows.ColumnValues(schema::kId);
    const std::vector<QVariant> rowParents = rows.ColumnValues(schema::kParent);
    QSet<qint64> withQuestions;
    for (std::size_t i = 0; i < rowIds.size() && i < rowParents.size(); ++i) {
        const std::optional<qint64> parent = store::WholeOf(rowParents[i]);
        if (parent && entryIds.contains(*parent) &&
            IsQuestionRow(rowIds[i], rowParents[i], entryIds)) {
            withQuestions.insert(*parent);
        }
    }
    const CatalogueForest forest = ArrangeCatalogue(keys);
    std::vector<CatalogueScale> scales;
    QSet<qint64> listed;
    // The stack is filled in reverse so that the first root is popped first. With roots 0 and 3,
    // and 1 and 2 below 0, it starts as 3, 0; popping 0 pushes 2, 1, and the visiting order is 0,
    // 1, 2, 3. Each entry has at most one parent, so none is visited twice and the walk ends.
    std::vector<std::size_t> pending(forest.roots.rbegin(), forest.roots.rend());
    while (!pending.empty()) {
        const std::size_t e = pending.back();
        pending.pop_back();
        // Of entries with equal ids the tree shows the first; a scale is listed once.
        if (withQuestions.contains(keys[e].id) && !listed.contains(keys[e].id)) {
            listed.insert(keys[e].id);
            scales.push_back({keys[e].id, keyNames[e]});
        }
        pending.insert(pending.end(), forest.children[e].rbegin(), forest.children[e].rend());
    }
    return scales;
}

// The two row datasets are only created here; EntryIds opens them. They are separate because
// CurrentEntryHasItems puts a filter on m_entryRows, which must not narrow what AllRows hands out.
CatalogueIndex::CatalogueIndex(store::Database& database, store::Dataset& catalogue,
                               store::Dataset& items)
    : m_catalogue(catalogue),
      m_items(items),
      m_allRows(std::make_unique<store::Dataset>(
          QStringLiteral("rows"), database, schema::kCatalogueTable, store::RowSelection::All)),
      m_entryRows(std::make_unique<store::Dataset>(QStringLiteral("entry rows"), database,
                                                   schema::kCatalogueTable,
                                                   store::RowSelection::All)) {}

CatalogueIndex::~CatalogueIndex() = default;

// Tells whether an edit to these columns can alter the entry set or the nesting. An empty list
// counts as a change, since nothing then says what was left alone.
bool CatalogueIndex::ChangesEntries(const QStringList& columns) {
    return columns.isEmpty() || std::any_of(columns.begin(), columns.end(), [](const QString& c) {
               return c.compare(schema::kId, Qt::CaseInsensitive) == 0 ||
                      c.compare(schema::kParent, Qt::CaseInsensitive) == 0 ||
                      c.compare(schema::kIsCatalogue, Qt::CaseInsensitive) == 0;
           });
}

// Only marks the cached state as stale. The sets are cleared and refilled at the next EntryIds
// call, so a reference obtained earlier shows the old ids until then.
void CatalogueIndex::Forget() {
    m_known = false;
}

store::Dataset& CatalogueIndex::AllRows() {
    return *m_allRows;
}

const QSet<qint64>& CatalogueIndex::EntryIds() {
    if (!m_known) {
        m_entryIds.clear();
        m_hasItems.clear();
        if (m_catalogue.Active()) {
            for (const QVariant& value : m_catalogue.ColumnValues(schema::kId)) {
                if (const auto id = store::WholeOf(value)) {
                    m_entryIds.insert(*id);
                }
            }
        }
        // Both share the rows the item set has read; a failure leaves every entry without items.
        for (store::Dataset* rows : {m_allRows.get(), m_entryRows.get()}) {
            // Rows are opened only once the item set is active. m_known is set below even if that
            // was not yet so or opening failed, so another attempt needs a Forget first.
            if (!rows->Active() && m_items.Active()) {
                try {
                    rows->Open();
                } catch (const std::exception&) {
                }
            }
        }
        m_known = true;
    }
    return m_entryIds;
}

bool CatalogueIndex::CurrentEntryHasItems() {
    // Must come before the lookup in m_hasItems: after a Forget this call drops the outdated
    // answers and opens m_entryRows.
    const QSet<qint64>& entryIds = EntryIds();
    if (!m_catalogue.Active() || m_catalogue.IsEmpty()) {
        return false;
    }
    const std::optional<qint64> id =
        store::WholeOf(m_catalogue.FieldByName(schema::kId).AsVariant());
    if (!id) {
        return false;
    }
    if (const auto known = m_hasItems.find(*id); known != m_hasItems.end()) {
        return known->second;
    }
    // Asked per entry, as the start asks: the rows are indexed by Parent, so this costs the
    // entry's rows, not the table.
    bool hasItems = false;
    if (m_entryRows->Active()) {
        m_entryRows->SetFilter(QStringLiteral("Parent=") + QString::number(*id));
        m_entryRows->SetFiltered(true);
        const std::vector<QVariant> parents = m_entryRows->ColumnValues(schema::kParent);
        const std::vector<QVariant> ids = m_entryRows->ColumnValues(schema::kId);
        for (std::size_t i = 0; i < parents.size() && i < ids.size() && !hasItems; ++i) {
            hasItems = IsQuestionRow(ids[i], parents[i], entryIds);
        }
    }
    // A negative answer is cached too, including the one given while m_entryRows is closed; it
    // stands until the next Forget and EntryIds.
    m_hasItems.emplace(*id, hasItems);
    return hasItems;
}

}  // namespace lucen::content
