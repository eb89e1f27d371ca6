/*
 * Ties a control to one column of a dataset, found by name. A link enters itself in the dataset's
 * list and repeats the dataset's signals as RecordChanged. Modified starts an edit and marks the
 * link; UpdateRecord later lets the callback write the control's value into the field and clears
 * the mark.
 */
#include <lucen/store/dataset.h>
#include <algorithm>

#include "dataset_impl.h"

namespace lucen::store {

FieldLink::FieldLink(Dataset* dataset, QString column, QObject* parent)
    : QObject(parent), m_dataset(dataset), m_column(std::move(column)) {
    if (m_dataset) {
        m_dataset->m_impl->links.push_back(this);
        connect(m_dataset, &Dataset::ActiveChanged, this, &FieldLink::RecordChanged);
        connect(m_dataset, &Dataset::CurrentChanged, this, &FieldLink::RecordChanged);
    }
}

FieldLink::~FieldLink() {
    if (m_dataset) {
        // The list holds plain pointers, so the link must leave it before its memory goes.
        auto& links = m_dataset->m_impl->links;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
}

Dataset* FieldLink::GetDataset() const {
    return m_dataset;
}

const QString& FieldLink::Column() const {
    return m_column;
}

std::optional<Field> FieldLink::GetField() const {
    if (!m_dataset || !m_dataset->Active() || m_dataset->IsEmpty()) {
        return std::nullopt;
    }
    return m_dataset->FindField(m_column);
}

void FieldLink::SetUpdateData(std::function<void(Field&)> updateData) {
    m_updateData = std::move(updateData);
}

void FieldLink::Modified() {
    if (!m_dataset) {
        return;
    }
    m_dataset->Edit();
    // Set after Edit, so that an Edit that throws does not leave the link marked as modified.
    m_modified = true;
}

bool FieldLink::IsModified() const {
    return m_modified;
}

void FieldLink::UpdateRecord() {
    if (!m_modified || !m_dataset) {
        return;
    }
    Field field = m_dataset->FieldByName(m_column);
    if (m_dataset->GetState() != Dataset::State::Edit) {
        m_dataset->Edit();
    }
    // A throwing write leaves the link modified, so the control's value is tried again at the
    // next post instead of being dropped.
    if (m_updateData) {
        m_updateData(field);
    }
    m_modified = false;
}

}  // namespace lucen::store
