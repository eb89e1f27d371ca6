#include <lucen/app/respondent_dialog.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lucen::app {

RespondentDialog::RespondentDialog(const QString& current, QWidget* parent)
    : QDialog(parent), m_edit(new QLineEdit(current, this)) {
    setObjectName(QStringLiteral("respondentDialog"));
    setWindowTitle(tr("受测者"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("以后的测试由谁来做？请输入姓名或编号（留空表示匿名）："), this);
    label->setBuddy(m_edit);
    layout->addWidget(label);
    m_edit->setObjectName(QStringLiteral("respondentEdit"));
    m_edit->setMaxLength(200);
    m_edit->setClearButtonEnabled(true);
    m_edit->selectAll();
    layout->addWidget(m_edit);
    auto* note = new QLabel(tr("更换受测者后，题目中保存的上一位受测者的回答会被清除，"
                               "新的受测者不会看到别人选过的答案。"),
                            this);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("respondentNote"));
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, sizeHint().height());
}

QString RespondentDialog::Respondent() const {
    return m_edit->text().trimmed();
}

}  // namespace lucen::app
