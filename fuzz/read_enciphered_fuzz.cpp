#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include "fuzz_support.h"

using namespace lucen;
using lucen::fuzz::Check;

namespace {

const std::string kContentKey = "the content key\r\n";
const std::string kWrapPassphrase = "wrap pass phrase";

// One item row, open for editing: the field an input is written to is read back from the
// edit buffer, as the question panel reads a row it has not stored yet.
struct Fixture {
    store::Database database;
    store::Dataset items;
    content::ContentReader reader;

    static QString MakeDatabase() {
        const QString path = lucen::fuzz::ScratchDir() + QStringLiteral("/date.db");
        lucen::fuzz::MakeDatabase(path, {QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录) "
                                                        "VALUES (1, NULL, 'item', 0)")});
        return path;
    }

    Fixture()
        : database(MakeDatabase()),
          items(QStringLiteral("items"), database, store::schema::kCatalogueTable,
                store::RowSelection::All) {
        items.Open();
        items.Edit();
        content::ContentSettings settings;
        settings.wrapPassphrase = QString::fromLatin1(kWrapPassphrase);
        settings.wrappedContentKey = QString::fromLatin1(content::WrapContentKey(
            kContentKey, content::LineList(kWrapPassphrase).PassphraseBytes()));
        reader.UnwrapContentKey(settings);
    }
};

Fixture& TheFixture() {
    static Fixture* fixture = new Fixture;  // never destroyed: it would store the edit at exit
    return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lucen::fuzz::StartQt();
    TheFixture();
    return 0;
}

// The first byte picks how the rest reaches the field: as UTF-8 or UTF-16 text, standing for
// whatever a damaged database holds, or as GBK bytes enciphered under the content key, which
// must read back exactly. Either way the deciphered bytes are then shown through GBK.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Fixture& f = TheFixture();
    store::Field field = f.items.FieldByName(store::schema::kName);
    const std::uint8_t mode = data[0] % 3;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string plain;
    if (mode == 0) {
        field.SetAsString(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        plain = f.reader.ReadEnciphered(field);
    } else if (mode == 1) {
        std::u16string units(bytes.size() / 2, u'\0');
        std::memcpy(units.data(), bytes.data(), units.size() * 2);
        field.SetAsString(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
        plain = f.reader.ReadEnciphered(field);
    } else {
        const std::string stored =
            content::Encipher(bytes, content::LineList(kContentKey).PassphraseBytes());
        field.SetAsString(QString::fromLatin1(stored));
        plain = f.reader.ReadEnciphered(field);
        Check(plain == bytes);
    }
    const QString shown = content::FromGbk(plain);
    // Every character comes from at least one byte.
    Check(static_cast<std::size_t>(shown.size()) <= plain.size());
    return 0;
}
