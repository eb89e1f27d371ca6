#pragma once

#include <QLabel>
#include <QString>
#include <QTextEdit>

namespace lucen::store {
class Dataset;
class FieldLink;
}  // namespace lucen::store

namespace lucen::app {

// Shows one column of the dataset's current row as plain text and follows the cursor. The
// program never writes through these views: they are read-only.
class BoundTextView : public QTextEdit {
    Q_OBJECT

public:
    BoundTextView(store::Dataset* dataset, const QString& column, QWidget* parent = nullptr);
    store::FieldLink* Link() const { return m_link; }

private:
    void Refresh();
    store::FieldLink* m_link;
};

// A label that shows one column of the current row and sizes itself to its text.
class BoundLabel : public QLabel {
    Q_OBJECT

public:
    BoundLabel(store::Dataset* dataset, const QString& column, QWidget* parent = nullptr);
    store::FieldLink* Link() const { return m_link; }

private:
    void Refresh();
    store::FieldLink* m_link;
};

// The text of the bound column of the current row; empty when there is none.
QString CurrentText(const store::FieldLink& link);

}  // namespace lucen::app
