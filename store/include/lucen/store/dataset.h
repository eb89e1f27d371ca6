#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lucen::store {

class Database;
class Dataset;
class FieldLink;
class Batch;

// Which rows of the table a dataset holds.
enum class RowSelection {
    All,           // every row
    CatalogueOnly  // the rows of 量表 whose 目录 is true
};

// One column of the current row of a dataset: a light handle, valid while the dataset is open.
// Reads see the edit buffer while the dataset is being edited.
class Field {
public:
    const QString& Name() const;  // the column's name as the table spells it
    bool IsNumeric() const;       // INTEGER, REAL, NUMERIC or BOOLEAN affinity
    bool IsNull() const;

    // Null reads as "", 0, 0.0 and a null QVariant. AsInteger of a text that is not a whole
    // number, or AsFloat of one that is not a number, throws StoreError.
    QString AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    QVariant AsVariant() const;

    // Writes into the edit buffer; the dataset must be in edit mode (Dataset::Edit). Writing a
    // text into a numeric column converts a decimal text to the number, "" to Null, and
    // anything else throws StoreError "Invalid value for field '<name>'".
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsVariant(const QVariant& value);
    void Clear();

private:
    friend class Dataset;
    Field(Dataset* dataset, int column);
    Dataset* m_dataset;
    int m_column;
};

// A row set with a cursor over one table, read whole when opened (a static cursor), optionally
// filtered by one of the two filter forms the program builds:
//   "Parent=<n>"                      rows whose Parent equals n
//   "lbid=<n>" [" and 类别=<m>"]       rows whose lbid equals n (and 类别 equals m)
// where n and m are decimal integers, optionally negative, with no blanks around "=". Any
// other filter text throws StoreError when it is set. Filters never reach SQL.
//
// Errors are StoreError with the dataset's name, ": " and the message, e.g.
// "items: Field '分值' not found", "catalogue: Cannot perform this operation on a closed dataset";
// only a value a column refuses is "Invalid value for field '<name>'" on its own.
class Dataset : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit };

    Dataset(QString name, Database& database, QString table, RowSelection selection,
            QObject* parent = nullptr);
    // Posts a pending edit; a failure can only be logged here, so owners call Close first.
    ~Dataset() override;

    const QString& Name() const;

    // Opens the connection if it is closed (so a missing file fails every dataset in turn),
    // reads the rows and puts the cursor on the first visible one. Throws StoreError.
    void Open();
    // Posts a pending edit first (errors propagate), then releases the rows.
    void Close();
    bool Active() const;
    State GetState() const;

    // Cursor. First and Next post a pending edit before they move. Next at the last row sets
    // Eof and stays. Eof is true for an empty set.
    void First();
    void Next();
    bool Eof() const;
    int RecordCount() const;  // visible rows, after the filter
    bool IsEmpty() const;
    // Moves to the first visible row whose column equals value (numeric comparison for numeric
    // columns). Returns false and stays where it was when there is none. Posts first.
    bool Locate(const QString& column, const QVariant& value);

    // Filter. Setting the text or switching the filter on or off posts a pending edit first;
    // switching it on or off, or changing the text while on, puts the cursor on the first
    // visible row. Both may be set while the dataset is closed; Open applies them.
    void SetFilter(const QString& text);
    const QString& Filter() const;
    void SetFiltered(bool on);
    bool Filtered() const;

    // Fields of the current row.
    Field FieldByName(const QString& name);  // throws "Field '%s' not found"
    std::optional<Field> FindField(const QString& name);
    QStringList FieldNames() const;

    // Editing. Edit on an empty set throws. Post writes the changed columns of the row in one
    // committed transaction through bound parameters; when it returns, the value is in the
    // file. On a write failure the edit stays pending and StoreError names the file.
    void Edit();
    void Post();
    void Cancel();

    // Deletes the current row from the table and from every dataset holding it (a pending edit
    // of that row is dropped); the cursor moves to the row that followed, or the new last row.
    void Delete();

    // Every visible row's values of one column, in order, without moving the cursor.
    std::vector<QVariant> ColumnValues(const QString& column) const;

    // Signals are sent once the operation that caused them is complete, so a slot may read
    // and move the dataset freely.
signals:
    // Open, close. DataChanged does not follow: views over the whole set load on this too.
    void ActiveChanged();
    // The cursor moved to another row, or the current row's values changed.
    void CurrentChanged();
    // Rows were added, removed or changed, or the filter changed: views over the whole set
    // (the catalogue tree) load again. columns names the columns (as the table spells them)
    // when only values of rows already there changed; it is empty when rows came or went or
    // the filter changed, so that anything may differ.
    void DataChanged(const QStringList& columns);

private:
    friend class Batch;
    friend class Database;
    friend class Field;
    friend class FieldLink;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Binds a control to one column of a dataset's current row, the way data-aware controls work:
// the control learns of cursor moves and changes through RecordChanged; when the user changes
// the control it calls Modified, which puts the dataset in edit mode; the control's value is
// written into the column by the UpdateData callback when the control calls UpdateRecord (on
// losing focus) or when the dataset posts the row, whichever comes first.
// A link may outlive its dataset (it then has none) and the other way round. Destroying a link
// that is still modified drops the control's value: a control that goes away while it holds an
// unwritten pick calls UpdateRecord first, while its state is still intact.
class FieldLink : public QObject {
    Q_OBJECT

public:
    FieldLink(Dataset* dataset, QString column, QObject* parent = nullptr);
    ~FieldLink() override;

    Dataset* GetDataset() const;
    const QString& Column() const;
    // The bound column of the current row, or nothing when the dataset is closed or empty or
    // has no such column.
    std::optional<Field> GetField() const;

    void SetUpdateData(std::function<void(Field&)> updateData);
    void Modified();
    bool IsModified() const;
    // Writes the control's value now, if it was modified.
    void UpdateRecord();

signals:
    void RecordChanged();

private:
    friend class Dataset;
    Dataset* m_dataset;
    QString m_column;
    std::function<void(Field&)> m_updateData;
    bool m_modified = false;
};

}  // namespace lucen::store
