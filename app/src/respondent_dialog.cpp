#include <lucen/app/respondent_dialog.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace lucen::app {

namespace {

constexpr int kNoAge = -1;  // the age box's "未填"
constexpr int kOldest = 130;
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QLineEdit* TextField(QWidget* parent, const char* name, const QString& accessible, int length) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(accessible);
    edit->setMaxLength(length);
    edit->setClearButtonEnabled(true);
    return edit;
}

// Accepts 2005-09-01 and the same with / or . and without leading zeros.
QDate ParseDate(const QString& text) {
    QString t = text.trimmed();
    t.replace(u'/', u'-').replace(u'.', u'-');
    for (const QString& format : {kDateFormat, QStringLiteral("yyyy-M-d")}) {
        const QDate date = QDate::fromString(t, format);
        if (date.isValid()) {
            return date;
        }
    }
    return {};
}

}  // namespace

QString TidyGroup(const QString& group) {
    QStringList levels;
    for (const QString& level : group.split(u'/')) {
        if (!level.trimmed().isEmpty()) {
            levels << level.trimmed();
        }
    }
    return levels.join(u'/');
}

RespondentDialog::RespondentDialog(const records::Person& current, QWidget* parent)
    : QDialog(parent),
      m_number(TextField(this, "numberEdit", tr("编号"), 64)),
      m_name(TextField(this, "nameEdit", tr("姓名"), 100)),
      m_sex(new QComboBox(this)),
      m_birth(TextField(this, "birthEdit", tr("出生日期"), 10)),
      m_age(new QSpinBox(this)),
      m_group(TextField(this, "groupEdit", tr("分组"), 200)),
      m_problem(new QLabel(this)),
      m_today(QDate::currentDate()) {
    setObjectName(QStringLiteral("respondentDialog"));
    setWindowTitle(tr("受测者"));
    auto* layout = new QVBoxLayout(this);
    m_intro = new QLabel(tr("以后的测试由谁来做？每一项都可以不填；全部留空表示匿名。"), this);
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);

    m_number->setText(current.number);
    m_number->setPlaceholderText(tr("学号、工号或病历号"));
    m_number->setToolTip(tr("同一个人的各次测试靠编号联系在一起"));
    m_name->setText(current.name);

    m_sex->setObjectName(QStringLiteral("sexBox"));
    m_sex->setAccessibleName(tr("性别"));
    m_sex->addItem(tr("未填"), QString());
    m_sex->addItem(tr("男"), QStringLiteral("男"));
    m_sex->addItem(tr("女"), QStringLiteral("女"));
    m_sex->setCurrentIndex(std::max(0, m_sex->findData(current.sex)));

    if (current.birthDate.isValid()) {
        m_birth->setText(current.birthDate.toString(kDateFormat));
    }
    m_birth->setPlaceholderText(tr("如 2005-09-01"));
    m_age->setObjectName(QStringLiteral("ageBox"));
    m_age->setAccessibleName(tr("年龄"));
    m_age->setRange(kNoAge, kOldest);
    m_age->setSpecialValueText(tr("未填"));
    m_age->setSuffix(tr(" 岁"));
    m_age->setValue(current.age.value_or(kNoAge));
    auto* born = new QWidget(this);
    auto* bornRow = new QHBoxLayout(born);
    bornRow->setContentsMargins(0, 0, 0, 0);
    bornRow->addWidget(m_birth, 1);
    auto* orAge = new QLabel(tr("或年龄(&A)"), born);
    orAge->setBuddy(m_age);
    bornRow->addWidget(orAge);
    bornRow->addWidget(m_age);

    m_group->setText(current.group);
    m_group->setPlaceholderText(tr("如 学院/年级/班级 或 部门/科室"));

    auto* form = new QFormLayout;
    form->addRow(tr("编号(&N)："), m_number);
    form->addRow(tr("姓名(&M)："), m_name);
    form->addRow(tr("性别(&S)："), m_sex);
    form->addRow(tr("出生日期(&B)："), born);
    form->addRow(tr("分组(&G)："), m_group);
    layout->addLayout(form);

    m_problem->setObjectName(QStringLiteral("problemLabel"));
    m_problem->setWordWrap(true);
    m_problem->setAccessibleName(tr("填写有误"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problem->hide();
    layout->addWidget(m_problem);

    m_note = new QLabel(tr("更换受测者后，题目中保存的上一位受测者的回答会被清除，"
                           "新的受测者不会看到别人选过的答案。"),
                        this);
    m_note->setWordWrap(true);
    m_note->setObjectName(QStringLiteral("respondentNote"));
    layout->addWidget(m_note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_number->setFocus();
    m_number->selectAll();
    resize(460, sizeHint().height());
}

void RespondentDialog::ForCorrection() {
    setWindowTitle(tr("修改受测者资料"));
    m_intro->setText(
        tr("改动的项写入此人的每一次测试；没有改动的项，各次测试保持各自原来的内容。"));
    m_note->hide();
}

records::Person RespondentDialog::Person() const {
    records::Person person;
    person.number = m_number->text().trimmed();
    person.name = m_name->text().simplified();
    person.sex = m_sex->currentData().toString();
    person.birthDate = ParseDate(m_birth->text());
    if (m_age->value() != kNoAge) {
        person.age = m_age->value();
    }
    person.group = TidyGroup(m_group->text());
    return person;
}

QString RespondentDialog::Problem() {
    QWidget* wrong = nullptr;
    QString why;
    const QString birth = m_birth->text().trimmed();
    const QDate date = ParseDate(birth);
    if (!birth.isEmpty() && !date.isValid()) {
        wrong = m_birth;
        why = tr("出生日期“%1”不是有效的日期，请按“年-月-日”填写，如 2005-09-01。").arg(birth);
    } else if (date.isValid() && date > m_today) {
        wrong = m_birth;
        why = tr("出生日期 %1 晚于今天，请检查。").arg(date.toString(kDateFormat));
    } else if (date.isValid() && date.addYears(kOldest) < m_today) {
        wrong = m_birth;
        why = tr("出生日期 %1 早于 %2 年前，请检查。").arg(date.toString(kDateFormat)).arg(kOldest);
    } else if (date.isValid() && m_age->value() != kNoAge) {
        wrong = m_age;
        why = tr("出生日期和年龄只需填一项：请清空其中一项（年龄选“未填”）。");
    }
    if (wrong != nullptr) {
        m_problem->setText(why);
        m_problem->show();
        // Read out with the field the focus goes to.
        wrong->setAccessibleDescription(why);
        wrong->setFocus();
        return why;
    }
    m_problem->clear();
    m_problem->hide();
    m_birth->setAccessibleDescription(QString());
    m_age->setAccessibleDescription(QString());
    return {};
}

void RespondentDialog::accept() {
    if (Problem().isEmpty()) {
        QDialog::accept();
    }
}

}  // namespace lucen::app
