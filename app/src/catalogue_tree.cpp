/*
 * Shows the catalogue as a tree and keeps its current item and the dataset's cursor on the same
 * row. A click goes through Navigate to the dataset, and a cursor move comes back through
 * FollowCursor; m_following stops the second from setting off the first. Around a model reset, the
 * open branches are saved as row ids and opened again before the cursor is followed. Deleting an
 * entry removes its whole subtree from the dataset.
 */
#include <lucen/app/catalogue_tree.h>

#include <lucen/app/catalogue_model.h>
#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QHeaderView>
#include <QKeyEvent>

namespace lucen::app {

namespace schema = store::schema;

CatalogueTree::CatalogueTree(store::Dataset& catalogue, QWidget* parent)
    : QTreeView(parent), m_catalogue(catalogue), m_model(new CatalogueModel(catalogue, this)) {
    setModel(m_model);
    setHeaderHidden(true);
    setIndentation(19);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A long scale name is never cut: the column takes the widest name and the tree scrolls
    // sideways; the tool tip shows it whole too.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The selection model comes from setModel, so this connection has to be made after it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { RunGuarded([&] { Navigate(current); }); });
    connect(&m_catalogue, &store::Dataset::CurrentChanged, this,
            Guarded([this] { FollowCursor(); }));
    // A reload (every post into the catalogue) keeps the branches the user had open.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { RememberExpanded(); });
    // Connected after setModel, so the view's own reset handler, which collapses the tree, runs
    // first. The other way round it would undo what RestoreExpanded opens.
    connect(m_model, &QAbstractItemModel::modelReset, this, Guarded([this] {
                RestoreExpanded();
                FollowCursor();
            }));
    FollowCursor();
}

void CatalogueTree::FollowCursor() {
    QModelIndex index;
    if (m_catalogue.Active() && !m_catalogue.IsEmpty()) {
        if (const auto id = m_catalogue.FindField(schema::kId); id && !id->IsNull()) {
            index = m_model->IndexOfId(id->AsVariant().toLongLong());
        }
    }
    // The old value is put back instead of false, so a nested call does not end the protection of
    // the outer one.
    const bool wasFollowing = m_following;
    m_following = true;
    if (index.isValid()) {
        setCurrentIndex(index);
        scrollTo(index);
    } else {
        // With no row to follow, both the current item and the selection go, so the tree does not
        // point at an entry the cursor is not on.
        selectionModel()->clear();
    }
    m_following = wasFollowing;
}

// Descends only into expanded branches, so one left open beneath a collapsed parent is not
// remembered. Ids are stored because indexes do not survive the reset.
void CatalogueTree::RememberExpanded() {
    m_expanded.clear();
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            if (isExpanded(child)) {
                m_expanded << *m_model->IdAt(child);
                pending.push_back(child);
            }
        }
    }
}

void CatalogueTree::RestoreExpanded() {
    for (const qlonglong id : std::as_const(m_expanded)) {
        const QModelIndex index = m_model->IndexOfId(id);
        // An entry that was deleted or left out of the tree by the reload has no index and is
        // skipped.
        if (index.isValid()) {
            expand(index);
        }
    }
    m_expanded.clear();
}

void CatalogueTree::Navigate(const QModelIndex& current) {
    if (m_following) {
        return;
    }
    const std::optional<qlonglong> id = m_model->IdAt(current);
    if (!id || !m_catalogue.Active()) {
        return;
    }
    // A row that cannot be found leaves the cursor where it is.
    m_catalogue.Locate(schema::kId, *id);
}

// A non-empty message makes DeleteNode show it and stop; an empty one allows deletion again.
void CatalogueTree::SetContentReadOnly(const QString& message) {
    m_readOnlyMessage = message;
}

void CatalogueTree::DeleteNode(const QModelIndex& index) {
    const std::optional<qlonglong> id = m_model->IdAt(index);
    if (!id) {
        return;
    }
    if (!m_readOnlyMessage.isEmpty()) {
        Boxes().Inform(ApplicationTitle(), m_readOnlyMessage);
        return;
    }
    const QString text = m_model->data(index, Qt::DisplayRole).toString();
    if (!Boxes().Confirm(QStringLiteral("Confirm"),
                         QStringLiteral("Do you want to delete the item") + QLatin1Char(' ') +
                             QLatin1Char('"') + text + QLatin1Char('"'))) {
        return;
    }
    // The ids are collected before the first deletion, since each one can reload the model and
    // make index stale. Children go before their parent, so stopping halfway leaves no row whose
    // parent was deleted here. An id that is no longer found is skipped.
    for (const qlonglong rowId : m_model->SubtreeIds(index)) {
        if (m_catalogue.Locate(schema::kId, rowId)) {
            m_catalogue.Delete();
        }
    }
}

void CatalogueTree::keyPressEvent(QKeyEvent* event) {
    // While a name is being edited, Delete belongs to the editor and must not remove the entry.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState &&
        currentIndex().isValid()) {
        const QPersistentModelIndex index(currentIndex());
        RunGuarded([&] { DeleteNode(index); });
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace lucen::app
