/*
 * Builds the main window: menus and tool bar, the catalogue tree on the left, and on the right the
 * title, instructions, question area and button strip. It owns the database and the datasets over
 * it and lends them to other code through accessors. Construction has a fixed order: actions and
 * layout first, because the records feature is given widgets from both, then the data is opened,
 * then the remarks view goes into the question area. Closing the window and destroying it both
 * close the datasets.
 */
#include <lucen/app/main_window.h>

#include <lucen/app/about_window.h>
#include <lucen/app/bound_views.h>
#include <lucen/app/catalogue_tree.h>
#include <lucen/app/error_display.h>
#include <lucen/app/fonts.h>
#include <lucen/app/placed_content.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/text_zoom.h>
#include <lucen/app/user_guide.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lucen::app {

namespace schema = store::schema;

namespace {

QFrame* Pane(const QString& name, QWidget* parent, QFrame::Shape shape = QFrame::NoFrame) {
    auto* pane = new QFrame(parent);
    pane->setObjectName(name);
    pane->setFrameShape(shape);
    if (shape != QFrame::NoFrame) {
        pane->setFrameShadow(QFrame::Sunken);
    }
    return pane;
}

// Giving the layout its owner installs it there at once, so callers only add widgets. Call it once
// per widget: Qt refuses a second layout on the same one.
QVBoxLayout* Column(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A scroll box: its content fills it, and scrolls when it needs more room than the box has.
QScrollArea* ScrollBox(const QString& name, QWidget* parent) {
    auto* box = new QScrollArea(parent);
    box->setObjectName(name);
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(true);
    return box;
}

}  // namespace

// The settings file is looked for beside the database: data/tests.db gives lucen.ini in the data
// directory, made absolute from the current one.
MainWindow::MainWindow(const QString& databasePath, QWidget* parent)
    : MainWindow(databasePath,
                 QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("lucen.ini")),
                 parent) {}

// Members are initialised in the order the class declares them, whatever the order of this list.
// m_settingsPath has to precede m_links, which reads it through SettingsPath(), and m_database has
// to precede the datasets, which are built on it.
MainWindow::MainWindow(const QString& databasePath, const QString& settingsPath, QWidget* parent)
    : QMainWindow(parent),
      m_databasePath(databasePath),
      m_settingsPath(settingsPath),
      m_links(LoadLinks(SettingsPath())),
      m_database(std::make_unique<store::Database>(databasePath)),
      m_catalogue(std::make_unique<store::Dataset>(QStringLiteral("catalogue"), *m_database,
                                                   schema::kCatalogueTable,
                                                   store::RowSelection::CatalogueOnly)),
      m_items(std::make_unique<store::Dataset>(QStringLiteral("items"), *m_database,
                                               schema::kCatalogueTable, store::RowSelection::All)),
      m_notes(std::make_unique<store::Dataset>(QStringLiteral("notes"), *m_database,
                                               schema::kNotesTable, store::RowSelection::All)),
      m_results(std::make_unique<store::Dataset>(QStringLiteral("results"), *m_database,
                                                 schema::kResultTable, store::RowSelection::All)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QCoreApplication::translate(kTitleContext, kWindowCaptionText));
    setWindowIcon(QIcon(QStringLiteral(":/icons/lucen.xpm")));
    SetDesignFont(this, DesignFont(11));
    // Position and size are those the window returns to when the user leaves the maximized state.
    move(192, 107);
    resize(696, 480);
    setWindowState(Qt::WindowMaximized);

    BuildActions();
    BuildLayout();
    // Takes the operation menu and the question area as pointers, so BuildActions and BuildLayout
    // must have run.
    m_records = new RecordsFeature({this, m_operationMenu, statusBar(), m_questionArea,
                                    m_items.get(), m_databasePath, SettingsPath()});
    OpenData();
    FormCreate();

    m_about = new AboutWindow(m_links, this);
}

MainWindow::~MainWindow() {
    CloseData();
}

void MainWindow::FormCreate() {
    ShowRemarks();
}

