#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace lucen::store {
class Dataset;
class FieldLink;
}  // namespace lucen::store

namespace lucen::app {

class WrappingLabel;

// A radio group bound to one column of a dataset's current row. It shows as chosen the first
// option whose value equals the column (as numbers for a numeric column; none for Null or no
// match). A pick by the user puts the dataset in edit mode; the picked value reaches the column
// when the group loses the focus, when UpdateRecord is called, or when the dataset posts the row.
// The group never posts. Destroying it writes a pending pick into the edit buffer, so a pick
// survives its panel being cleared away.
class ChoiceGroup : public QFrame {
    Q_OBJECT

public:
    explicit ChoiceGroup(QWidget* parent = nullptr);
    ~ChoiceGroup() override;

    void SetCaption(const QString& caption);
    QString Caption() const;
    // A question under the caption (what a category choice asks); empty shows none.
    void SetQuestion(const QString& question);
    QString Question() const;
    const WrappingLabel* QuestionView() const { return m_question; }

    // Binds to column of dataset's current row; an earlier binding is dropped.
    void Bind(store::Dataset& dataset, const QString& column);

    void AddOption(const QString& caption, const QString& value);
    int Count() const;
    QString OptionCaption(int index) const;
    QString OptionValue(int index) const;
    QRadioButton* OptionButton(int index) const;
    // The caption's view, for tests that look at its layout.
    const WrappingLabel* CaptionView() const { return m_caption; }

    // The chosen option's index, -1 when none is chosen.
    int ItemIndex() const;

    // Picks the option at index as a user click does; out of range does nothing.
    void Pick(int index);

    // Writes the picked value into the column now, if there is a pick not yet written.
    // Throws the store's error for a value the column does not take.
    void UpdateRecord();

private:
    void ShowFieldValue();
    void ShowChosen(int index);
    void OnFocusChanged(QWidget* old, QWidget* now);

    QVBoxLayout* m_layout;
    WrappingLabel* m_caption;
    WrappingLabel* m_question = nullptr;
    QButtonGroup* m_buttons;
    QStringList m_values;
    store::FieldLink* m_link = nullptr;
};

}  // namespace lucen::app
