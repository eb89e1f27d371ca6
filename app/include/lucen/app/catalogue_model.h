#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace lucen::store {
class Dataset;
}

namespace lucen::app {

// The catalogue as a tree: each row with a whole-number id is a node with its Name as text,
// placed by the catalogue's root rule (content::ArrangeCatalogue): under the node whose id equals
// its Parent, or a root when its Parent is Null, names no row, or equals its own id; rows may
// come in any order. Loads again whenever the dataset is
// opened, closed or refiltered, rows go, or a post changes id, Parent, Name or 目录. Entries
// nested deeper than the format allows are left out and reported in one message. Edits are
// offered but never stored.
class CatalogueModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit CatalogueModel(store::Dataset& catalogue, QObject* parent = nullptr);

    void Reload();
    // Whether a change of these columns (none: of the rows themselves) can change the tree.
    static bool ShowsAnyOf(const QStringList& columns);

    QModelIndex IndexOfId(qlonglong id) const;
    std::optional<qlonglong> IdAt(const QModelIndex& index) const;
    // The ids of the node and all its descendants, every child before its parent.
    std::vector<qlonglong> SubtreeIds(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        qlonglong id = 0;
        QString text;
        int parent = -1;
        int row = 0;
        std::vector<int> children;
    };

    const Node* NodeAt(const QModelIndex& index) const;
    const std::vector<int>& ChildrenOf(const QModelIndex& parent) const;
    void Build();
    QString TooDeepMessage() const;

    store::Dataset& m_catalogue;
    std::vector<Node> m_nodes;
    std::vector<int> m_roots;
    QHash<qlonglong, int> m_byId;
    // Entries left out for nesting too deep, and the shown entries they hang below.
    int m_tooDeep = 0;
    std::vector<qlonglong> m_cutBelow;
    QString m_reportedTooDeep;
};

}  // namespace lucen::app
