/*
 * Loads the two key settings from an INI file, unwraps the content key with them, and deciphers
 * stored texts through an outer and then an inner cipher layer. ContentReader must unwrap the key
 * before it can decipher; it keeps the key as a line list and sets up its layers anew for each
 * text. Decipherer takes the key from an unwrapped reader and stays keyed, which suits long runs
 * of texts. Temporary key strings are wiped on normal exits and on exceptions alike.
 */
#include "two_layers.h"

#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/wipe.h>
#include <lucen/store/dataset.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <initializer_list>
#include <vector>

namespace lucen::content {

namespace {

const QString kSection = QStringLiteral("content");
const QString kWrapPassphrase = QStringLiteral("WrapPassphrase");
const QString kWrappedContentKey = QStringLiteral("WrappedContentKey");

// Wipes the temporary copies of key material at every exit of a read.
class WipeStrings {
public:
    WipeStrings(std::initializer_list<std::string*> strings) : m_strings(strings) {}
    ~WipeStrings() {
        for (std::string* s : m_strings) {
            WipeString(*s);
        }
    }
    // A copy would wipe the same strings when it ended, perhaps while they were still in use.
    WipeStrings(const WipeStrings&) = delete;
    WipeStrings& operator=(const WipeStrings&) = delete;

private:
    std::vector<std::string*> m_strings;
};

// A setting's text in GBK. The message must not quote the offending character: it is part of
// a secret.
std::string SettingBytes(const QString& value, const QString& name) {
    try {
        return ToGbk(value);
    } catch (const ContentError&) {
        throw ContentError("The setting " + name.toStdString() +
                           " holds a character that GBK cannot hold");
    }
}

// Needed besides the check in Load, because a ContentSettings can also be filled in by a caller.
void RequireSetting(const QString& value, const QString& name) {
    if (value.isEmpty()) {
        throw ContentError("The setting " + name.toStdString() + " is missing");
    }
}

}  // namespace

// Returns only when both settings are present and not empty; every other outcome is a ContentError
// naming the file.
ContentSettings ContentSettings::Load(const QString& iniPath) {
    const std::string file = iniPath.toStdString();
    const QFileInfo info(iniPath);
    if (!info.exists()) {
        throw ContentError("The settings file " + file + " is missing");
    }
    if (!info.isFile() || !info.isReadable()) {
        throw ContentError("The settings file " + file + " cannot be read");
    }
    {
        // The settings reader takes UTF-16 for a file without sections; say what it is.
        QFile raw(iniPath);
        // If the file cannot be opened here, this check is skipped and the status test below
        // reports the problem.
        if (raw.open(QIODevice::ReadOnly)) {
            const QByteArray head = raw.read(4);
            const bool marked = head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff");
            // Without a byte order mark, the zero bytes give the encoding away. A file starting
            // with "[c" begins 5B 00 63 00 in little-endian UTF-16, which matches this test, and
            // 00 5B in big-endian, which matches the last one below.
            const bool unmarked = head.size() == 4 && head[0] != '\0' && head[1] == '\0' &&
                                  head[2] != '\0' && head[3] == '\0';
            if (marked || unmarked || (head.size() >= 2 && head[0] == '\0' && head[1] != '\0')) {
                throw ContentError("The settings file " + file +
                                   " is UTF-16 text; save it as UTF-8 text");
            }
        }
    }
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        throw ContentError("The settings file " + file + " cannot be read");
    }
    ini.beginGroup(kSection);
    auto read = [&](const QString& name) {
        const QVariant value = ini.value(name);
        // An unquoted value with commas comes back as a list; the commas belong to the value.
        QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                                : value.toString();
        // A setting that is present but empty is treated like a missing one.
        if (text.isEmpty()) {
            throw ContentError("The setting " + name.toStdString() + " is missing from [" +
                               kSection.toStdString() + "] in " + file);
        }
        return text;
    };
    ContentSettings settings;
    settings.wrapPassphrase = read(kWrapPassphrase);
    settings.wrappedContentKey = read(kWrappedContentKey);
    return settings;
}

struct ContentReader::Impl {
    detail::TwoLayers layers;
    LineList contentKey;  // the line list the content key is held in between tests
    bool unwrapped = false;
};

ContentReader::ContentReader() : m_impl(std::make_unique<Impl>()) {}

