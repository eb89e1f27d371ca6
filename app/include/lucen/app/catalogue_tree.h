#pragma once

#include <QTreeView>

namespace lucen::store {
class Dataset;
}

namespace lucen::app {

class CatalogueModel;

// The catalogue tree: the node of the current row is selected whenever the cursor moves;
// selecting a node moves the cursor to its row; Delete removes a node's subtree from the table
// after a confirmation.
class CatalogueTree : public QTreeView {
    Q_OBJECT

public:
    explicit CatalogueTree(store::Dataset& catalogue, QWidget* parent = nullptr);

    CatalogueModel* Model() const { return m_model; }

    // Asks, then deletes the rows of the node's subtree, children before their parent.
    void DeleteNode(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FollowCursor();
    void Navigate(const QModelIndex& current);

    void RememberExpanded();
    void RestoreExpanded();

    store::Dataset& m_catalogue;
    CatalogueModel* m_model;
    bool m_following = false;
    QList<qlonglong> m_expanded;
};

}  // namespace lucen::app
