#pragma once

#include <lucen/records/sitting.h>

#include <QDate>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace lucen::app {

// Asks who takes the tests from now on: 编号, 姓名, 性别, 出生日期 or 年龄 and 分组, none of them
// required; an empty form means anonymous. Accepting checks the fields and, when one is wrong,
// says which and why and stays open with that field focused.
class RespondentDialog : public QDialog {
    Q_OBJECT

public:
    RespondentDialog(const records::Person& current, QWidget* parent = nullptr);

    // The person as typed, trimmed, the group's levels tidied; valid once accepted.
    records::Person Person() const;
    // Why the fields cannot be accepted, or empty; the same check accept() makes.
    QString Problem();

    // Worded for correcting the details of sittings already taken rather than for who comes next.
    void ForCorrection();

    // The day birth dates and ages are checked against; today unless set.
    void SetToday(const QDate& today) { m_today = today; }

    QLineEdit* NumberEdit() const { return m_number; }
    QLineEdit* NameEdit() const { return m_name; }
    QComboBox* SexBox() const { return m_sex; }
    QLineEdit* BirthEdit() const { return m_birth; }
    QSpinBox* AgeBox() const { return m_age; }
    QLineEdit* GroupEdit() const { return m_group; }
    QLabel* ProblemLabel() const { return m_problem; }

    void accept() override;

private:
    QLineEdit* m_number;
    QLineEdit* m_name;
    QComboBox* m_sex;
    QLineEdit* m_birth;
    QSpinBox* m_age;
    QLineEdit* m_group;
    QLabel* m_problem;
    QLabel* m_intro = nullptr;
    QLabel* m_note = nullptr;
    QDate m_today;
};

// The group path with each level trimmed and empty levels dropped: " 学院 / /一班 " is
// "学院/一班".
QString TidyGroup(const QString& group);

}  // namespace lucen::app
