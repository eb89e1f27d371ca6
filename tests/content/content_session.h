#pragma once

#include "test_flow_fixture.h"

#include <lucen/content/administration.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

namespace lucen::testing {

// The four datasets as the main window opens them over a fixture's file, and the administration
// over them with the fixture's content key unwrapped. Each test file adds its own way of
// answering on top.
struct ContentSession {
    explicit ContentSession(const FlowFixture& fixture)
        : database(fixture.DatabasePath()),
          catalogue(QStringLiteral("catalogue"), database, store::schema::kCatalogueTable,
                    store::RowSelection::CatalogueOnly),
          items(QStringLiteral("items"), database, store::schema::kCatalogueTable,
                store::RowSelection::All),
          results(QStringLiteral("results"), database, store::schema::kResultTable,
                  store::RowSelection::All),
          administration(database, catalogue, items, results) {
        database.Open();
        catalogue.Open();
        items.Open();
        results.Open();
        administration.UnwrapContentKey(fixture.SettingsPath());
    }

    store::Database database;
    store::Dataset catalogue;
    store::Dataset items;
    store::Dataset results;
    content::Administration administration;
};

}  // namespace lucen::testing
