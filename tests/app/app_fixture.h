#pragma once

#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include <lucen/app/error_display.h>

// The tests run under the program's own application object and title, so the error display
// behaves as it does in the program.
#define LUCEN_APP_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv) {                                   \
        lucen::app::Application application(argc, argv);                \
        lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); \
        TestClass test;                                                 \
        return QTest::qExec(&test, argc, argv);                         \
    }

namespace lucen::app::testing {

// One row of 量表.
struct Row {
    qlonglong id;
    QVariant parent;  // a null QVariant for Null
    QString name;
    bool isCatalogue = true;
    QString remarks = {};
    QString instructions = {};
};

// A date.db with the program's tables in a temporary folder, filled through its own connection.
class FixtureDatabase {
public:
    FixtureDatabase();
    ~FixtureDatabase();
    FixtureDatabase(const FixtureDatabase&) = delete;
    FixtureDatabase& operator=(const FixtureDatabase&) = delete;

    QString Path() const;
    QString Folder() const { return m_dir.path(); }

    void Add(const Row& row);
    void Exec(const QString& sql, const QVariantList& values = {});
    // The first column of the first row of the query, or an invalid QVariant for no row.
    QVariant Scalar(const QString& sql, const QVariantList& values = {});
    // Ids in the order the rows left 量表, recorded by a trigger.
    QList<qlonglong> DeletedIds();

    // Writes lucen.ini beside the database.
    void WriteSettings(const QString& text);

private:
    QSqlQuery Run(const QString& sql, const QVariantList& values);

    QTemporaryDir m_dir;
    QString m_connection;
};

}  // namespace lucen::app::testing
