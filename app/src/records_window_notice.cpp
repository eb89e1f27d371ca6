#include <lucen/app/alert_worklist_window.h>
#include <lucen/app/error_display.h>
#include <lucen/app/records_window.h>
#include <lucen/records/alert_worklist.h>
#include <lucen/records/error.h>
#include <lucen/records/sitting_model.h>
#include <lucen/seat/delivery_listener.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>

namespace lucen::app {

void RecordsWindow::AddNotice(QBoxLayout* statusRow) {
    m_alertLabel = new QLabel(m_recordsPage);
    m_alertLabel->setObjectName(QStringLiteral("alertCountLabel"));
    m_alertLabel->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    m_alertLabel->hide();
    statusRow->insertWidget(1, m_alertLabel);
    m_notice = new QLabel(m_recordsPage);
    m_notice->setObjectName(QStringLiteral("arrivalNotice"));
    m_notice->setAccessibleName(tr("新到的测试记录"));
    m_notice->hide();
    statusRow->insertWidget(2, m_notice);

    auto* worklist = new QPushButton(tr("预警处理(&W)…"), m_recordsPage);
    worklist->setObjectName(QStringLiteral("worklistButton"));
    worklist->setAccessibleName(tr("预警处理"));
    statusRow->insertWidget(3, worklist);
    connect(worklist, &QPushButton::clicked, this, Guarded([this] { OpenWorklist(); }));

    auto* refresh = new QPushButton(tr("刷新"), m_recordsPage);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(tr("重新读取测试记录（F5）"));
    statusRow->insertWidget(4, refresh);
    connect(refresh, &QPushButton::clicked, this, Guarded([this] { Reload(); }));
    auto* f5 = new QAction(tr("刷新"), this);
    f5->setObjectName(QStringLiteral("refreshAction"));
    // F5 everywhere, and the platform's own refresh key where that is another one (one key
    // bound twice to the action would make it ambiguous and do nothing).
    QList<QKeySequence> keys{QKeySequence(Qt::Key_F5)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Refresh)) {
        if (!keys.contains(key)) {
            keys << key;
        }
    }
    f5->setShortcuts(keys);
    f5->setShortcutContext(Qt::WindowShortcut);
    addAction(f5);
    connect(f5, &QAction::triggered, this, Guarded([this] { Reload(); }));
}

void RecordsWindow::UpdateAlertCount(bool unlocked) {
    int count = -1;
    if (unlocked && m_database && m_database->Unlocked()) {
        // The flags are sealed in the summaries, which the list's model opens on its worker:
        // the count waits for it (showing the one before meanwhile) rather than opening them
        // all again here. Only the few status changes are opened here.
        if (!m_model || !m_model->AlertsKnown()) {
            return;
        }
        count = records::UnhandledAlertCount(m_model->AlertedIds(),
                                             records::ReadStatusChanges(*m_database));
    }
    if (count < 0) {
        m_notice->hide();
        m_notice->clear();
    }
    m_alertLabel->setVisible(count >= 0);
    m_alertLabel->setText(tr("未处理的预警：%1 条").arg(std::max(count, 0)));
    m_alertLabel->setStyleSheet(count > 0 ? QStringLiteral("color: #b00000; font-weight: bold")
                                          : QString());
    if (count != m_alertCount) {
        m_alertCount = count;
        emit AlertCountChanged(count);
    }
}

AlertWorklistWindow* RecordsWindow::OpenWorklist(const QStringList& sittingIds,
                                                 const QString& who) {
    if (IsLocked()) {
        return nullptr;
    }
    if (m_worklist) {
        m_worklist->close();
    }
    // Built from the list's open summaries once it has them all, so a refresh opens none again.
    m_worklist = new AlertWorklistWindow(*m_database, this,
                                         [this]() -> std::optional<std::vector<records::Sitting>> {
                                             if (m_model && m_model->AlertsKnown()) {
                                                 return m_model->AlertedSittings();
                                             }
                                             return std::nullopt;
                                         });
    if (!sittingIds.isEmpty()) {
        m_worklist->ShowOnly(sittingIds, who);
    }
    connect(m_worklist, &AlertWorklistWindow::StatusChanged, this,
            Guarded([this] { UpdateAlertCount(true); }));
    m_worklist->show();
    return m_worklist;
}

void RecordsWindow::StartListening() {
    if (!m_source.IsServer()) {
        return;
    }
    if (!m_listener) {
        m_listener = std::make_unique<seat::DeliveryListener>(m_source);
        connect(m_listener.get(), &seat::DeliveryListener::Delivered, this,
                [this](int count) { RunGuarded([this, count] { Arrived(count); }); });
    }
    try {
        m_listener->Start();
    } catch (const records::RecordsError&) {
        // The records themselves opened; the listener keeps trying on its own.
    }
}

void RecordsWindow::StopListening() {
    if (m_listener) {
        m_listener->Stop();
    }
}

void RecordsWindow::Arrived(int count) {
    // Locked: nothing is said, not even that something came; unlocking reads everything anyway.
    if (IsLocked() || !isVisible()) {
        return;
    }
    Reload();
    const QString text = tr("%1 新到 %2 条测试记录。")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")))
                             .arg(count);
    m_notice->setText(text);
    m_notice->show();
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        if (m_tray == nullptr) {
            m_tray = new QSystemTrayIcon(
                windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation)
                                      : windowIcon(),
                this);
            m_tray->setObjectName(QStringLiteral("arrivalTray"));
        }
        m_tray->show();
        // A count only: who, which scale and whether an alert fired stay in the window.
        m_tray->showMessage(tr("测试记录"), text, QSystemTrayIcon::Information, 8000);
    }
}

}  // namespace lucen::app
