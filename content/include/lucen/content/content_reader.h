#pragma once

#include <lucen/content/error.h>
#include <lucen/content/lists.h>

#include <QString>
#include <memory>
#include <string>
#include <string_view>

namespace lucen::store {
class Field;
}

namespace lucen::content {

namespace detail {
class TwoLayers;
}

// The two key settings, section [content] of lucen.ini beside the database. Both are secrets:
// nothing here ever puts their values into a message.
struct ContentSettings {
    QString wrapPassphrase;     // one line; its pass phrase bytes key the unwrapping
    QString wrappedContentKey;  // Base64: the content key in the two layers, under the above

    // Throws ContentError naming the file when it is missing or unreadable, and naming the
    // setting when one is missing or empty.
    static ContentSettings Load(const QString& iniPath);
};

// Reads the enciphered texts of the test database: Rijndael inside, DES outside, both keyed
// from the content key through SHA-512. Every read keys both ciphers afresh and wipes them
// afterwards, so reads are independent of each other.
class ContentReader {
public:
    ContentReader();
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    // Replaces the content key by the one unwrapped from the settings. A wrong pass phrase
    // gives a wrong key and so garbage texts later, never an error here; a missing (empty)
    // setting throws ContentError naming it.
    void UnwrapContentKey(const ContentSettings& settings);

    // The field's current value (Null reads as empty) deciphered: GBK bytes.
    std::string ReadEnciphered(const lucen::store::Field& field);
    // A stored Base64 value deciphered; "" gives "".
    std::string Decipher(std::string_view stored);

    // The content key as the line list holding it (empty until the first unwrapping).
    const LineList& ContentKey() const;

private:
    friend class Decipherer;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// For a tool reading a whole database back, not for the program: keyed once from the reader's
// content key, then every text deciphered from the chains that keying gave, so each result
// equals ContentReader::Decipher's. The keys are wiped when the object goes.
class Decipherer {
public:
    // ContentError when the reader has not unwrapped a key.
    explicit Decipherer(const ContentReader& reader);
    ~Decipherer();
    Decipherer(const Decipherer&) = delete;
    Decipherer& operator=(const Decipherer&) = delete;

    // A stored Base64 value deciphered; "" gives "".
    std::string Decipher(std::string_view stored);

private:
    std::unique_ptr<detail::TwoLayers> m_layers;
};

}  // namespace lucen::content
