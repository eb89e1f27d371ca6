/*
 * Presents the flat catalogue table, whose rows name their parent by id, as a one-column Qt tree.
 * Build turns the rows into m_nodes, which link to each other by position in that vector, and
 * m_byId leads from a row id to its node. A model index carries the node's position as its
 * internal id, so the lookups all go through NodeAt or m_byId. When the dataset reports a relevant
 * change, Reload discards the nodes and builds them again inside a model reset.
 */
#include <lucen/app/catalogue_model.h>

#include <lucen/app/error_display.h>
#include <lucen/content/catalogue.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include <algorithm>
#include <stdexcept>

namespace lucen::app {

namespace schema = store::schema;

// Decides whether a change in the dataset is worth a rebuild. Names are compared without regard to
// case, so "NAME" and "Name" are the same column.
bool CatalogueModel::ShowsAnyOf(const QStringList& columns) {
    // No columns: rows came or went, or the filter changed.
    if (columns.isEmpty()) {
        return true;
    }
    for (const QString& column : columns) {
        for (const QString& shown :
             {schema::kId, schema::kParent, schema::kName, schema::kIsCatalogue}) {
            if (column.compare(shown, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

CatalogueModel::CatalogueModel(store::Dataset& catalogue, QObject* parent)
    : QAbstractItemModel(parent), m_catalogue(catalogue) {
    connect(&m_catalogue, &store::Dataset::ActiveChanged, this, [this] { Reload(); });
    connect(&m_catalogue, &store::Dataset::DataChanged, this, [this](const QStringList& columns) {
        if (ShowsAnyOf(columns)) {
            Reload();
        }
    });
    Reload();
}

// The model is never left half built: if Build throws, everything it filled is cleared and the
// view gets an empty tree. Errors are shown after endResetModel, so whatever the message sets off
// does not meet a model in the middle of a reset.
void CatalogueModel::Reload() {
    beginResetModel();
    m_nodes.clear();
    m_roots.clear();
    m_byId.clear();
    m_tooDeep = 0;
    m_cutBelow.clear();
    QString failure;
    try {
        Build();
    } catch (const std::exception& e) {
        m_nodes.clear();
        m_roots.clear();
        m_byId.clear();
        m_tooDeep = 0;
        m_cutBelow.clear();
        failure = QString::fromUtf8(e.what());
    }
    endResetModel();
    if (!failure.isEmpty()) {
        ShowErrorMessage(failure);
    }
    // Once per damage, not at every reload of the same catalogue.
    const QString tooDeep = TooDeepMessage();
    if (!tooDeep.isEmpty() && tooDeep != m_reportedTooDeep) {
        m_reportedTooDeep = tooDeep;
        ShowErrorMessage(tooDeep);
    }
}

// Names at most five of the entries where the tree was cut. With seven of them, five ids are
// listed, followed by "and 2 more".
QString CatalogueModel::TooDeepMessage() const {
    if (m_tooDeep == 0) {
        return {};
    }
    QStringList below;
    for (size_t i = 0; i < m_cutBelow.size() && i < 5; ++i) {
        below << QString::number(m_cutBelow[i]);
    }
    QString where = (m_cutBelow.size() == 1 ? QStringLiteral("id ") : QStringLiteral("ids ")) +
                    below.join(QStringLiteral(", "));
    if (m_cutBelow.size() > 5) {
        where += QStringLiteral(" and %1 more").arg(m_cutBelow.size() - 5);
    }
    return QStringLiteral(
               "catalogue: %1 entries nest deeper than %2 levels and are left out of the tree "
               "(below %3)")
        .arg(m_tooDeep)
        .arg(schema::kMaxCatalogueDepth)
        .arg(where);
}

// Reads the three columns, links the nodes, then walks down from the roots to drop what cannot be
// shown. An inactive dataset gives an empty tree and no error.
void CatalogueModel::Build() {
    if (!m_catalogue.Active()) {
        return;
    }
    const std::vector<QVariant> ids = m_catalogue.ColumnValues(schema::kId);
    const std::vector<QVariant> parents = m_catalogue.ColumnValues(schema::kParent);
    const std::vector<QVariant> names = m_catalogue.ColumnValues(schema::kName);
    // The columns are read separately and matched by position, so unequal lengths would pair an id
    // with another row's name or parent.
    if (parents.size() != ids.size() || names.size() != ids.size()) {
        throw std::runtime_error("catalogue: column lengths differ");
    }

    std::vector<content::EntryKey> keys;
    for (size_t i = 0; i < ids.size(); ++i) {
        // A row without a whole-number id is skipped. Nodes and keys are appended together, so
        // position n means the same entry in both, and the positions in the forest can be used on
        // m_nodes directly.
        const std::optional<qlonglong> id = store::WholeOf(ids[i]);
        if (!id) {
            continue;
        }
        Node node;
        node.id = *id;
        node.text = names[i].toString();
        m_nodes.push_back(std::move(node));
        keys.push_back({*id, store::WholeOf(parents[i])});
    }
    const content::CatalogueForest forest = content::ArrangeCatalogue(keys);
    for (const auto& [id, n] : forest.first) {
        m_byId.insert(id, static_cast<int>(n));
    }
    for (const std::size_t root : forest.roots) {
        // The list's size before the append is the node's place among its siblings, which parent()
        // and IndexOfId need as the row. The children below are numbered in the same way.
        m_nodes[root].row = static_cast<int>(m_roots.size());
        m_roots.push_back(static_cast<int>(root));
    }
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        for (const std::size_t child : forest.children[n]) {
            m_nodes[child].parent = static_cast<int>(n);
            m_nodes[child].row = static_cast<int>(m_nodes[n].children.size());
            m_nodes[n].children.push_back(static_cast<int>(child));
        }
    }

    // Rows whose parents form a cycle reach no root; they are left out rather than hang the view.
    // So are rows nested deeper than the format allows: the view lays a branch out recursively.
    std::vector<bool> reached(m_nodes.size(), false);
    std::vector<std::pair<int, int>> pending;  // node, level
    for (const int root : m_roots) {
        pending.emplace_back(root, 1);
    }
    std::vector<int> cut;
    std::vector<int> cutBelow;
    while (!pending.empty()) {
        const auto [n, level] = pending.back();
        pending.pop_back();
        reached[n] = true;
        std::vector<int>& children = m_nodes[n].children;
        // Roots are level 1. With a limit of 3, a grandchild of a root stays but its children are
        // detached; it is noted in cutBelow as the place where the branch ends.
        if (level == schema::kMaxCatalogueDepth && !children.empty()) {
            cutBelow.push_back(n);
            cut.insert(cut.end(), children.begin(), children.end());
            children.clear();
            continue;
        }
        for (const int child : children) {
            pending.emplace_back(child, level + 1);
        }
    }
    // What hangs below the cut is a forest: every node of it was reached from a root.
    while (!cut.empty()) {
        const int n = cut.back();
        cut.pop_back();
        // Counts each entry below the cut, not just the detached children: one child with two
        // children of its own adds 3.
        ++m_tooDeep;
        cut.insert(cut.end(), m_nodes[n].children.begin(), m_nodes[n].children.end());
    }
    std::sort(cutBelow.begin(), cutBelow.end());  // table order
    for (const int n : cutBelow) {
        m_cutBelow.push_back(m_nodes[n].id);
    }
    // Dropped nodes stay in m_nodes, because removing them would shift the positions the others
    // refer to. Taking them out of m_byId is enough to keep IndexOfId from returning an entry the
    // tree does not show.
    for (auto it = m_byId.begin(); it != m_byId.end();) {
        it = reached[it.value()] ? std::next(it) : m_byId.erase(it);
    }
}

// Gives null for an invalid index, for one of another model and for a position past the end. The
// pointer holds until the next Reload.
const CatalogueModel::Node* CatalogueModel::NodeAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    const auto i = static_cast<size_t>(index.internalId());
    return i < m_nodes.size() ? &m_nodes[i] : nullptr;
}

// Anything NodeAt rejects is treated as the root. That is right for an invalid index but not for a
// foreign one, so index() and rowCount() test the parent first.
const std::vector<int>& CatalogueModel::ChildrenOf(const QModelIndex& parent) const {
    const Node* node = NodeAt(parent);
    return node ? node->children : m_roots;
}

QModelIndex CatalogueModel::IndexOfId(qlonglong id) const {
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd()) {
        return {};
    }
    return createIndex(m_nodes[it.value()].row, 0, static_cast<quintptr>(it.value()));
}

std::optional<qlonglong> CatalogueModel::IdAt(const QModelIndex& index) const {
    const Node* node = NodeAt(index);
    if (!node) {
        return std::nullopt;
    }
    return node->id;
}

// Lists the ids below an entry with children ahead of their parent and the entry itself last. If 1
// has children 2 and 3, and 2 has child 4, the result is 4, 2, 3, 1. DeleteNode relies on this
// order.
std::vector<qlonglong> CatalogueModel::SubtreeIds(const QModelIndex& index) const {
    std::vector<qlonglong> ids;
    const Node* top = NodeAt(index);
    if (!top) {
        return ids;
    }
    // Post-order without recursion: a deep catalogue must not exhaust the stack.
    std::vector<std::pair<int, size_t>> stack{{static_cast<int>(index.internalId()), 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < m_nodes[node].children.size()) {
            // next is advanced before the push, because emplace_back may move the stack's storage
            // and leave both references dangling.
            const int child = m_nodes[node].children[next++];
            stack.emplace_back(child, 0);
        } else {
            ids.push_back(m_nodes[node].id);
            stack.pop_back();
        }
    }
    return ids;
}

QModelIndex CatalogueModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && !NodeAt(parent))) {
        return {};
    }
    const std::vector<int>& children = ChildrenOf(parent);
    if (row >= static_cast<int>(children.size())) {
        return {};
    }
    return createIndex(row, 0, static_cast<quintptr>(children[row]));
}

// The row in the result is the parent's place among its own siblings, not the child's row. A root
// has parent -1 and so gets an invalid index.
QModelIndex CatalogueModel::parent(const QModelIndex& child) const {
    const Node* node = NodeAt(child);
    if (!node || node->parent < 0) {
        return {};
    }
    return createIndex(m_nodes[node->parent].row, 0, static_cast<quintptr>(node->parent));
}

int CatalogueModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as Qt expects of a tree model.
    if (parent.isValid() && (parent.column() != 0 || !NodeAt(parent))) {
        return 0;
    }
    return static_cast<int>(ChildrenOf(parent).size());
}

int CatalogueModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
    const Node* node = NodeAt(index);
    if (!node) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return node->text;
        default:
            return {};
    }
}

bool CatalogueModel::setData(const QModelIndex&, const QVariant&, int) {
    // In-place edits are allowed but never stored: the node keeps showing the row's Name.
    return false;
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const {
    if (!NodeAt(index)) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace lucen::app
