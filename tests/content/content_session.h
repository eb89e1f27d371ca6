#pragma once

// The four datasets as the main window opens them over a fixture's date.db, and the
// administration over them; each test file adds its own way of answering on top.
#include "test_flow_fixture.h"

#include <lucen/content/administration.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QStringList>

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

    store::Database database;
    store::Dataset catalogue;
    store::Dataset items;
    store::Dataset results;
    Administration administration;
};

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
