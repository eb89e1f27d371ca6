/*
 * Builds the widget that lists alert notices, and maps an alert level to a colour and to a
 * caption. MakeAlertPanel calls both helpers for each notice, so the words and the colour of a
 * level come from one place. Nothing here keeps state: the labels belong to the panel, and the
 * panel to the parent passed in.
 */
#include <lucen/app/alert_panel.h>

#include <lucen/app/fonts.h>

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace lucen::app {

// Red is handled after the switch, so a value that matches no case also comes out red.
QColor AlertLevelColour(content::AlertLevel level) {
    switch (level) {
        case content::AlertLevel::Orange:
            return QColor(0xb3, 0x4d, 0x00);
        case content::AlertLevel::Yellow:
            // Yellow itself is unreadable on white; a dark amber keeps the hue.
            return QColor(0x80, 0x60, 0x00);
        case content::AlertLevel::Red:
            break;
    }
    return QColor(0xb0, 0x00, 0x00);
}

QString AlertLevelCaption(content::AlertLevel level) {
    // Whole phrases, not the level's character in a frame: a translation says the level.
    switch (level) {
        case content::AlertLevel::Orange:
            return QObject::tr("橙色警示");
        case content::AlertLevel::Yellow:
            return QObject::tr("黄色警示");
        case content::AlertLevel::Red:
            break;
    }
    return QObject::tr("红色警示");
}

QWidget* MakeAlertPanel(QWidget* parent, const std::vector<content::AlertNotice>& alerts) {
    // No notices gives null rather than an empty panel, so a caller must test the result before
    // using it.
    if (alerts.empty()) {
        return nullptr;
    }
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("alertPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    for (const content::AlertNotice& alert : alerts) {
        const QColor colour = AlertLevelColour(alert.level);
        const QString level = AlertLevelCaption(alert.level);
        // Both values go in with one arg call, so a "%1" inside the alert's own text stays as it
        // is and is not replaced by the second value.
        auto* label = new QLabel(QObject::tr("【%1】%2").arg(level, alert.text), panel);
        label->setObjectName(QStringLiteral("alertLabel"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont font = label->font();
        font.setBold(true);
        font.setPointSize(12);
        SetDesignFont(label, font);
        // Only the text colour is changed on a copy of the palette; the label keeps its other
        // colours.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        // A screen reader hears the level in words and the alert itself, as the eye reads them.
        label->setAccessibleName(label->text());
        label->setAccessibleDescription(level);
        layout->addWidget(label);
        // The next-step label exists only for a notice that has one, directly below its alert.
        if (!alert.nextStep.isEmpty()) {
            auto* next = new QLabel(QObject::tr("下一步：%1").arg(alert.nextStep), panel);
            next->setObjectName(QStringLiteral("alertNextStep"));
            next->setWordWrap(true);
            next->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            QFont nextFont = next->font();
            nextFont.setPointSize(11);
            SetDesignFont(next, nextFont);
            next->setAccessibleName(QObject::tr("下一步"));
            layout->addWidget(next);
        }
    }
    return panel;
}

}  // namespace lucen::app