ContentReader::~ContentReader() = default;

// The old key is dropped first and the flag is set last, so after a failure at any step Decipher
// refuses to run instead of using the earlier key.
void ContentReader::UnwrapContentKey(const ContentSettings& settings) {
    m_impl->contentKey.Clear();
    m_impl->unwrapped = false;
    RequireSetting(settings.wrapPassphrase, kWrapPassphrase);
    RequireSetting(settings.wrappedContentKey, kWrappedContentKey);

    std::string passphraseText;
    std::string passphrase;
    std::string wrappedText;
    std::string wrapped;
    std::string outerPlain;
    std::string key;
    // Declared after the strings it points to, so it is destroyed before them and can still wipe
    // them, also when a step below throws.
    const WipeStrings wipeStrings{&passphraseText, &passphrase, &wrappedText,
                                  &wrapped,        &outerPlain, &key};

    passphraseText = SettingBytes(settings.wrapPassphrase, kWrapPassphrase);
    wrappedText = SettingBytes(settings.wrappedContentKey, kWrappedContentKey);
    passphrase = LineList(passphraseText).PassphraseBytes();
    // The wrapped key is read as the lines holding it, each followed by CR LF.
    wrapped = LineList(wrappedText).PassphraseBytes();

    detail::TwoLayers& layers = m_impl->layers;
    const detail::WipeOnExit wipeLayers(layers);
    // The layers are keyed with the passphrase for this call only; Decipher keys them again with
    // the content key.
    layers.Key(passphrase);
    // The order matters: what the outer layer yields is still enciphered for the inner one.
    outerPlain = layers.Outer().DecryptText(wrapped);
    key = layers.Inner().DecryptText(outerPlain);
    m_impl->contentKey.Assign(key);
    m_impl->unwrapped = true;
}

// Rebuilds the key bytes and keys the layers on every call, so no text depends on the one before
// it. That costs a key setup per text, which Decipherer avoids.
std::string ContentReader::Decipher(std::string_view stored) {
    if (!m_impl->unwrapped) {
        throw ContentError("The content key has not been unwrapped");
    }
    std::string key = m_impl->contentKey.PassphraseBytes();
    std::string outerPlain;
    const WipeStrings wipeStrings{&key, &outerPlain};

    detail::TwoLayers& layers = m_impl->layers;
    const detail::WipeOnExit wipeLayers(layers);
    layers.Key(key);
    outerPlain = layers.Outer().DecryptText(stored);
    return layers.Inner().DecryptText(outerPlain);
}

std::string ContentReader::ReadEnciphered(const lucen::store::Field& field) {
    // Base64 is ASCII; anything else in a damaged value just deciphers to garbage.
    return Decipher(ToGbkLenient(field.AsString()));
}

// Refers to the reader's own list, so a later UnwrapContentKey changes what the caller sees; the
// list is empty before the first unwrap and when an unwrap fails before assigning the key.
const LineList& ContentReader::ContentKey() const {
    return m_impl->contentKey;
}

// Copies the key into layers of its own, so a later unwrap in the reader does not affect this
// object; a new key needs a new Decipherer.
Decipherer::Decipherer(const ContentReader& reader)
    : m_layers(std::make_unique<detail::TwoLayers>()) {
    if (!reader.m_impl->unwrapped) {
        throw ContentError("The content key has not been unwrapped");
    }
    std::string key = reader.m_impl->contentKey.PassphraseBytes();
    const WipeStrings wipeStrings{&key};
    m_layers->Key(key);
}

Decipherer::~Decipherer() = default;  // TwoLayers wipes itself

std::string Decipherer::Decipher(std::string_view stored) {
    // The layers stay keyed between calls, so their chaining state must be reset here; otherwise
    // the result would depend on the text deciphered before.
    m_layers->ResetChains();
    std::string outerPlain = m_layers->Outer().DecryptText(stored);
    // Wiped by hand: this runs once per text of a whole database, and WipeStrings allocates.
    std::string plain;
    try {
        plain = m_layers->Inner().DecryptText(outerPlain);
    } catch (...) {
        // The half-deciphered text must be wiped on this path too, since no guard object does it
        // here.
        WipeString(outerPlain);
        throw;
    }
    WipeString(outerPlain);
    return plain;
}

}  // namespace lucen::content
