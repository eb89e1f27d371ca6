#pragma once

#include <QDialog>

class QLineEdit;

namespace lucen::app {

// Asks who takes the tests from now on: a name or number, free text; blank means anonymous.
class RespondentDialog : public QDialog {
    Q_OBJECT

public:
    RespondentDialog(const QString& current, QWidget* parent = nullptr);
    QString Respondent() const;
    QLineEdit* Edit() const { return m_edit; }

private:
    QLineEdit* m_edit;
};

}  // namespace lucen::app
