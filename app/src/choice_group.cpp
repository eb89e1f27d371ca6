#include <lucen/app/choice_group.h>

#include <lucen/app/fonts.h>
#include <lucen/app/wrapped_text.h>
#include <lucen/store/dataset.h>

#include <QApplication>
#include <QButtonGroup>
#include <QColor>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QPalette>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

namespace lucen::app {

namespace {

const QColor kMaroon(128, 0, 0);

bool SameNumber(const QString& optionValue, double fieldValue) {
    bool ok = false;
    const double value = optionValue.toDouble(&ok);
    return ok && value == fieldValue;
}

}  // namespace

ChoiceGroup::ChoiceGroup(QWidget* parent)
    : QFrame(parent),
      m_layout(new QVBoxLayout(this)),
      m_caption(new WrappingLabel(this)),
      m_buttons(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("choiceGroup"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    SetDesignFont(this, QFont(QStringLiteral("宋体"), 12, QFont::Bold));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kMaroon);
    palette.setColor(QPalette::ButtonText, kMaroon);
    palette.setColor(QPalette::Text, kMaroon);
    setPalette(palette);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(1.5, 1.5);
    shadow->setBlurRadius(2.0);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    m_caption->setObjectName(QStringLiteral("choiceCaption"));
    m_layout->addWidget(m_caption);
    m_layout->addStretch(1);

    m_buttons->setExclusive(true);
    connect(m_buttons, &QButtonGroup::idClicked, this, [this](int) {
        if (m_link != nullptr) {
            m_link->Modified();
        }
    });
    connect(qApp, &QApplication::focusChanged, this, &ChoiceGroup::OnFocusChanged);
}

ChoiceGroup::~ChoiceGroup() {
    // Deleting a focused option moves the focus while this object is half gone.
    disconnect(qApp, nullptr, this, nullptr);
    // Losing the panel is losing the focus: the pick goes to the edit buffer, and what the
    // column refuses is dropped with the panel, as a cleared area swallows its failures.
    try {
        UpdateRecord();
    } catch (...) {
    }
}

void ChoiceGroup::SetCaption(const QString& caption) {
    m_caption->SetText(caption);
}

QString ChoiceGroup::Caption() const {
    return m_caption->Text();
}

void ChoiceGroup::SetQuestion(const QString& question) {
    if (m_question == nullptr) {
        if (question.isEmpty()) {
            return;
        }
        m_question = new WrappingLabel(this);
        m_question->setObjectName(QStringLiteral("choiceQuestion"));
        // Read between the caption and the options, by the eye and by a screen reader.
        m_layout->insertWidget(1, m_question);
    }
    m_question->SetText(question);
    m_question->setVisible(!question.isEmpty());
}

QString ChoiceGroup::Question() const {
    return m_question != nullptr ? m_question->Text() : QString();
}

void ChoiceGroup::Bind(store::Dataset& dataset, const QString& column) {
    delete m_link;
    m_link = new store::FieldLink(&dataset, column, this);
    m_link->SetUpdateData([this](store::Field& field) {
        const int index = ItemIndex();
        if (index < 0) {
            field.Clear();
        } else {
            field.SetAsString(m_values.at(index));
        }
    });
    connect(m_link, &store::FieldLink::RecordChanged, this, &ChoiceGroup::ShowFieldValue);
    ShowFieldValue();
}

void ChoiceGroup::AddOption(const QString& caption, const QString& value) {
    auto* button = new WrappingRadioButton(caption, this);
    button->setObjectName(QStringLiteral("option%1").arg(m_values.size()));
    m_buttons->addButton(button, static_cast<int>(m_values.size()));
    m_values.append(value);
    // The stretch stays last, under the options.
    m_layout->insertWidget(m_layout->count() - 1, button);
    if (m_link == nullptr || !m_link->IsModified()) {
        ShowFieldValue();
    }
}

int ChoiceGroup::Count() const {
    return static_cast<int>(m_values.size());
}

QString ChoiceGroup::OptionCaption(int index) const {
    QAbstractButton* button = m_buttons->button(index);
    return button != nullptr ? button->text() : QString();
}

QString ChoiceGroup::OptionValue(int index) const {
    return index >= 0 && index < Count() ? m_values.at(index) : QString();
}

QRadioButton* ChoiceGroup::OptionButton(int index) const {
    return qobject_cast<QRadioButton*>(m_buttons->button(index));
}

int ChoiceGroup::ItemIndex() const {
    return m_buttons->checkedId();
}

void ChoiceGroup::Pick(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    QRadioButton* button = OptionButton(index);
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
    // A pick by key shows the option, also one below the fold of a scrolling question area.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(button, 0, 0);
            break;
        }
    }
}

void ChoiceGroup::UpdateRecord() {
    if (m_link != nullptr) {
        m_link->UpdateRecord();
    }
}

void ChoiceGroup::ShowFieldValue() {
    // A pick not yet written wins over the stored value, as in any bound control.
    if (m_link != nullptr && m_link->IsModified()) {
        return;
    }
    std::optional<store::Field> field;
    if (m_link != nullptr) {
        field = m_link->GetField();
    }
    if (!field || field->IsNull()) {
        ShowChosen(-1);
        return;
    }
    int chosen = -1;
    if (field->IsNumeric()) {
        // A damaged cell holding no number matches no option, so the question stays answerable.
        bool isNumber = false;
        const double stored = field->AsVariant().toDouble(&isNumber);
        for (int i = 0; isNumber && i < Count() && chosen < 0; ++i) {
            if (SameNumber(m_values.at(i), stored)) {
                chosen = i;
            }
        }
    } else {
        chosen = static_cast<int>(m_values.indexOf(field->AsString()));
    }
    ShowChosen(chosen);
}

void ChoiceGroup::ShowChosen(int index) {
    if (index >= 0) {
        m_buttons->button(index)->setChecked(true);
        return;
    }
    // An exclusive group will not let its last checked button go.
    m_buttons->setExclusive(false);
    for (QAbstractButton* button : m_buttons->buttons()) {
        button->setChecked(false);
    }
    m_buttons->setExclusive(true);
}

void ChoiceGroup::OnFocusChanged(QWidget* old, QWidget* now) {
    const bool wasInside = old != nullptr && (old == this || isAncestorOf(old));
    const bool isInside = now != nullptr && (now == this || isAncestorOf(now));
    if (wasInside && !isInside) {
        // A value the column refuses stays pending and is reported once, by the step or the
        // post that tries it again; a box here would be a second one for the same failure.
        try {
            UpdateRecord();
        } catch (const std::exception&) {
        }
    }
}

}  // namespace lucen::app
