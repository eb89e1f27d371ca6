#pragma once

#include <QString>
#include <QTreeView>

namespace lucen::store {
class Dataset;
}

namespace lucen::app {

class CatalogueModel;

// What Delete says on a seat of group testing.
inline const QString kSeatContentReadOnly = QStringLiteral(
    "这台电脑是集体测试的座位：量表内容在服务器上，只能由管理员重新发布来修改，这里不删除任何"
    "内容。");

// The catalogue tree: the node of the current row is selected whenever the cursor moves;
// selecting a node moves the cursor to its row; Delete removes a node's subtree from the table
// after a confirmation.
class CatalogueTree : public QTreeView {
    Q_OBJECT

public:
    explicit CatalogueTree(store::Dataset& catalogue, QWidget* parent = nullptr);

    CatalogueModel* Model() const { return m_model; }

    // Asks, then deletes the rows of the node's subtree, children before their parent; on a
    // seat it only says why it deletes nothing.
    void DeleteNode(const QModelIndex& index);
    // From now on Delete shows message and deletes nothing.
    void SetContentReadOnly(const QString& message);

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
    QString m_readOnlyMessage;
    QList<qlonglong> m_expanded;
};

}  // namespace lucen::app
