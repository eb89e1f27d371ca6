/*
 * A window with a lock page and a records page lists the stored sittings and lets the user filter,
 * report on, export and delete them. Showing it runs Open, which connects to the file or server
 * and then goes to ShowRecords or waits on the lock page for Unlock or UseRecoveryKey. Lock is the
 * way back and drops the model before it locks the database. m_database and m_model are the shared
 * state, and each is null in some of these stages. Reports, deletion and exports get their
 * sittings through Chosen.
 */
#include <lucen/app/alert_worklist_window.h>
#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#if LUCEN_HAVE_PEOPLE_VIEW
#include <lucen/app/people_window.h>
#endif
#include <lucen/app/plan_window.h>
#include <lucen/app/records_messages.h>
#include <lucen/app/records_window.h>
#include <lucen/app/report_printing.h>
#include <lucen/cipher/wipe.h>
#include <lucen/content/wipe.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/csv.h>
#include <lucen/records/error.h>
#include <lucen/records/owner_only.h>
#include <lucen/records/people.h>
#include <lucen/records/records_database.h>
#include <lucen/records/research_export.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_model.h>
#include <lucen/seat/delivery_listener.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <set>
#include <utility>

namespace lucen::app {

// Wraps the path as a file source, so a local file and a server go through the same constructor.
RecordsWindow::RecordsWindow(const QString& recordsPath, const QString& contentDatabasePath,
                             QWidget* parent)
    : RecordsWindow(records::RecordsSource::File(recordsPath), contentDatabasePath, parent) {}

// Builds both pages but opens no records: the database is first touched by Open, when the window
// is shown. Qt::Window makes this a window of its own although it has a parent, which still owns
// it.
RecordsWindow::RecordsWindow(records::RecordsSource source, const QString& contentDatabasePath,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_source(std::move(source)), m_contentPath(contentDatabasePath) {
    setObjectName(QStringLiteral("recordsWindow"));
    setWindowTitle(m_source.IsServer() ? tr("测试记录 — 服务器 %1").arg(m_source.ServerLabel())
                                       : tr("测试记录"));
    resize(900, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_source.IsServer()) {
        // Said inside the window too: a title bar is not always there to read.
        m_sourceLabel = new QLabel(this);
        m_sourceLabel->setObjectName(QStringLiteral("sourceLabel"));
        m_sourceLabel->setContentsMargins(9, 6, 9, 0);
        m_sourceLabel->setText(tr("服务器上的测试记录：%1").arg(m_source.ServerLabel()));
        outer->addWidget(m_sourceLabel);
    }
    // Shows one page at a time, so the list is out of sight while the lock page is up.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_lockPage = new QWidget(m_pages);
    m_lockPage->setObjectName(QStringLiteral("lockPage"));
    {
        auto* lock = new QVBoxLayout(m_lockPage);
        lock->addStretch(1);
        auto* prompt = new QLabel(tr("测试记录已锁定。请输入密码(&P)："), m_lockPage);
        lock->addWidget(prompt, 0, Qt::AlignHCenter);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        m_passwordEdit = new QLineEdit(m_lockPage);
        m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
        m_passwordEdit->setEchoMode(QLineEdit::Password);
        m_passwordEdit->setMinimumWidth(260);
        prompt->setBuddy(m_passwordEdit);
        row->addWidget(m_passwordEdit);
        auto* unlock = new QPushButton(tr("打开"), m_lockPage);
        unlock->setObjectName(QStringLiteral("unlockButton"));
        unlock->setDefault(true);
        row->addWidget(unlock);
        row->addStretch(1);
        lock->addLayout(row);
        m_lockMessage = new QLabel(m_lockPage);
        m_lockMessage->setObjectName(QStringLiteral("lockMessage"));
        m_lockMessage->setStyleSheet(QStringLiteral("color: #b00000"));
        lock->addWidget(m_lockMessage, 0, Qt::AlignHCenter);
        auto* recovery = new QPushButton(tr("忘记密码？使用恢复密钥…"), m_lockPage);
        recovery->setObjectName(QStringLiteral("recoveryButton"));
        recovery->setFlat(true);
        lock->addWidget(recovery, 0, Qt::AlignHCenter);
        lock->addStretch(2);
        // TakeSecret empties the field on each attempt, so a wrong password is typed again from
        // the start. The button and the Return key share this handler.
        auto submit = Guarded([this] { Unlock(TakeSecret(m_passwordEdit)); });
        connect(unlock, &QPushButton::clicked, this, submit);
        connect(m_passwordEdit, &QLineEdit::returnPressed, this, submit);
        connect(recovery, &QPushButton::clicked, this, Guarded([this] { AskRecoveryKey(); }));
    }
    m_pages->addWidget(m_lockPage);

    m_recordsPage = new QWidget(m_pages);
    m_recordsPage->setObjectName(QStringLiteral("recordsPage"));
    m_pages->addWidget(m_recordsPage);
    auto* layout = new QVBoxLayout(m_recordsPage);

    m_banner = new QWidget(m_recordsPage);
    m_banner->setObjectName(QStringLiteral("unprotectedBanner"));
    {
        auto* row = new QHBoxLayout(m_banner);
        row->setContentsMargins(0, 0, 0, 0);
        auto* warning = new QLabel(
            m_source.IsServer() ? tr("测试记录没有密码保护：任何能用辅导员的账号登录服务器的人都能"
                                     "读到受测者的姓名、答案和得分。")
                                : tr("测试记录没有密码保护：任何使用这台计算机的人都能读到受测者的"
                                     "姓名、答案和得分。"),
            m_banner);
        warning->setObjectName(QStringLiteral("unprotectedWarning"));
        warning->setWordWrap(true);
        warning->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
        row->addWidget(warning, 1);
        auto* set = new QPushButton(tr("设置密码…"), m_banner);
        set->setObjectName(QStringLiteral("setPasswordButton"));
        row->addWidget(set);
        connect(set, &QPushButton::clicked, this, Guarded([this] { AskPassword(false); }));
    }
    // Stays hidden until ShowRecords knows whether there is a password, which takes an open
    // database.
    m_banner->hide();
    layout->addWidget(m_banner);

    auto* filters = new QHBoxLayout;
    auto* respondentLabel = new QLabel(tr("受测者(&R)："), m_recordsPage);
    filters->addWidget(respondentLabel);
    m_respondentFilter = new QLineEdit(m_recordsPage);
    // Named by its label for screen readers, and reached with Alt and the label's letter.
    respondentLabel->setBuddy(m_respondentFilter);
    m_respondentFilter->setObjectName(QStringLiteral("respondentFilter"));
    m_respondentFilter->setPlaceholderText(tr("姓名或编号中的文字"));
    m_respondentFilter->setClearButtonEnabled(true);
    filters->addWidget(m_respondentFilter, 1);
    auto* scaleLabel = new QLabel(tr("量表(&S)："), this);
    filters->addWidget(scaleLabel);
    m_scaleFilter = new QComboBox(m_recordsPage);
    scaleLabel->setBuddy(m_scaleFilter);
    m_scaleFilter->setObjectName(QStringLiteral("scaleFilter"));
    m_scaleFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(m_scaleFilter);
    // The two dates count only while this box is ticked. They start as the last month up to today.
    m_dateCheck = new QCheckBox(tr("日期从"), m_recordsPage);
    m_dateCheck->setObjectName(QStringLiteral("dateFilterCheck"));
    filters->addWidget(m_dateCheck);
    m_fromDate = new QDateEdit(QDate::currentDate().addMonths(-1), m_recordsPage);
    m_fromDate->setObjectName(QStringLiteral("fromDateEdit"));
    m_fromDate->setAccessibleName(tr("起始日期"));
    m_fromDate->setCalendarPopup(true);
    m_fromDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    filters->addWidget(m_fromDate);
    filters->addWidget(new QLabel(tr("到"), m_recordsPage));
    m_toDate = new QDateEdit(QDate::currentDate(), m_recordsPage);
    m_toDate->setObjectName(QStringLiteral("toDateEdit"));
    m_toDate->setAccessibleName(tr("结束日期"));
    m_toDate->setCalendarPopup(true);
    m_toDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    filters->addWidget(m_toDate);
    m_alertsOnly = new QCheckBox(tr("只看有警示的"), m_recordsPage);
    m_alertsOnly->setObjectName(QStringLiteral("alertsOnlyCheck"));
    filters->addWidget(m_alertsOnly);
    layout->addLayout(filters);

    m_table = new QTableView(m_recordsPage);
    m_table->setObjectName(QStringLiteral("sittingsTable"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // ShowRecords stretches the band column instead, once a model has given the table columns to
    // size.
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setWordWrap(false);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    m_status = new QLabel(m_recordsPage);
    m_status->setObjectName(QStringLiteral("recordsStatus"));
    m_status->setWordWrap(true);  // a reason the server gave can be long
    buttons->addWidget(m_status, 1);
    m_reportButton = new QPushButton(tr("查看报告…"), m_recordsPage);
    m_reportButton->setObjectName(QStringLiteral("reportButton"));
    m_deleteButton = new QPushButton(tr("删除…"), m_recordsPage);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_csvButton = new QPushButton(tr("导出 CSV…"), m_recordsPage);
    m_csvButton->setObjectName(QStringLiteral("csvButton"));
    m_csvRaw = new QCheckBox(tr("CSV 写原样的值"), m_recordsPage);
    m_csvRaw->setObjectName(QStringLiteral("csvRawValues"));
    m_csvRaw->setToolTip(
        tr("不勾选时，以 = + - @ 开头的文字前加一个 '，电子表格就不会把它当公式执行。"
           "只给把 CSV 当数据读的程序导出时才勾选。"));
    m_pdfButton = new QPushButton(tr("导出 PDF…"), m_recordsPage);
    m_pdfButton->setObjectName(QStringLiteral("recordsPdfButton"));
    m_changePasswordButton = new QPushButton(tr("修改密码…"), m_recordsPage);
    m_changePasswordButton->setObjectName(QStringLiteral("changePasswordButton"));
    auto* auditButton = new QPushButton(tr("核对审计日志"), m_recordsPage);
    auditButton->setObjectName(QStringLiteral("auditCheckButton"));
    connect(auditButton, &QPushButton::clicked, this, Guarded([this] { CheckAuditLog(); }));
    m_lockButton = new QPushButton(tr("锁定"), m_recordsPage);
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    // UpdateStatus shows this only while the model is still loading.
    m_progress = new QProgressBar(m_recordsPage);
    m_progress->setObjectName(QStringLiteral("unsealProgress"));
    m_progress->setMaximumWidth(200);
    m_progress->hide();
    buttons->addWidget(m_progress);
    for (QPushButton* b : {m_reportButton, m_deleteButton, m_csvButton}) {
        buttons->addWidget(b);
    }
    buttons->addWidget(m_csvRaw);
    for (QPushButton* b : {m_pdfButton, auditButton, m_changePasswordButton, m_lockButton}) {
        buttons->addWidget(b);
    }
    AddNotice(buttons);
    connect(m_pdfButton, &QPushButton::clicked, this, Guarded([this] { ExportPdf(); }));
    connect(m_changePasswordButton, &QPushButton::clicked, this,
            Guarded([this] { AskPassword(true); }));
    connect(m_lockButton, &QPushButton::clicked, this, Guarded([this] { Lock(); }));
    layout->addLayout(buttons);

    connect(m_reportButton, &QPushButton::clicked, this, Guarded([this] { OpenReport(); }));
    connect(m_deleteButton, &QPushButton::clicked, this, Guarded([this] { DeleteSelected(); }));
    connect(m_csvButton, &QPushButton::clicked, this, Guarded([this] { ExportCsv(); }));
    // Data for statistics programs, each with its codebook beside it.
    m_dataButton = new QPushButton(tr("导出数据(&X)"), m_recordsPage);
    m_dataButton->setObjectName(QStringLiteral("dataButton"));
    m_dataButton->setAccessibleName(tr("导出数据"));
    auto* dataMenu = new QMenu(m_dataButton);
    dataMenu->setObjectName(QStringLiteral("dataMenu"));
    QAction* sav = dataMenu->addAction(tr("SPSS 数据文件 (.sav)…"));
    sav->setObjectName(QStringLiteral("savAction"));
    QAction* xlsx = dataMenu->addAction(tr("Excel 工作簿 (.xlsx)…"));
    xlsx->setObjectName(QStringLiteral("xlsxAction"));
    connect(sav, &QAction::triggered, this, Guarded([this] { ExportData(DataFormat::Sav); }));
    connect(xlsx, &QAction::triggered, this, Guarded([this] { ExportData(DataFormat::Xlsx); }));
    // A build without a writer's library does not offer it, nor the button without either.
    sav->setVisible(records::kCanWriteSav);
    xlsx->setVisible(records::kCanWriteXlsx);
    m_dataButton->setVisible(records::kCanWriteSav || records::kCanWriteXlsx);
    m_dataButton->setMenu(dataMenu);
    // The row is already filled, so the place is looked up: with the CSV button at index 4 this
    // one goes in at 5 and the box for raw values moves right.
    buttons->insertWidget(buttons->indexOf(m_csvButton) + 1, m_dataButton);
    // The people of the shown sittings, each with their history.
    m_peopleButton = new QPushButton(tr("档案(&D)…"), m_recordsPage);
    m_peopleButton->setObjectName(QStringLiteral("peopleButton"));
    buttons->insertWidget(buttons->indexOf(m_reportButton), m_peopleButton);
    connect(m_peopleButton, &QPushButton::clicked, this, Guarded([this] { OpenPeople(); }));
    // Not in a build without Qt Charts (the Windows one).
    m_peopleButton->setVisible(LUCEN_HAVE_PEOPLE_VIEW);
    m_plansButton = new QPushButton(tr("测评计划(&J)…"), m_recordsPage);
    m_plansButton->setObjectName(QStringLiteral("plansButton"));
    // Inserted before the report button after the people button was, so the row reads people,
    // plans, report.
    buttons->insertWidget(buttons->indexOf(m_reportButton), m_plansButton);
    connect(m_plansButton, &QPushButton::clicked, this, Guarded([this] { OpenPlans(); }));
    connect(m_table, &QTableView::doubleClicked, this, Guarded([this] { OpenReport(); }));

    // Typing in the respondent box filters after a short pause, not on every key.
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(250);
    connect(typing, &QTimer::timeout, this, Guarded([this] { ApplyFilter(); }));
    // start() on a running timer begins the 250 ms afresh, so keys at 0, 100 and 200 ms lead to
    // one filtering, at 450 ms. The overload without an argument keeps the interval set above.
    connect(m_respondentFilter, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    connect(m_scaleFilter, &QComboBox::currentIndexChanged, this,
            Guarded([this] { ApplyFilter(); }));
    for (QCheckBox* box : {m_dateCheck, m_alertsOnly}) {
        connect(box, &QCheckBox::toggled, this, Guarded([this] { ApplyFilter(); }));
    }
    for (QDateEdit* edit : {m_fromDate, m_toDate}) {
        // ApplyFilter leaves the dates out while the box is clear, so running it then would only
        // repeat the same filter.
        connect(edit, &QDateEdit::dateChanged, this, Guarded([this] {
                    if (m_dateCheck->isChecked()) {
                        ApplyFilter();
                    }
                }));
    }

    // Left alone this long, an unlocked window locks itself.
    m_idle = new QTimer(this);
    // Not started here: ShowRecords does that when there is a password, and eventFilter and
    // SetIdleTimeout restart the timer only while it is running.
    m_idle->setSingleShot(true);
    m_idle->setInterval(kIdleLockMs);
    connect(m_idle, &QTimer::timeout, this, [this] { Lock(); });
    // Input goes to the child widgets and not to this window, so the filter sits on the
    // application. The destructor takes it off again.
    qApp->installEventFilter(this);
    m_pages->setCurrentWidget(m_lockPage);
}

// Members are destroyed before the child widgets, so the table would outlive m_model. It lets go
// of the model here first.
RecordsWindow::~RecordsWindow() {
    qApp->removeEventFilter(this);
    StopListening();
    m_table->setModel(nullptr);
}

// A running countdown starts over with the new length. A stopped one stays stopped, since it only
// runs while password-protected records are open.
void RecordsWindow::SetIdleTimeout(int milliseconds) {
    m_idle->setInterval(milliseconds);
    if (m_idle->isActive()) {
        m_idle->start();
    }
}

// Puts off the idle lock on a key press, click, mouse movement or wheel turn in this window. Input
// to other windows, such as the main window or a report dialog, does not count. The event itself
// is passed on.
bool RecordsWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // The application's filter also sees events for objects that are not widgets, so the
            // type is checked before the cast.
            if (m_idle->isActive() && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->window() == this) {
                m_idle->start();
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// An exception must not leave a Qt event handler, so Open runs guarded.
void RecordsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    RunGuarded([this] { Open(); });
}

// Lock comes before the database is let go, because the model and the windows it closes were built
// on that database.
void RecordsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed: nothing personal stays in memory, and opening again asks again.
    Lock();
    StopListening();
    // For a file the locked database object is kept, and Open uses it again.
    if (m_source.IsServer()) {
        // Opening again connects afresh, also after the server was restarted meanwhile.
        m_database.reset();
    }
}

// Moves a typed secret out of an edit: the caller gets the bytes and the edit ends up empty.
// PeekSecret is the variant that leaves the edit's text in place.
records::SecretBytes TakeSecret(QLineEdit* edit) {
    // text() shares the edit's own buffer: overwriting it in place removes the edit's copy,
    // which clear() alone would only release.
    QString text = edit->text();
    // This is one more plain copy of the secret, so it is wiped as soon as SecretBytes has the
    // bytes.
    QByteArray utf8 = text.toUtf8();
    records::SecretBytes secret =
        records::SecretBytes::FromBytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    cipher::WipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    // Text set from a literal lives in read-only memory (and is no typed secret): left alone.
    if (!text.isEmpty() && text.data_ptr().isMutable()) {
        // The const_cast writes straight into the shared buffer. A call such as text.data() would
        // first detach, and then only the new copy would be wiped while the edit's text stayed in
        // memory.
        cipher::WipeBytes(const_cast<QChar*>(text.constData()),
                          static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    // Gives up this share of the buffer, so that clear() can release the wiped text.
    text = QString();
    edit->clear();
    return secret;
}

// Having no database counts as locked.
bool RecordsWindow::IsLocked() const {
    return !m_database || !m_database->Unlocked();
}

// Also false while there is no database, so a false answer means "no password" only once one is
// open.
bool RecordsWindow::IsProtected() const {
    return m_database &&
           m_database->KeyProtection() == records::RecordsDatabase::Protection::Password;
}

// Brings up the page that fits the present state. It connects first if there is no database yet,
// then shows the records if they are unlocked, asks for the password if there is one, and
// otherwise unlocks without asking. After a failed connection m_database stays null, so the next
// show or Reload tries again.
void RecordsWindow::Open() {
    if (!m_database) {
        // Nothing to read: the records page with the reason and no buttons.
        auto nothing = [this](const QString& why) {
            m_banner->hide();
            m_changePasswordButton->hide();
            m_lockButton->hide();
            m_pages->setCurrentWidget(m_recordsPage);
            m_status->setText(why);
            m_status->setToolTip(QString());
            UpdateButtons();
        };
        // Having no file yet gets a plain sentence of its own and not an opening error. A server
        // has no file to look for.
        if (!m_source.IsServer() && !QFileInfo::exists(m_source.FileName())) {
            nothing(tr("还没有测试记录（%1）。").arg(m_source.FileName()));
            return;
        }
        // Held in a local until Open has succeeded, because the other methods take a non-null
        // m_database as opened.
        auto database = std::make_unique<records::RecordsDatabase>(m_source);
        if (m_source.IsServer()) {
            try {
                database->Open(false);
            } catch (const records::RecordsError& e) {
                // Said in words; the server's own message is the detail, under the pointer.
                const QString why = QString::fromUtf8(e.what());
                // The login is picked out of the exception's wording, so this pattern has to
                // follow any change to that message. Without a match the general sentence is
                // shown.
                const QRegularExpressionMatch login =
                    QRegularExpression(QStringLiteral("the login '([^']*)' may not read"))
                        .match(why);
                nothing(login.hasMatch()
                            ? tr("服务器上的测试记录打不开：账号 %1 没有读取测试记录的权限。"
                                 "请用辅导员的账号登录。")
                                  .arg(login.captured(1))
                            : tr("服务器上的测试记录打不开。请检查网络和服务器，然后重新打开这个窗"
                                 "口。"));
                // Has to follow nothing(), which clears the tooltip.
                m_status->setToolTip(why);
                return;
            }
        } else {
            try {
                database->Open(false);
            } catch (const records::RecordsError& e) {
                nothing(RecordsProblemText(e));
                return;
            }
        }
        m_database = std::move(database);
        if (m_sourceLabel != nullptr) {
            // As the connection resolved it: the user and host libpq chose by default.
            m_sourceLabel->setText(tr("服务器上的测试记录：%1").arg(m_database->ServerLabel()));
        }
    }
    if (m_database->Unlocked()) {
        ShowRecords();
        return;
    }
    if (IsProtected()) {
        m_lockMessage->clear();
        m_pages->setCurrentWidget(m_lockPage);
        m_passwordEdit->setFocus();
        return;
    }
    // With no password there is nothing to ask, but the database still counts as locked until
    // Unlock has been called.
    m_database->Unlock(nullptr);
    ShowRecords();
}

// A wrong password leaves the lock page up with a message and returns false. Other exceptions go
// on to the caller, which is why the button's handler is wrapped in Guarded.
bool RecordsWindow::Unlock(records::SecretBytes password) {
    if (!m_database) {
        return false;
    }
    try {
        m_database->Unlock(&password);
    } catch (const records::WrongPasswordError&) {
        m_lockMessage->setText(tr("密码不对，测试记录没有打开。"));
        return false;
    }
    m_lockMessage->clear();
    ShowRecords();
    return true;
}

// The new password is already in force when this runs. A false argument only means that the log
// beside the file may still hold the old key, so the user is told and nothing is undone.
void RecordsWindow::WarnIfLogKept(bool logCleared) {
    if (!logCleared) {
        Boxes().Inform(ApplicationTitle(),
                       tr("另一个程序正在读测试记录文件，它的日志没能清空：旧密钥可能还留在 "
                          "%1-wal 里，直到那个程序关闭这个文件。请关闭它，再设置一次密码。")
                           .arg(m_database->FileName()));
    }
}

// Called from the button, the idle timer and hideEvent, so it has to cope with having no database
// and with being locked already.
void RecordsWindow::Lock() {
    m_idle->stop();
    // Reports opened from here show personal data: they go too (they delete themselves when
    // closed; a password dialog open meanwhile is cancelled).
    for (QDialog* dialog : findChildren<QDialog*>()) {
        // findChildren returned a list of its own, and a dialog with WA_DeleteOnClose is deleted
        // later from the event loop, so closing them does not disturb this loop.
        dialog->close();
    }
#if LUCEN_HAVE_PEOPLE_VIEW
    if (m_people) {
        m_people->close();  // deletes itself
    }
#endif
    if (m_worklist) {
        m_worklist->close();  // deletes itself
    }
    if (m_plans) {
        m_plans->close();  // deletes itself
    }
    // The order matters: the view lets go of the model, the model goes with the sittings it
    // opened, and only then is the database beneath it locked.
    m_table->setModel(nullptr);
    m_model.reset();
    if (m_database) {
        m_database->Lock();
    }
    {
        // A typed name is personal too and must not stay. Without the blocker, clearing it would
        // start the typing timer for a needless filter run.
        const QSignalBlocker block(m_respondentFilter);
        m_respondentFilter->clear();
    }
    m_passwordEdit->clear();
    m_lockMessage->clear();
    m_pages->setCurrentWidget(m_lockPage);
    UpdateAlertCount(false);
    // When called from hideEvent the window no longer counts as visible, so a closing window stays
    // locked and does not open again here.
    if (isVisible() && m_database) {
        // Nothing to ask for: without a password the window opens again at once. (Asking the
        // server may fail, and this runs from a timer too.)
        RunGuarded([this] {
            if (!IsProtected()) {
                Open();
            }
        });
    }
}

// Needs an open, unlocked database. It may run again while the list is shown, as after a reload or
// a password change: the model and its connections are made once per unlocking, while the scales,
// the filter and the alert count are brought up to date each time.
void RecordsWindow::ShowRecords() {
    const bool protectedByPassword = IsProtected();
    m_banner->setVisible(!protectedByPassword);
    m_changePasswordButton->setVisible(protectedByPassword);
    m_lockButton->setVisible(protectedByPassword);
    m_pages->setCurrentWidget(m_recordsPage);
    // Without a password a locked window opens again at once, so the timer would serve nothing.
    if (protectedByPassword) {
        m_idle->start();
    }
    if (!m_model) {
        m_model = std::make_unique<records::SittingModel>(*m_database);
        m_table->setModel(m_model.get());
        // Set before sorting is switched on, because setSortingEnabled(true) sorts at once by the
        // indicator's column: the newest sittings come first.
        m_table->horizontalHeader()->setSortIndicator(records::SittingModel::TimeColumn,
                                                      Qt::DescendingOrder);
        m_table->setSortingEnabled(true);
        m_table->horizontalHeader()->setSectionResizeMode(records::SittingModel::BandColumn,
                                                          QHeaderView::Stretch);
        m_table->setColumnWidth(records::SittingModel::TimeColumn, 140);
        m_table->setColumnWidth(records::SittingModel::ScaleColumn, 220);
        // setModel gives the table a new selection model, so this connection has to come after it
        // and be made again for each new model.
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { UpdateButtons(); });
        // Rows can come and go without the selection changing, and the export buttons depend on
        // there being at least one.
        connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
        connect(m_model.get(), &QAbstractItemModel::rowsInserted, this,
                [this] { UpdateButtons(); });
        connect(m_model.get(), &records::SittingModel::Progress, this, [this] { UpdateStatus(); });
        connect(m_model.get(), &records::SittingModel::AlertsCounted, this, Guarded([this] {
                    UpdateAlertCount(true);
                    if (m_worklist) {
                        m_worklist->Reload();
                    }
                }));
    }
    // The scales come first because ApplyFilter reads the choice in that box, and refilling can
    // change it.
    FillScales();
    ApplyFilter();
    UpdateAlertCount(true);
    StartListening();
}

// Writes the whole line afresh from the model's state, so it can run on each Progress signal
// without texts piling up.
void RecordsWindow::UpdateStatus() {
    if (!m_model) {
        return;
    }
    m_progress->setVisible(m_model->Loading());
    // A range from 0 to 0 would make QProgressBar show an endless busy bar, so with nothing to
    // open the upper end is 1.
    m_progress->setRange(0, std::max(1, m_model->ToOpenCount()));
    m_progress->setValue(m_model->OpenedCount());
    QString text = m_model->Loading() ? tr("正在解密：已显示 %1 条记录").arg(m_model->Total())
                                      : tr("共 %1 条记录").arg(m_model->Total());
    if (!m_model->LoadError().isEmpty()) {
        text += tr("；其余记录读不出：") + m_model->LoadError();
    }
    if (m_model->UnreadableCount() > 0) {
        text += tr("（%1 条无法读取）").arg(m_model->UnreadableCount());
    }
    if (m_database && !m_database->Damage().isEmpty()) {
        // Found after an unclean stop: what can be read is listed, with what to do.
        text += QStringLiteral("。") +
                RecordsProblemText(records::RecordsFileError(
                    records::RecordsFileError::Kind::Damaged, m_database->FileName().toStdString(),
                    m_database->Damage().toStdString()));
    }
    m_status->setText(text);
    // Removes a server message that a failed Open may have left under the pointer.
    m_status->setToolTip(QString());
}

// Runs the rules for a new password and explains a refusal in a box, so callers only need to stop
// on false. WeakPasswordError is caught ahead of SealError to get its own text.
bool RecordsWindow::CheckedPassword(const records::SecretBytes& password,
                                    const records::SecretBytes& repeated) {
    try {
        records::CheckNewPassword(password, repeated);
        return true;
    } catch (const records::WeakPasswordError&) {
        Boxes().Error(ApplicationTitle(),
                      tr("这个密码太容易猜到（只有空格、同一个字符重复，或是最常见的密码之一），"
                         "请换一个。"));
        return false;
    } catch (const records::SealError&) {
        // SealError covers both an entry that is too short and two that differ, so they are
        // compared again to choose the text. If they are equal, the length was the reason.
        Boxes().Error(ApplicationTitle(), password.Equals(repeated) ? tr("密码至少要有 8 个字符。")
                                                                    : tr("两次输入的密码不一样。"));
        return false;
    }
}

// Serves for a first password as well as a changed one. It returns false without touching the
// database if the records are locked or the entry is refused.
bool RecordsWindow::SetPassword(const records::SecretBytes& password,
                                const records::SecretBytes& repeated) {
    if (!m_database || !m_database->Unlocked() || !CheckedPassword(password, repeated)) {
        return false;
    }
    // Asked before the change, because IsProtected() is true afterwards. On a server only this
    // first password brings up a recovery key.
    const bool first = !IsProtected();
    const bool logCleared = m_database->SetPassword(password);
    // A file gets a new key pair with every password, and with it a new recovery key.
    if (first || !m_database->IsServer()) {
        ShowRecoveryKey(QString::fromStdString(m_database->RecoveryKey()));
    }
    WarnIfLogKept(logCleared);
    // Swaps the banner for the password and lock buttons, and starts the idle timer now that there
    // is a password.
    ShowRecords();
    return true;
}

// Opens the records with the recovery key and sets a new password in the same step. Typing
// mistakes are looked for first, then the new password is checked, and only then is the database
// asked, so simple mistakes are reported before anything changes.
bool RecordsWindow::UseRecoveryKey(const QString& recoveryKey, const records::SecretBytes& password,
                                   const records::SecretBytes& repeated) {
    if (!m_database) {
        return false;
    }
    std::string typed = recoveryKey.toStdString();
    // The key opens every record: no copy of it outlives this call, whichever way it returns.
    const struct Wiper {
        std::string& text;
        ~Wiper() { content::WipeString(text); }
    } wiper{typed};
    // Finds slips in the key's form, and where it can the group they are in, without asking the
    // database.
    const records::RecoveryTypo typo = records::FindRecoveryTypo(typed);
    if (typo.kind != records::RecoveryTypo::Kind::None) {
        Boxes().Error(ApplicationTitle(), RecoveryTypoText(typo));
        return false;
    }
    if (!CheckedPassword(password, repeated)) {
        return false;
    }
    bool logCleared = true;
    try {
        logCleared = m_database->UnlockWithRecoveryKey(typed, password);
    } catch (const records::SealError&) {
        // The key's own messages are for developers; the person typing it needs this one.
        m_database->Lock();
        Boxes().Error(ApplicationTitle(), tr("这不是这些测试记录的恢复密钥，或者输入有误。"));
        return false;
    }
    m_lockMessage->clear();
    // A file has a new recovery key by now, and the one just typed will not do for the next time,
    // so the new one is shown.
    if (!m_database->IsServer()) {
        ShowRecoveryKey(QString::fromStdString(m_database->RecoveryKey()));
    }
    WarnIfLogKept(logCleared);
    ShowRecords();
    return true;
}

// Group numbers go into the text as they are, so they have to count from 1. For a failed check, 0
// means that the group is not known, and the text then asks to compare them all.
QString RecordsWindow::RecoveryTypoText(const records::RecoveryTypo& typo) {
    using Kind = records::RecoveryTypo::Kind;
    switch (typo.kind) {
        case Kind::Character:
            return tr("恢复密钥的第 %1 组里有密钥不会有的字符。密钥只含字母 A–Z 和数字 2–7"
                      "（数字 0 和 1 按字母 O 和 I 读）。")
                .arg(typo.group);
        case Kind::Length:
            return tr("恢复密钥的长度不对：应当是 14 组，每组 4 个字符。");
        case Kind::Check:
            return typo.group > 0
                       ? tr("恢复密钥的第 %1 组有误，请对照抄下的密钥检查这一组。").arg(typo.group)
                       : tr("恢复密钥有输入错误，请对照抄下的密钥逐组检查。");
        case Kind::None:
            break;
    }
    return {};
}

namespace {

// The secret in an edit, which keeps its text: a refused entry is corrected, not typed again.
records::SecretBytes PeekSecret(const QLineEdit* edit) {
    QByteArray utf8 = edit->text().toUtf8();
    records::SecretBytes secret =
        records::SecretBytes::FromBytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Only the temporary copy is wiped here. The dialogs empty the edits themselves with
    // TakeSecret once they have closed.
    cipher::WipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

// The name becomes the object name, by which the field can be looked up; both password dialogs use
// the same two.
QLineEdit* PasswordField(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The new password, typed twice, as both password dialogs ask for it.
std::pair<QLineEdit*, QLineEdit*> AddNewPasswordRows(QDialog& dialog, QFormLayout* form) {
    QLineEdit* first = PasswordField(&dialog, "newPasswordEdit");
    QLineEdit* second = PasswordField(&dialog, "repeatPasswordEdit");
    form->addRow(RecordsWindow::tr("新密码（至少 8 个字符）："), first);
    form->addRow(RecordsWindow::tr("再输入一次："), second);
    return {first, second};
}

// OK and Cancel under the dialog's rows. OK closes the dialog only when accept returns true:
// a refusal (said by accept) leaves everything typed in place.
void RunOkCancel(QDialog& dialog, QVBoxLayout* layout, const std::function<bool()>& accept) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, accept] {
        // Becomes true only through accept's own result, so an exception that ends accept early
        // leaves the dialog open just as a refusal does.
        bool done = false;
        RunGuarded([&] { done = accept(); });
        if (done) {
            dialog.accept();
        }
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Returns only once the dialog is closed, so callers can clear their fields straight after
    // this call.
    dialog.exec();
}

}  // namespace

// The flag only chooses the title. Setting and changing both go through SetPassword, which needs
// the records unlocked.
void RecordsWindow::AskPassword(bool change) {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("passwordDialog"));
    dialog.setWindowTitle(change ? tr("修改密码") : tr("设置密码"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* notice =
        new QLabel(tr("设置密码后，只有输入密码才能读测试记录；受测者仍能照常测试并留下记录。\n"
                      "请务必记住密码：忘记密码，又没有恢复密钥，这些记录就再也读不出来。"),
                   &dialog);
    notice->setWordWrap(true);
    layout->addWidget(notice);
    auto* form = new QFormLayout;
    const auto [first, second] = AddNewPasswordRows(dialog, form);
    layout->addLayout(form);
    // In C++17 a lambda cannot capture structured bindings by name, hence first = first and second
    // = second.
    RunOkCancel(dialog, layout, [this, first = first, second = second] {
        return SetPassword(PeekSecret(first), PeekSecret(second));
    });
    // Reached after OK and after Cancel alike. The returned secrets are dropped; the calls are
    // there to wipe and empty the two fields.
    TakeSecret(first);
    TakeSecret(second);
}

// Without a database there is nothing the key could open, so no dialog appears.
void RecordsWindow::AskRecoveryKey() {
    if (!m_database) {
        return;
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("recoveryDialog"));
    dialog.setWindowTitle(tr("使用恢复密钥"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* key = new QLineEdit(&dialog);
    key->setObjectName(QStringLiteral("recoveryKeyEdit"));
    key->setMinimumWidth(420);
    // Hidden like a password: whoever sees it over a shoulder can read every record.
    key->setEchoMode(QLineEdit::Password);
    form->addRow(tr("恢复密钥："), key);
    auto* show = new QCheckBox(tr("显示恢复密钥"), &dialog);
    show->setObjectName(QStringLiteral("showRecoveryKey"));
    form->addRow(QString(), show);
    QObject::connect(show, &QCheckBox::toggled, key, [key](bool shown) {
        key->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    const auto [first, second] = AddNewPasswordRows(dialog, form);
    layout->addLayout(form);
    // The dialog stays open on a mistake, so what was typed can be corrected rather than retyped.
    RunOkCancel(dialog, layout, [this, key, first = first, second = second] {
        QString recovery = key->text();
        const bool used = UseRecoveryKey(recovery, PeekSecret(first), PeekSecret(second));
        content::WipeString(recovery);
        return used;
    });
    key->clear();
    TakeSecret(first);
    TakeSecret(second);
}

// open() makes the dialog modal but returns at once, so the caller goes on to ShowRecords while
// the key is still on screen. Qt deletes the dialog when it is closed, and Lock closes it along
// with the other dialogs.
void RecordsWindow::ShowRecoveryKey(const QString& key) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("recoveryKeyDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("恢复密钥"));
    dialog->setMinimumWidth(560);  // the key on one line
    auto* layout = new QVBoxLayout(dialog);
    auto* notice =
        new QLabel(tr("密码已设置。下面是恢复密钥，只显示这一次：请打印或抄下来，和电脑分开"
                      "锁好保管。忘记密码时，用它可以设置新密码；没有它，也没有密码，测试记录"
                      "就再也读不出来。拿到它的人也能读所有记录。"),
                   dialog);
    notice->setWordWrap(true);
    layout->addWidget(notice);
    auto* text = new QPlainTextEdit(key, dialog);
    text->setObjectName(QStringLiteral("recoveryKeyText"));
    text->setReadOnly(true);
    text->setFont(QFont(QStringLiteral("monospace")));
    text->setMaximumHeight(60);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(tr("复制"), QDialogButtonBox::ActionRole);
    QPushButton* print = buttons->addButton(tr("打印…"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    // The standard Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    // This handler and the one for printing run after the method has returned, so they capture the
    // key by value.
    connect(copy, &QPushButton::clicked, dialog,
            [key] { QApplication::clipboard()->setText(key); });
    connect(print, &QPushButton::clicked, dialog, [dialog, key] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog ask(&printer, dialog);
        if (ask.exec() == QDialog::Accepted) {
            QTextDocument page;
            page.setPlainText(tr("测试记录的恢复密钥\n\n") + key);
            page.print(&printer);
        }
    });
    dialog->open();
}

// Brings a visible list up to date after the records have changed. A hidden window needs nothing,
// as it has no model and reads afresh when shown.
void RecordsWindow::Reload() {
    if (!isVisible()) {
        return;
    }
    // Either the records could not be opened before or they are locked. Open tries again or shows
    // the lock page, so a reload does not get past the password.
    if (!m_database || !m_database->Unlocked()) {
        Open();
        return;
    }
    ShowRecords();
    // The filter may be unchanged, so the model is told to read the file again.
    // An open worklist follows once the model has opened every summary again (AlertsCounted).
    if (m_model) {
        m_model->Reload();
        UpdateStatus();
    }
}

// Rebuilds the list and puts the earlier choice back by its id, as its position may have changed.
// The first entry carries no data, which ApplyFilter takes to mean all scales.
void RecordsWindow::FillScales() {
    const QVariant current = m_scaleFilter->currentData();
    // Clearing and refilling would otherwise emit currentIndexChanged and run the filter on a
    // half-filled list.
    const QSignalBlocker block(m_scaleFilter);
    m_scaleFilter->clear();
    m_scaleFilter->addItem(tr("全部量表"));
    for (const auto& [id, name] : m_database->Scales()) {
        m_scaleFilter->addItem(name, QVariant::fromValue(id));
    }
    // If the chosen scale is no longer listed, findData gives -1 and the choice falls back to
    // index 0, all scales.
    const int index = current.isValid() ? m_scaleFilter->findData(current) : 0;
    m_scaleFilter->setCurrentIndex(index < 0 ? 0 : index);
}

// Builds a new filter from the widgets each time, so no condition of the previous one lingers.
void RecordsWindow::ApplyFilter() {
    if (!m_model) {
        return;
    }
    records::SittingFilter filter;
    filter.respondentContains = m_respondentFilter->text().trimmed();
    const QVariant scale = m_scaleFilter->currentData();
    if (scale.isValid()) {
        filter.scaleId = scale.toLongLong();
    }
    if (m_dateCheck->isChecked()) {
        // Days are the user's local days; the file keeps UTC.
        filter.fromUtc = QDateTime(m_fromDate->date(), QTime(0, 0)).toUTC();
        // The end is midnight after the last day, so that day counts in full. In UTC+8, the 5th to
        // the 7th gives a range from 16:00 UTC on the 4th to 16:00 UTC on the 7th.
        filter.toUtc = QDateTime(m_toDate->date().addDays(1), QTime(0, 0)).toUTC();
    }
    filter.onlyAlerts = m_alertsOnly->isChecked();
    m_model->SetFilter(filter);
    UpdateStatus();
    UpdateButtons();
}

// A report or a deletion needs selected rows. The exports need only a row in the list, because
// Chosen(true) falls back to the whole filtered list when none is selected.
void RecordsWindow::UpdateButtons() {
    const bool any = m_model && m_model->rowCount() > 0;
    // The table has no selection model until it has been given its first model.
    const bool selected =
        m_table->selectionModel() != nullptr && m_table->selectionModel()->hasSelection();
    m_reportButton->setEnabled(selected);
    m_deleteButton->setEnabled(selected);
    m_csvButton->setEnabled(any);
    m_dataButton->setEnabled(any);
    m_peopleButton->setEnabled(any);
    m_pdfButton->setEnabled(any);
}

// Fetches the sittings that an action works on. With nothing selected, the flag decides between
// the whole filtered list, as the exports want it, and an empty result, so that a report or a
// deletion does not reach rows the user did not pick.
std::vector<records::Sitting> RecordsWindow::Chosen(bool allWhenNoneSelected) const {
    std::vector<records::Sitting> chosen;
    if (!m_model) {
        return chosen;
    }
    // The set sorts the rows, so the result follows the order of the list and not the order of the
    // clicks.
    std::set<int> rows;
    if (m_table->selectionModel() != nullptr) {
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
            rows.insert(index.row());
        }
    }
    if (rows.empty()) {
        if (!allWhenNoneSelected) {
            return chosen;
        }
        // One row that cannot be read does not stop the others; it is named instead.
        QStringList unreadable;
        chosen = m_model->AllFiltered(&unreadable);
        if (!unreadable.isEmpty()) {
            Boxes().Inform(ApplicationTitle(), tr("%1 条记录无法读取，没有导出：%2")
                                                   .arg(unreadable.size())
                                                   .arg(unreadable.join(QStringLiteral("、"))));
        }
        return chosen;
    }
    for (int row : rows) {
        chosen.push_back(m_model->Whole(row));
    }
    return chosen;
}

void RecordsWindow::OpenReport() {
    const std::vector<records::Sitting> chosen = Chosen(false);
    if (!chosen.empty()) {
        // Logged before the report appears: if the entry cannot be written, the exception keeps
        // the report from being shown.
        records::Audit(*m_database, records::AuditAction::ViewReport, chosen);
        // The callback can run long after this method has returned, so it holds its own copy of
        // the sittings. Its argument tells printing from a PDF export.
        ShowReport(this, ReportEntriesFor(chosen, m_contentPath), [this, chosen](bool printed) {
            records::Audit(*m_database,
                           printed ? records::AuditAction::Print : records::AuditAction::ExportPdf,
                           chosen);
        });
    }
}

// Works on selected rows only and asks first. The question names the respondent, time and scale
// for a single sitting, and just the number for several.
void RecordsWindow::DeleteSelected() {
    const std::vector<records::Sitting> chosen = Chosen(false);
    if (chosen.empty()) {
        return;
    }
    const QString question =
        chosen.size() == 1 ? tr("删除 %1 在 %2 的“%3”测试记录？删除后不能恢复。")
                                 .arg(records::RespondentShown(chosen.front().respondent),
                                      chosen.front().finishedUtc.toLocalTime().toString(
                                          QStringLiteral("yyyy-MM-dd HH:mm")),
                                      chosen.front().scaleName)
                           : tr("删除选中的 %1 条测试记录？删除后不能恢复。").arg(chosen.size());
    if (!Boxes().ConfirmDestructive(ApplicationTitle(), question)) {
        return;
    }
    QStringList ids;
    for (const records::Sitting& s : chosen) {
        ids << s.id;
    }
    m_database->Remove(ids);
    // chosen holds full copies, so the entry can still describe sittings that are gone from the
    // database. A removal that throws leaves no entry.
    records::Audit(*m_database, records::AuditAction::Delete, chosen);
    // The model still lists the removed rows until it reads the records again.
    Reload();
}

// Returns the name of the written file, or an empty string if there was nothing to export or no
// file came of it. Only a written file is logged.
QString RecordsWindow::ExportPdf() {
    const std::vector<records::Sitting> chosen = Chosen(true);
    if (chosen.empty()) {
        return {};
    }
    const QString file = ExportSittingsPdf(this, ReportEntriesFor(chosen, m_contentPath));
    if (!file.isEmpty()) {
        records::Audit(*m_database, records::AuditAction::ExportPdf, chosen);
    }
    return file;
}

QString RecordsWindow::ExportCsv() {
    const std::vector<records::Sitting> chosen = Chosen(true);
    if (chosen.empty()) {
        return {};
    }
    const QString file = ChooseSaveFile(
        this, tr("导出 CSV"),
        SuggestedExportPath(
            tr("测试记录-%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))),
        tr("CSV 文件 (*.csv)"));
    if (file.isEmpty()) {
        return {};
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed export
    // leaves an earlier file of that name as it was. The chain below stops at the first failing
    // step and sets the permissions before the rows go in.
    QSaveFile out(file);
    // The rows name respondents: for the owner's eyes only, as the records are.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(records::SittingsCsv(
            chosen, m_csvRaw->isChecked() ? records::CsvCells::Raw : records::CsvCells::Guarded)) <
            0 ||
        !out.commit()) {
        throw records::RecordsError(file.toStdString() +
                                    ": cannot be written: " + out.errorString().toStdString());
    }
    // Reached only after the commit, so the log does not list an export that failed.
    records::Audit(*m_database, records::AuditAction::ExportCsv, chosen);
    ExportFinished(file);
    return file;
}

// False means that the log does not add up, or that the records are locked and nothing was
// checked. In the locked case no box appears.
bool RecordsWindow::CheckAuditLog() {
    if (!m_database || !m_database->Unlocked()) {
        return false;
    }
    const records::AuditCheck check = records::CheckAudit(*m_database);
    if (check.intact) {
        Boxes().Inform(ApplicationTitle(),
                       tr("审计日志完整：%1 条记录，没有被删改的痕迹。").arg(check.entries));
    } else {
        Boxes().Error(ApplicationTitle(), tr("审计日志被删改过：从第 %1 条起对不上（%2）。")
                                              .arg(check.firstBroken)
                                              .arg(check.problem));
    }
    return check.intact;
}

// Writes the sittings as a data file with a codebook beside it. Returns the data file's name, or
// an empty string if there was nothing to export or no file was chosen.
QString RecordsWindow::ExportData(DataFormat format) {
    const std::vector<records::Sitting> chosen = Chosen(true);
    if (chosen.empty()) {
        return {};
    }
    const bool sav = format == DataFormat::Sav;
    const QString file =
        ChooseSaveFile(this, tr("导出数据"),
                       tr("测试数据-%1.%2")
                           .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                                sav ? QStringLiteral("sav") : QStringLiteral("xlsx")),
                       sav ? tr("SPSS 数据文件 (*.sav)") : tr("Excel 工作簿 (*.xlsx)"));
    if (file.isEmpty()) {
        return {};
    }
    // The data file and the codebook are both made from this one table, so they describe the same
    // columns.
    const records::ResearchTable table = records::ResearchTableOf(chosen);
    if (sav) {
        records::WriteSav(table, file);
    } else {
        records::WriteXlsx(table, file);
    }
    const QString codebook = records::CodebookPathBeside(file);
    // Comes before QSaveFile, which takes over the permissions of a file already in place, so the
    // codebook keeps those given here.
    records::CreateOwnerOnly(codebook, codebook.toStdString());
    QSaveFile out(codebook);
    if (!out.open(QIODevice::WriteOnly) || out.write(records::CodebookCsv(table)) < 0 ||
        !out.commit()) {
        throw records::RecordsError(codebook.toStdString() +
                                    ": cannot be written: " + out.errorString().toStdString());
    }
    return file;
}

// Returns null in a build without this view and while there is no model. A window already open is
// closed and replaced, so it shows the sittings as they are now.
PeopleWindow* RecordsWindow::OpenPeople() {
#if !LUCEN_HAVE_PEOPLE_VIEW
    return nullptr;
#else
    if (!m_model) {
        return nullptr;
    }
    if (m_people) {
        m_people->close();
    }
    m_people =
        new PeopleWindow(records::SittingsForPeople(*m_model, *m_database), m_contentPath, this);
    // The window gets a plain pointer and does not own the database. Lock closes the window before
    // it locks the database.
    m_people->SetDatabase(m_database.get());
    connect(m_people, &PeopleWindow::SittingsChanged, this, [this] { Reload(); });
    connect(m_people, &PeopleWindow::AlertsRequested, this,
            [this](const QStringList& ids, const QString& who) {
                RunGuarded([this, ids, who] { OpenWorklist(ids, who); });
            });
    m_people->show();
    return m_people;
#endif
}

// Needs unlocked records and otherwise returns null. As with the people window, one that is
// already open is replaced.
PlanWindow* RecordsWindow::OpenPlans() {
    if (!m_database || !m_database->Unlocked()) {
        return nullptr;
    }
    if (m_plans) {
        m_plans->close();
    }
    // An unfiltered list has every sitting open already: the plan counts from it.
    m_plans = new PlanWindow(*m_database, m_contentPath, this,
                             [this]() -> std::optional<std::vector<records::Sitting>> {
                                 // Checked at each call, as the model and the database can go away
                                 // after the plan window was made.
                                 if (!m_model || !m_database) {
                                     return std::nullopt;
                                 }
                                 const records::SittingFilter& f = m_model->Filter();
                                 // One condition that is set is enough to leave sittings out, and
                                 // a count from such a list could come out too low. So the list is
                                 // handed over only when none is set, and nullopt says that it
                                 // cannot be used.
                                 if (!f.respondentContains.isEmpty() || f.scaleId ||
                                     f.fromUtc.isValid() || f.toUtc.isValid() || f.onlyAlerts) {
                                     return std::nullopt;
                                 }
                                 return records::SittingsForPeople(*m_model, *m_database);
                             });
    m_plans->show();
    return m_plans;
}

}  // namespace lucen::app
