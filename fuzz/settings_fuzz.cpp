#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <QDateTime>
#include <QFile>

#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>

#include "fuzz_support.h"

using namespace lucen::content;
using lucen::fuzz::Check;

namespace {

// The only messages unwrapping may give: they name a setting and never quote its value.
bool IsUnwrapMessage(const std::string& message) {
    static const std::set<std::string> kMessages = {
        "The setting WrapPassphrase is missing",
        "The setting WrappedContentKey is missing",
        "The setting WrapPassphrase holds a character that GBK cannot hold",
        "The setting WrappedContentKey holds a character that GBK cannot hold",
    };
    return kMessages.count(message) == 1;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lucen::fuzz::StartQt();
    return 0;
}

// The input is a whole lucen.ini. Whatever it holds, loading and unwrapping end in a key or in
// one of the errors that name the file or the setting; and a content key wrapped under the pass
// phrase the file gives unwraps to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The settings reader keeps a file it has read until its size or time changes, so every
    // input gets a time of its own.
    static qint64 counter = 0;
    const QString path = lucen::fuzz::ScratchDir() + QStringLiteral("/lucen.ini");
    {
        QFile file(path);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
              static_cast<qint64>(size));
        Check(file.setFileTime(QDateTime::fromSecsSinceEpoch(++counter, Qt::UTC),
                               QFileDevice::FileModificationTime));
    }
    ContentSettings settings;
    try {
        settings = ContentSettings::Load(path);
    } catch (const ContentError& e) {
        const std::string message = e.what();
        // A file the settings reader calls malformed is unreadable as a whole.
        Check(message == "The settings file " + path.toStdString() + " cannot be read" ||
              message == "The settings file " + path.toStdString() +
                             " is UTF-16 text; save it as UTF-8 text" ||
              StartsWith(message, "The setting WrapPassphrase is missing from [content] in ") ||
              StartsWith(message, "The setting WrappedContentKey is missing from [content] in "));
        return 0;
    }
    Check(!settings.wrapPassphrase.isEmpty() && !settings.wrappedContentKey.isEmpty());

    ContentReader reader;
    try {
        reader.UnwrapContentKey(settings);
    } catch (const ContentError& e) {
        Check(IsUnwrapMessage(e.what()));
        Check(reader.ContentKey().IsEmpty());
        return 0;
    }
    // Any key deciphers any field, to garbage when it is the wrong one.
    reader.Decipher("bm90IGEgZmllbGQ=");

    std::string passphrase;
    try {
        passphrase = LineList(ToGbk(settings.wrapPassphrase)).PassphraseBytes();
    } catch (const ContentError&) {
        Check(false);  // unwrapping took this pass phrase, so GBK holds it
    }
    const std::string key = "content key, line one\r\nline two\r\n";
    ContentSettings wrapped;
    wrapped.wrapPassphrase = settings.wrapPassphrase;
    wrapped.wrappedContentKey = QString::fromLatin1(WrapContentKey(key, passphrase));
    reader.UnwrapContentKey(wrapped);
    Check(reader.ContentKey().PassphraseBytes() == key);
    return 0;
}