// Each action is created once and shared by menu and tool bar, so enabling or wiring it acts on
// both places.
void MainWindow::BuildActions() {
    m_startAction = new QAction(QIcon(QStringLiteral(":/icons/start.xpm")), tr("开始测试"), this);
    m_startAction->setObjectName(QStringLiteral("startAction"));
    // The test flow enables and wires it.
    m_startAction->setEnabled(false);

    m_webSiteAction = new QAction(QIcon(QStringLiteral(":/icons/website.xpm")), tr("网站"), this);
    m_webSiteAction->setObjectName(QStringLiteral("webSiteAction"));
    connect(m_webSiteAction, &QAction::triggered, this, Guarded([this] { OpenWebSite(); }));

    m_updateAction = new QAction(QIcon(QStringLiteral(":/icons/update.xpm")), tr("查看更新"), this);
    m_updateAction->setObjectName(QStringLiteral("updateAction"));
    connect(m_updateAction, &QAction::triggered, this, Guarded([this] { OpenUpdatePage(); }));

    m_guideAction = new QAction(tr("使用说明"), this);
    m_guideAction->setObjectName(QStringLiteral("guideAction"));
    m_guideAction->setShortcut(QKeySequence::HelpContents);
    connect(m_guideAction, &QAction::triggered, this, Guarded([this] { ShowUserGuide(this); }));

    m_aboutAction = new QAction(tr("关于鹭岑心理测试程序1.0"), this);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(m_aboutAction, &QAction::triggered, this, Guarded([this] { ShowAbout(); }));

    // The menu items carry no images; only the tool buttons show them.
    for (QAction* action : {m_startAction, m_webSiteAction, m_updateAction}) {
        action->setIconVisibleInMenu(false);
    }

    QMenu* operation = menuBar()->addMenu(tr("操作"));
    operation->setObjectName(QStringLiteral("operationMenu"));
    operation->addAction(m_startAction);

    QMenu* help = menuBar()->addMenu(tr("帮助"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(m_guideAction);
    help->addAction(m_webSiteAction);
    help->addAction(m_updateAction);
    help->addSeparator()->setObjectName(QStringLiteral("helpSeparator"));
    help->addAction(m_aboutAction);

    QToolBar* tools = addToolBar(QStringLiteral("toolBar"));
    tools->setObjectName(QStringLiteral("toolBar"));
    tools->setMovable(false);
    tools->setFloatable(false);
    tools->setIconSize(QSize(16, 16));
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const std::pair<QAction*, const char*> buttons[] = {{m_startAction, "startToolButton"},
                                                        {m_webSiteAction, "webSiteToolButton"},
                                                        {m_updateAction, "updateToolButton"}};
    for (const auto& [action, name] : buttons) {
        tools->addAction(action);
        // The tool bar makes the button when the action is added, so it can only be fetched, named
        // and sized after that.
        QWidget* button = tools->widgetForAction(action);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(25, 23);
    }
    // The buttons and the style's margins make 31; the bar is 33 high, and its layout sets the
    // bar's minimum from its content, so the two pixels are asked for as margins.
    const int spare = 33 - tools->sizeHint().height();
    tools->setContentsMargins(0, spare / 2, 0, spare - spare / 2);
    tools->setFixedHeight(33);

    statusBar()->setObjectName(QStringLiteral("statusBar"));
    // Bars and strips that hold text grow with the desktop's text size.
    OnDesktopTextScale(this, [this] { statusBar()->setFixedHeight(DesignPixels(20)); });
    m_operationMenu = operation;
}

// Works from the outside in: splitter, tree pane and work pane, then the parts of the work pane.
// Widgets appear from top to bottom in the order they are added to a column, so moving an
// addWidget call moves the part on screen.
void MainWindow::BuildLayout() {
    QFrame* client = Pane(QStringLiteral("clientPane"), this);
    auto* clientLayout = new QHBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(client);

    auto* splitter = new QSplitter(Qt::Horizontal, client);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(false);
    clientLayout->addWidget(splitter);

    QFrame* treePane = Pane(QStringLiteral("treePane"), splitter);
    // The name is qualified because inside this class CatalogueTree is the accessor function,
    // which hides the type.
    m_tree = new lucen::app::CatalogueTree(*m_catalogue, treePane);
    m_tree->setObjectName(QStringLiteral("catalogueTree"));
    Column(treePane)->addWidget(m_tree);

    QFrame* workPane = Pane(QStringLiteral("workPane"), splitter, QFrame::StyledPanel);
    splitter->addWidget(treePane);
    splitter->addWidget(workPane);
    // Stretch 0 against 1 lets the work pane take up a change of window width while the tree keeps
    // its own. The sizes that follow are only the starting shares.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({185, 1000});
    QVBoxLayout* workLayout = Column(workPane);

    QFrame* contentPane = Pane(QStringLiteral("contentPane"), workPane);
    // Ctrl + and Ctrl − scale the title, the instructions, the question and its options.
    m_zoom = new TextZoom(this, contentPane);
    QVBoxLayout* contentLayout = Column(contentPane);
    workLayout->addWidget(contentPane, 1);

    // The strip scrolls sideways when it is narrower than its buttons, so "退出测试" at its
    // place can always be reached.
    QScrollArea* buttonStrip = ScrollBox(QStringLiteral("buttonStrip"), workPane);
    buttonStrip->setFrameShape(QFrame::Panel);
    buttonStrip->setFrameShadow(QFrame::Raised);
    OnDesktopTextScale(buttonStrip,
                       [buttonStrip] { buttonStrip->setFixedHeight(DesignPixels(65)); });
    auto* buttons = new PlacedContent(buttonStrip);
    buttons->setObjectName(QStringLiteral("buttonStripContent"));
    buttonStrip->setWidget(buttons);
    workLayout->addWidget(buttonStrip);

    m_mainButton = new QPushButton(tr("开始测试"), buttons);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    // DesignPixels is called inside the callback so that each run works out fresh numbers. The
    // button is in no layout, so nothing else would move or resize it.
    OnDesktopTextScale(m_mainButton, [button = m_mainButton] {
        button->setGeometry(DesignPixels(24), DesignPixels(16), DesignPixels(75), DesignPixels(25));
    });

    // Its right edge lies at 708 + 75 = 783 design pixels, which a narrow work pane cannot show
    // without scrolling. It starts hidden, and other code can show it through QuitButton().
    m_quitButton = new QPushButton(tr("退出测试"), buttons);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    OnDesktopTextScale(m_quitButton, [button = m_quitButton] {
        button->setGeometry(DesignPixels(708), DesignPixels(16), DesignPixels(75),
                            DesignPixels(25));
    });
    m_quitButton->hide();

    QScrollArea* titleStrip = ScrollBox(QStringLiteral("titleStrip"), contentPane);
    OnDesktopTextScale(titleStrip, [titleStrip] { titleStrip->setFixedHeight(DesignPixels(41)); });
    auto* titleContent = new PlacedContent(titleStrip);
    titleContent->setObjectName(QStringLiteral("titleStripContent"));
    titleStrip->setWidget(titleContent);
    contentLayout->addWidget(titleStrip);

    m_titleLabel = new BoundLabel(m_catalogue.get(), schema::kName, titleContent);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = DesignFont(16);
    titleFont.setBold(true);
    SetDesignFont(m_titleLabel, titleFont);
    QPalette titlePalette = m_titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::red);
    m_titleLabel->setPalette(titlePalette);
    // No layout sizes the label, so it takes its size from its text here, after the font is set.
    m_titleLabel->adjustSize();
    // A long name moves left rather than running past the strip's edge.
    titleContent->PlaceShifting(m_titleLabel, QPoint(301, 9));

    QFrame* questionPane = Pane(QStringLiteral("questionPane"), contentPane);
    QVBoxLayout* questionLayout = Column(questionPane);
    contentLayout->addWidget(questionPane, 1);

    m_instructionsPanel = ScrollBox(QStringLiteral("instructionsPanel"), questionPane);
    // Height 0 keeps the instructions out of sight without hiding the widget. Calling show() on
    // the panel is therefore not enough to reveal them; it has to be given a height.
    m_instructionsPanel->setFixedHeight(0);
    questionLayout->addWidget(m_instructionsPanel);

    m_instructionsView = new BoundTextView(m_items.get(), schema::kInstructions);
    m_instructionsView->setObjectName(QStringLiteral("instructionsView"));
    SetDesignFont(m_instructionsView, DesignFont(16));
    m_instructionsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette infoPalette = m_instructionsView->palette();
    // Background and text both come from the tooltip colours. Taking only one of the pair could
    // leave poor contrast under some desktop themes.
    infoPalette.setColor(QPalette::Base, infoPalette.color(QPalette::ToolTipBase));
    infoPalette.setColor(QPalette::Text, infoPalette.color(QPalette::ToolTipText));
    m_instructionsView->setPalette(infoPalette);
    m_instructionsPanel->setWidget(m_instructionsView);

    // Panels fill the area; one that needs more room than the area has scrolls inside it,
    // and the window keeps its size.
    m_questionScroll = ScrollBox(QStringLiteral("questionArea"), questionPane);
    m_questionArea = new QWidget(m_questionScroll);
    m_questionArea->setObjectName(QStringLiteral("questionAreaContent"));
    // ShowRemarks adds its view through layout(), which would be null without this call.
    Column(m_questionArea);
    m_questionScroll->setWidget(m_questionArea);
    questionLayout->addWidget(m_questionScroll, 1);
}

void MainWindow::OpenData() {
    // Each component reports its own failure and loading goes on.
    RunGuarded([this] { m_database->Open(); });
    for (store::Dataset* dataset :
         {m_catalogue.get(), m_items.get(), m_notes.get(), m_results.get()}) {
        RunGuarded([dataset] { dataset->Open(); });
    }
}

void MainWindow::CloseData() {
    // A pending edit is posted, not dropped; if that fails the user is told and the edit goes.
    for (store::Dataset* dataset :
         {m_catalogue.get(), m_items.get(), m_notes.get(), m_results.get()}) {
        // Both closeEvent and the destructor come here, so a dataset that is not active is passed
        // over. This also covers one that failed to open.
        if (!dataset->Active()) {
            continue;
        }
        try {
            dataset->Close();
        } catch (const std::exception& e) {
            ShowError(e);
            // Cancel drops the edit first; Close would otherwise try to post it again. The guard
            // keeps a second failure from ending the loop, so the remaining datasets still get
            // their turn.
            RunGuarded([dataset] {
                dataset->Cancel();
                dataset->Close();
            });
        }
    }
}

// The data is closed before the base class handles the event, while the window still stands behind
// a possible error message. A failed post costs the edit but does not keep the window open.
void MainWindow::closeEvent(QCloseEvent* event) {
    CloseData();
    QMainWindow::closeEvent(event);
}

// A null menu means that a right click on the tool bar offers nothing, so the user cannot hide the
// bar by Qt's standard context menu.
QMenu* MainWindow::createPopupMenu() {
    return nullptr;
}

// The accessors lend what the window keeps: callers must not delete these objects or use them
// after the window is gone. A dataset is handed out even if opening it failed.
store::Database& MainWindow::TestDatabase() {
    return *m_database;
}
store::Dataset& MainWindow::Catalogue() {
    return *m_catalogue;
}
store::Dataset& MainWindow::Items() {
    return *m_items;
}
store::Dataset& MainWindow::Notes() {
    return *m_notes;
}
store::Dataset& MainWindow::Results() {
    return *m_results;
}
// This is the inner content widget, the one that controls are added to and cleared from; the
// scroll box around it comes from QuestionScrollArea().
QWidget* MainWindow::QuestionArea() {
    return m_questionArea;
}
QScrollArea* MainWindow::QuestionScrollArea() {
    return m_questionScroll;
}
QWidget* MainWindow::InstructionsPanel() {
    return m_instructionsPanel;
}
QPushButton* MainWindow::MainButton() {
    return m_mainButton;
}
QPushButton* MainWindow::QuitButton() {
    return m_quitButton;
}
QAction* MainWindow::StartAction() {
    return m_startAction;
}
QTreeView* MainWindow::CatalogueTree() {
    return m_tree;
}
AboutWindow* MainWindow::About() {
    return m_about;
}

QString MainWindow::SettingsPath() const {
    return m_settingsPath;
}

// Can be called again with another server: the status bar labels are made on the first call only,
// and later calls just replace the server text.
void MainWindow::EnterSeatMode(const QString& serverLabel) {
    m_seat = true;
    m_tree->SetContentReadOnly(kSeatContentReadOnly);
    if (m_serverLabel == nullptr) {
        m_serverLabel = new QLabel(statusBar());
        m_serverLabel->setObjectName(QStringLiteral("serverLabel"));
        statusBar()->addPermanentWidget(m_serverLabel);
        m_deliveryLabel = new QLabel(statusBar());
        m_deliveryLabel->setObjectName(QStringLiteral("deliveryLabel"));
        m_deliveryLabel->setStyleSheet(QStringLiteral("color: #a00000"));
        m_deliveryLabel->hide();
        statusBar()->addPermanentWidget(m_deliveryLabel);
    }
    m_serverLabel->setText(tr("服务器：") + serverLabel);
}

// The label exists only once EnterSeatMode has run; before that the notice is dropped. An empty
// text hides the label again. The tooltip repeats the text in case the status bar is too narrow
// for it.
void MainWindow::ShowDeliveryNotice(const QString& text) {
    if (m_deliveryLabel == nullptr) {
        return;
    }
    m_deliveryLabel->setText(text);
    m_deliveryLabel->setToolTip(text);
    m_deliveryLabel->setVisible(!text.isEmpty());
}

// Each call appends a new view and does not remove what is already there, so clear the area first
// if the remarks are to stand alone.
void MainWindow::ShowRemarks() {
    auto* view = new BoundTextView(m_catalogue.get(), schema::kRemarks, m_questionArea);
    view->setObjectName(QStringLiteral("remarksView"));
    QFont font = view->font();
    font.setPointSize(14);
    SetDesignFont(view, font);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_questionArea->layout()->addWidget(view);
    m_remarksView = view;
}

// Only direct children are looked up, since each takes its own children with it, and the search
// starts afresh after every deletion. The area's layout is not a widget, so it stays and can be
// filled again.
void MainWindow::ClearQuestionArea() {
    // One at a time: destroying a control may take others with it.
    while (auto* control =
               m_questionArea->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete control;
    }
}

// Goes through the button, so the handlers of its clicked signal run as for a mouse click, and a
// disabled button does nothing.
void MainWindow::ClickMainButton() {
    m_mainButton->click();
}

void MainWindow::OpenWebSite() {
    OpenAddress(m_links.webSite);
}

void MainWindow::OpenUpdatePage() {
    OpenAddress(m_links.updatePage);
}

// The one window made in the constructor is reused. If it is already open behind others, show()
// changes nothing, so it is also raised and activated.
void MainWindow::ShowAbout() {
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

}  // namespace lucen::app
