#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include <lucen/app/links.h>

class QAction;
class QFrame;
class QPushButton;
class QScrollArea;
class QTreeView;

class QLabel;

namespace lucen::store {
class Database;
class Dataset;
}  // namespace lucen::store

namespace lucen::app {

class AboutWindow;
class BoundLabel;
class BoundTextView;
class CatalogueTree;
class RecordsFeature;
class TextZoom;

// The main window. Loading it opens the database and the four datasets; each one that fails
// shows its own error and loading goes on, so the window always opens.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // databasePath: the date.db to open; lucen.ini is read from the same folder.
    explicit MainWindow(const QString& databasePath, QWidget* parent = nullptr);
    // A seat's window: the content is a private copy of what the server publishes, and lucen.ini
    // (the content keys, the links) is read from settingsPath.
    MainWindow(const QString& databasePath, const QString& settingsPath, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The connection the datasets share.
    store::Database& TestDatabase();
    store::Dataset& Catalogue();
    store::Dataset& Items();
    store::Dataset& Notes();
    store::Dataset& Results();

    // Where the test panels go: it has a QVBoxLayout, panels are added with layout()->addWidget().
    // It is the content of a scroll area, so a panel larger than the area scrolls.
    QWidget* QuestionArea();
    QScrollArea* QuestionScrollArea();
    // Height 0 while hidden, 120 while shown (setFixedHeight).
    QWidget* InstructionsPanel();
    QPushButton* MainButton();
    QPushButton* QuitButton();
    QAction* StartAction();
    QTreeView* CatalogueTree();
    AboutWindow* About();

    QString SettingsPath() const;
    QString DatabasePath() const { return m_databasePath; }
    // The respondent and the recorded sittings.
    RecordsFeature& Records() { return *m_records; }
    const Links& WebLinks() const { return m_links; }

    // Puts the remarks of the current catalogue entry into the question area.
    void ShowRemarks();
    // Destroys every control in the question area.
    void ClearQuestionArea();

    // Group testing: the status bar names the server, and the content cannot be changed here
    // (it is changed by publishing it again).
    void EnterSeatMode(const QString& serverLabel);
    bool IsSeat() const { return m_seat; }
    // The status bar's line about sittings on their way to the server; empty hides it.
    void ShowDeliveryNotice(const QString& text);

    // Whatever the main button currently does.
    void ClickMainButton();
    void OpenWebSite();
    void OpenUpdatePage();
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    void OpenData();
    // Runs once the window and its data are loaded.
    void FormCreate();
    void CloseData();
    void BuildActions();
    void BuildLayout();

    QString m_databasePath;
    QString m_settingsPath;
    bool m_seat = false;
    QLabel* m_serverLabel = nullptr;
    QLabel* m_deliveryLabel = nullptr;
    Links m_links;
    std::unique_ptr<store::Database> m_database;
    std::unique_ptr<store::Dataset> m_catalogue;
    std::unique_ptr<store::Dataset> m_items;
    std::unique_ptr<store::Dataset> m_notes;
    std::unique_ptr<store::Dataset> m_results;

    QMenu* m_operationMenu = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_webSiteAction = nullptr;
    QAction* m_updateAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_guideAction = nullptr;
    TextZoom* m_zoom = nullptr;
    lucen::app::CatalogueTree* m_tree = nullptr;
    BoundLabel* m_titleLabel = nullptr;
    QScrollArea* m_questionScroll = nullptr;
    QWidget* m_questionArea = nullptr;
    QScrollArea* m_instructionsPanel = nullptr;
    BoundTextView* m_instructionsView = nullptr;
    QPushButton* m_mainButton = nullptr;
    QPushButton* m_quitButton = nullptr;
    QPointer<BoundTextView> m_remarksView;
    AboutWindow* m_about = nullptr;
    RecordsFeature* m_records = nullptr;
};

}  // namespace lucen::app
