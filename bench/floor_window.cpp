// The floor the program's start-up is measured against (startup.sh), in one process as the
// program is: every row of the three tables of date.db in the current directory read through
// SQLite's own interface (each value fetched, nothing kept), then a bare main window in the
// program's fonts (the design font at the sizes the window uses, bold for the title, with Chinese
// text, so the same font files are found and loaded), ending once it has painted itself.

#include <sqlite3.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>
#include <QVBoxLayout>
#include <cstdio>

#include "first_paint.h"

namespace {

QFont Design(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), font.family()});
    font.setPixelSize(pixelSize);
    return font;
}

// Reads every value of every row; returns the bytes seen, or -1 on an error.
long long ReadAll(sqlite3* db, const char* sql, QString* firstText) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        return -1;
    }
    long long bytes = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const int n = sqlite3_column_count(statement);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    bytes += sqlite3_column_int64(statement, i) != 0 ? 8 : 0;
                    break;
                case SQLITE_FLOAT:
                    bytes += sqlite3_column_double(statement, i) != 0.0 ? 8 : 0;
                    break;
                case SQLITE_TEXT: {
                    const unsigned char* text = sqlite3_column_text(statement, i);
                    const int size = sqlite3_column_bytes(statement, i);
                    bytes += size > 0 ? size + (text[0] & 1) : 0;
                    if (firstText != nullptr && firstText->isEmpty() && size > 0) {
                        *firstText = QString::fromUtf8(reinterpret_cast<const char*>(text), size);
                    }
                    break;
                }
                case SQLITE_BLOB:
                    (void)sqlite3_column_blob(statement, i);
                    bytes += sqlite3_column_bytes(statement, i);
                    break;
                default:
                    break;
            }
        }
    }
    sqlite3_finalize(statement);
    return step == SQLITE_DONE ? bytes : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2("date.db", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "floor: cannot open date.db: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    QString name;
    long long bytes = 0;
    for (const char* sql :
         {"SELECT * FROM \"量表\"", "SELECT * FROM \"结果\"", "SELECT * FROM \"说明\""}) {
        const long long read = ReadAll(db, sql, name.isEmpty() ? &name : nullptr);
        if (read < 0) {
            std::fprintf(stderr, "floor: %s: %s\n", sql, sqlite3_errmsg(db));
            sqlite3_close(db);
            return 1;
        }
        bytes += read;
    }
    sqlite3_close(db);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("鹭岑心理测试量表程序"));
    window.setFont(Design(11));
    window.resize(696, 480);
    window.setWindowState(Qt::WindowMaximized);
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    // The tree's and status bar's size, the bold title's and the instructions' size, in Chinese.
    auto* title = new QLabel(QStringLiteral("鹭岑心理测试量表程序 Lucen"), central);
    QFont titleFont = Design(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* small = new QLabel(QStringLiteral("心理测试量表 %1 (%2)").arg(name).arg(bytes), central);
    auto* large = new QLabel(QStringLiteral("填写说明：请选择最符合您情况的一项"), central);
    large->setFont(Design(16));
    layout->addWidget(title);
    layout->addWidget(small);
    layout->addWidget(large);
    window.setCentralWidget(central);
    QuitAfterFirstPaint quit(window);
    window.show();
    return application.exec();
}
