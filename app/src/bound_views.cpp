/*
 * Text widgets that show one dataset column for the current row. Each has a FieldLink as its
 * child, whose RecordChanged signal runs Refresh; the constructors also call Refresh once, to show
 * the row that is current already.
 */
#include <lucen/app/bound_views.h>

#include <lucen/app/error_display.h>
#include <lucen/store/dataset.h>

namespace lucen::app {

QString CurrentText(const store::FieldLink& link) {
    const std::optional<store::Field> field = link.GetField();
    return field ? field->AsString() : QString();
}

BoundTextView::BoundTextView(store::Dataset* dataset, const QString& column, QWidget* parent)
    : QTextEdit(parent), m_link(new store::FieldLink(dataset, column, this)) {
    setReadOnly(true);
    setAcceptRichText(false);
    connect(m_link, &store::FieldLink::RecordChanged, this, Guarded([this] { Refresh(); }));
    Refresh();
}

void BoundTextView::Refresh() {
    const QString text = CurrentText(*m_link);
    // setPlainText would reset the text cursor and selection, so unchanged text is left alone.
    if (text != toPlainText()) {
        setPlainText(text);
    }
}

BoundLabel::BoundLabel(store::Dataset* dataset, const QString& column, QWidget* parent)
    : QLabel(parent), m_link(new store::FieldLink(dataset, column, this)) {
    setTextFormat(Qt::PlainText);
    connect(m_link, &store::FieldLink::RecordChanged, this, Guarded([this] { Refresh(); }));
    Refresh();
}

void BoundLabel::Refresh() {
    setText(CurrentText(*m_link));
    adjustSize();
}

}  // namespace lucen::app
