#pragma once

// The four datasets as the main window opens them over a fixture's date.db, and the
// administration over them: for the tests of the administration's rules, and of content
// that changes under a running test.
#include "test_flow_fixture.h"

#include <lucen/content/administration.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace lucen::content::test {

struct ContentSession {
    explicit ContentSession(const testing::FlowFixture& fixture)
        : database(fixture.DatabasePath()),
          catalogue(QStringLiteral("catalogue"), database, store::schema::kCatalogueTable,
                    store::RowSelection::CatalogueOnly),
          items(QStringLiteral("items"), database, store::schema::kCatalogueTable,
                store::RowSelection::All),
          results(QStringLiteral("results"), database, store::schema::kResultTable,
                  store::RowSelection::All),
          administration(database, catalogue, items, results) {
        Open();
        administration.UnwrapContentKey(fixture.SettingsPath());
    }

    void Open() {
        database.Open();
        catalogue.Open();
        items.Open();
        results.Open();
    }
    // What the window does to read the file now under the name: everything closed, nothing
    // pending posted, and opened again.
    void Reopen() {
        for (store::Dataset* dataset : {&catalogue, &items, &results}) {
            dataset->Cancel();
        }
        database.Close();
        Open();
    }

    // Starts the scale and stores these option values for its first questions.
    void StartAndAnswer(int scale, const std::vector<int>& values) {
        ASSERT_TRUE(catalogue.Locate(store::schema::kId, scale));
        ASSERT_TRUE(administration.Start());
        for (std::size_t i = 0; i < values.size(); ++i) {
            administration.CurrentQuestion();
            administration.QuestionShown();
            administration.StoreAnswer(QString::number(values[i]));
            ASSERT_TRUE(administration.Next());
        }
        administration.CurrentQuestion();
        administration.QuestionShown();
    }

    store::Database database;
    store::Dataset catalogue;
    store::Dataset items;
    store::Dataset results;
    Administration administration;
};

// One column of a 量表 row of the file under path, read with a connection of its own (the
// fixture's own connection stays on the file it opened).
inline QVariant ReadStored(const QString& path, int id, const QString& column) {
    const QString name = QUuid::createUuid().toString();
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE id = ?")
                          .arg(column, store::schema::kCatalogueTable));
            q.addBindValue(id);
            if (q.exec() && q.next()) {
                value = q.value(0);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Overwrites the file's bytes with another file's, in place: the same file (device and inode),
// other content.
inline bool OverwriteInPlace(const QString& path, const QString& with) {
    QFile source(with);
    QFile target(path);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::ReadWrite)) {
        return false;
    }
    const QByteArray bytes = source.readAll();
    return target.write(bytes) == bytes.size() && target.resize(bytes.size());
}

// Makes the optional factor table in the fixture's file.
inline void AddFactorTable(testing::FlowFixture& fixture) {
    fixture.Exec(store::schema::FactorTableStatement(), {});
}

// One row of the factor table: a factor's rule with its band for the category, enciphered.
inline void AddFactor(testing::FlowFixture& fixture, int scale, int ordinal, int category,
                      const FactorRule& rule, const QString& thresholds, const QStringList& texts) {
    fixture.Exec(QStringLiteral("INSERT INTO \"因子\" VALUES (?, ?, ?, ?, ?, ?)"),
                 {scale, ordinal, category, fixture.Enciphered(FromGbk(EncodeFactor(rule))),
                  fixture.Enciphered(thresholds),
                  fixture.Enciphered(texts.join(QStringLiteral("{9234856}")))});
}

}  // namespace lucen::content::test
