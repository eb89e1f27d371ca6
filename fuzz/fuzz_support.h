#pragma once

#include <lucen/store/schema.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>

// What the fuzz targets that go through Qt share.
namespace lucen::fuzz {

// A property that must hold for every input; libFuzzer reports the input when it does not.
inline void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The one application object SQL drivers and settings need. Never destroyed: libFuzzer ends
// the process with exit(), and objects built on Qt must not outlive it.
inline void StartQt() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// A folder of this process's own for the files inputs are written to, removed at exit; in
// memory where the system offers it, as every input costs writes and syncs.
inline QString ScratchDir() {
    static const QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                       ? QStringLiteral("/dev/shm/lucen-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/lucen-fuzz-XXXXXX"));
    Check(dir.isValid());
    return dir.path();
}

// Statements on a connection of the target's own; a failure is a fault of the target.
inline void Exec(QSqlDatabase& db, const QStringList& statements) {
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
    }
}

// A new database file at path with the program's tables, then these statements; closed again.
inline void MakeDatabase(const QString& path, const QStringList& statements = {}) {
    const QString name = QStringLiteral("setup");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        Check(db.open());
        store::schema::CreateTables(db);
        Exec(db, statements);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace lucen::fuzz
