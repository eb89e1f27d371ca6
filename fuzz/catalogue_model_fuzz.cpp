#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QAbstractItemModelTester>
#include <QVariant>

#include <fuzzer/FuzzedDataProvider.h>

#include <lucen/app/catalogue_model.h>
#include <lucen/app/message_boxes.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include "fuzz_support.h"

using namespace lucen;
using lucen::fuzz::Check;
namespace schema = store::schema;

namespace {

// The catalogue's table, its rows replaced for every input, and the catalogue dataset the
// main window opens over it. The model shows its errors through the recorded boxes.
struct Fixture {
    QString path = lucen::fuzz::ScratchDir() + QStringLiteral("/catalogue.db");
    store::Database database{path};
    store::Dataset catalogue{QStringLiteral("catalogue"), database, schema::kCatalogueTable,
                             store::RowSelection::CatalogueOnly};
    app::RecordingMessageBoxes boxes;
    int shape = -1;

    Fixture() {
        lucen::fuzz::MakeDatabase(path);
        database.Open();
    }

    // Shape 0 is the tool's own table; shape 1 lets ids repeat or be Null, as a foreign file may.
    void Reshape(int wanted) {
        if (wanted == shape) {
            return;
        }
        QSqlDatabase db = database.Connection();
        lucen::fuzz::Exec(
            db, {QStringLiteral("DROP TABLE IF EXISTS 量表"),
                 wanted == 0 ? schema::CreateStatements().front()
                             : QStringLiteral("CREATE TABLE 量表 (id INTEGER, Parent INTEGER, "
                                              "Name TEXT, 目录 INTEGER)")});
        shape = wanted;
    }
};

Fixture& TheFixture() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

struct Row {
    QVariant id;
    QVariant parent;
    QString name;
};

// An id as the store reads one: a whole number, or none.
std::optional<qlonglong> ToId(const QVariant& value) {
    return lucen::store::WholeOf(value);
}

QVariant Value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return QVariant();
        case 1:
            return QString::fromStdString(in.ConsumeRandomLengthString(8));
        case 2:
            return in.ConsumeIntegral<qlonglong>();
        default:
            return in.ConsumeIntegralInRange<int>(0, 48);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lucen::fuzz::StartQt();
    TheFixture();
    return 0;
}

// The input is the catalogue's rows: id, Parent, Name, and whether 目录 holds it. Whatever they
// are, the tree is a consistent item model; each node is one catalogue row; every row that is a
// root by its Parent is at the top; and a row below a root within a hundred levels is shown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Fixture& f = TheFixture();
    f.catalogue.Close();
    f.Reshape(in.ConsumeBool() ? 1 : 0);

    std::vector<Row> rows;  // the catalogue rows the table came to hold, in id order
    {
        QSqlDatabase db = f.database.Connection();
        lucen::fuzz::Exec(db, {QStringLiteral("DELETE FROM 量表")});
        Check(db.transaction());
        QSqlQuery insert(db);
        Check(insert.prepare(
            QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录) VALUES (?, ?, ?, ?)")));
        while (in.remaining_bytes() > 0) {
            insert.addBindValue(f.shape == 0 ? QVariant(in.ConsumeIntegralInRange<int>(0, 48))
                                             : Value(in));
            insert.addBindValue(Value(in));
            insert.addBindValue(QString::fromStdString(in.ConsumeRandomLengthString(16)));
            insert.addBindValue(in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 0 : 1);
            insert.exec();  // a repeated primary key is refused: that row is not there
        }
        Check(db.commit());
    }
    f.catalogue.Open();
    {
        const std::vector<QVariant> ids = f.catalogue.ColumnValues(schema::kId);
        const std::vector<QVariant> parents = f.catalogue.ColumnValues(schema::kParent);
        const std::vector<QVariant> names = f.catalogue.ColumnValues(schema::kName);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            rows.push_back({ids[i], parents[i], names[i].toString()});
        }
    }

    f.boxes.Clear();
    app::CatalogueModel model(f.catalogue);
    const QAbstractItemModelTester tester(&model,
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Which row each id names: the first with it.
    std::map<qlonglong, std::size_t> first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const std::optional<qlonglong> id = ToId(rows[i].id)) {
            first.emplace(*id, i);
        }
    }
    auto isRoot = [&](const Row& row) {
        const std::optional<qlonglong> parent = ToId(row.parent);
        return !parent || *parent == *ToId(row.id) || first.count(*parent) == 0;
    };

    // Walk every node once, checking each index against its parent and its row.
    std::multiset<std::pair<qlonglong, QString>> unshown;
    for (const Row& row : rows) {
        if (ToId(row.id)) {
            unshown.emplace(*ToId(row.id), row.name);
        }
    }
    std::size_t shown = 0;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex child = model.index(r, 0, parent);
            Check(child.isValid() && model.parent(child) == parent);
            const std::optional<qlonglong> id = model.IdAt(child);
            Check(id.has_value());
            const auto it = unshown.find({*id, model.data(child).toString()});
            Check(it != unshown.end());  // one node per row, never a row twice
            unshown.erase(it);
            Check(++shown <= rows.size());
            pending.push_back(child);
        }
    }

    std::size_t roots = 0;
    for (const Row& row : rows) {
        roots += ToId(row.id) && isRoot(row) ? 1 : 0;
    }
    Check(static_cast<std::size_t>(model.rowCount()) == roots);

    std::size_t inSubtrees = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const std::vector<qlonglong> ids = model.SubtreeIds(model.index(r, 0));
        Check(!ids.empty() && ids.back() == model.IdAt(model.index(r, 0)));
        inSubtrees += ids.size();
    }
    Check(inSubtrees == shown);

    // A first row of its id whose parents lead to a root within a hundred steps is shown, and
    // IndexOfId finds it.
    for (const auto& [id, index] : first) {
        std::size_t at = index;
        int steps = 0;
        while (!isRoot(rows[at]) && steps < 100) {
            at = first.at(*ToId(rows[at].parent));
            ++steps;
        }
        if (isRoot(rows[at])) {
            const QModelIndex found = model.IndexOfId(id);
            Check(found.isValid() && model.IdAt(found) == id &&
                  model.data(found).toString() == rows[index].name);
        }
    }
    return 0;
}
