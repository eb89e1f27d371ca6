/*
 * Exercises the way sittings are sealed to a public key and the ways the matching secret key is
 * kept: unprotected, wrapped with a password, or written out as recovery text. The key pair stays
 * the same throughout. A password only wraps the secret key, so changing it means unwrapping and
 * wrapping again, with nothing resealed. The tests also hold the two error types apart:
 * WrongPasswordError for a secret that does not fit, SealError for damaged or malformed input. The
 * last test stores the wrapped key in SQLite and searches the file's raw bytes.
 */
#include <lucen/records/key_table.h>
#include <lucen/records/seal.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <string>

namespace lucen::records {
namespace {

SecretBytes Text(std::string_view text) {
    return SecretBytes::FromBytes(text.data(), text.size());
}

std::string Message(const std::exception& error) {
    return error.what();
}

TEST(Seal, OnlyTheMatchingSecretKeyOpensASealedPayload) {
    const KeyPair ours = GenerateKeyPair();
    const KeyPair theirs = GenerateKeyPair();
    const std::string payload = R"({"respondent":"张三, \"A\"","score":17})";

    std::vector<unsigned char> sealed = Seal(ours.publicKey, payload);
    EXPECT_EQ(Unseal(ours.publicKey, ours.secretKey, sealed), payload);
    // Sealing is randomised: the same payload never gives the same bytes twice.
    EXPECT_NE(Seal(ours.publicKey, payload), sealed);

    EXPECT_THROW(Unseal(theirs.publicKey, theirs.secretKey, sealed), SealError);
    // Flips a single bit in the middle, which must make the whole payload unreadable rather than
    // yield altered text. It changes sealed in place, so it has to follow the checks that need the
    // payload intact.
    sealed[sealed.size() / 2] ^= 1;
    EXPECT_THROW(Unseal(ours.publicKey, ours.secretKey, sealed), SealError);
    EXPECT_THROW(Unseal(ours.publicKey, ours.secretKey, std::vector<unsigned char>(10)), SealError);
}

TEST(Seal, ManyPayloadsOpenAlikeOnOneOrSeveralThreads) {
    const KeyPair keys = GenerateKeyPair();
    const KeyPair stranger = GenerateKeyPair();
    std::vector<std::vector<unsigned char>> sealed;
    for (int i = 0; i < 37; ++i) {
        // Indexes 3, 10, 17, 24 and 31 are sealed to another key, so five of the 37 payloads
        // cannot be opened. With four threads 37 does not divide evenly, which covers a last share
        // of a different size.
        const PublicKey& to = (i % 7 == 3) ? stranger.publicKey : keys.publicKey;
        sealed.push_back(Seal(to, "sitting " + std::to_string(i)));
    }
    const UnsealedBatch one = UnsealMany(keys.publicKey, keys.secretKey, sealed, 1);
    const UnsealedBatch four = UnsealMany(keys.publicKey, keys.secretKey, sealed, 4);
    ASSERT_EQ(one.texts.size(), sealed.size());
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        // A payload that fails does not stop the batch or shift the others: its place keeps an
        // empty text and ok is false. Callers must look at ok, since a payload could itself be
        // empty.
        const bool ours = i % 7 != 3;
        EXPECT_EQ(one.ok[i], ours) << i;
        EXPECT_EQ(one.texts[i], ours ? "sitting " + std::to_string(i) : "") << i;
        EXPECT_EQ(four.ok[i], one.ok[i]) << i;
        EXPECT_EQ(four.texts[i], one.texts[i]) << i;
    }
    EXPECT_TRUE(UnsealMany(keys.publicKey, keys.secretKey, {}, 0).texts.empty());
}

TEST(Seal, NewPasswordsAreTypedTwiceAndCountCharactersNotBytes) {
    // The error is a part of the expected message, which also pins the order of the checks.
    // 12345678 is too easy when typed twice, but against 12345679 the difference is what gets
    // reported. Tabs mixed with spaces are refused although no single character repeats
    // throughout.
    struct Case {
        const char* first;
        const char* second;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"correct horse", "correct horse", nullptr},
        {"1234567", "1234567", "at least 8 characters"},
        // Long enough but guessed at once.
        {"        ", "        ", "too easy"},
        {"\t \t \t \t ", "\t \t \t \t ", "too easy"},
        {"aaaaaaaaaaaa", "aaaaaaaaaaaa", "too easy"},
        {"密密密密密密密密", "密密密密密密密密", "too easy"},
        {"12345678", "12345678", "too easy"},
        {"PassWord123", "PassWord123", "too easy"},
        {"abababab", "abababab", nullptr},  // two characters: not refused as one repeated
        {"12345678x", "12345678x", nullptr},
        {"测试记录密码口令", "测试记录密码口令", nullptr},              // 8 characters, 24 bytes
        {"测试记录密码口", "测试记录密码口", "at least 8 characters"},  // 7 characters, 21 bytes
        {"12345678", "12345679", "differ"},
        {"", "", "at least 8 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        if (c.error == nullptr) {
            EXPECT_NO_THROW(CheckNewPassword(Text(c.first), Text(c.second)));
            continue;
        }
        try {
            CheckNewPassword(Text(c.first), Text(c.second));
            ADD_FAILURE() << "accepted";
        } catch (const SealError& error) {
            EXPECT_NE(Message(error).find(c.error), std::string::npos) << Message(error);
        }
    }
}

TEST(Seal, NewKeysGetTheModerateCostAndTheComposedAndDecomposedPasswordBothOpen) {
    const KeyPair keys = GenerateKeyPair();
    // "café", the accent composed (U+00E9) and as a letter and a combining mark (U+0301).
    const SecretBytes composed = Text("caf\xc3\xa9 au lait");
    const SecretBytes decomposed = Text("cafe\xcc\x81 au lait");
    // Wrapped with the decomposed spelling, 14 bytes against 13 for the composed one, so both can
    // open it only if the password is normalised before the key is derived. No cost is passed,
    // which makes this a check of the default too.
    const WrappedKey wrapped = WrapWithPassword(keys.publicKey, keys.secretKey, decomposed);
    EXPECT_EQ(wrapped.cost.opsLimit, ModerateCost().opsLimit);
    EXPECT_EQ(wrapped.cost.memLimit, ModerateCost().memLimit);
    EXPECT_GT(ModerateCost().memLimit, InteractiveCost().memLimit);
    EXPECT_TRUE(UnwrapSecretKey(wrapped, &composed).Equals(keys.secretKey));
    EXPECT_TRUE(UnwrapSecretKey(wrapped, &decomposed).Equals(keys.secretKey));
    // Normalising must not go as far as dropping the accent: plain e is a different password.
    const SecretBytes other = Text("cafe au lait");
    EXPECT_THROW(UnwrapSecretKey(wrapped, &other), WrongPasswordError);
}

TEST(Seal, PasswordWrapsTheSecretKeyAndChangingItKeepsEarlierSittingsReadable) {
    const KeyPair keys = GenerateKeyPair();
    const std::vector<unsigned char> earlier = Seal(keys.publicKey, "earlier sitting");

    const WrappedKey open = StoreUnprotected(keys);
    EXPECT_FALSE(open.passwordProtected);
    EXPECT_TRUE(UnwrapSecretKey(open, nullptr).Equals(keys.secretKey));

    const SecretBytes firstPassword = Text("first password");
    const SecretBytes secondPassword = Text("second password");
    const SecretBytes nearMiss = Text("first passwore");
    const WrappedKey first = WrapWithPassword(keys.publicKey, keys.secretKey, firstPassword);
    EXPECT_TRUE(first.passwordProtected);
    EXPECT_GE(first.cost.opsLimit, InteractiveCost().opsLimit);
    EXPECT_GE(first.cost.memLimit, InteractiveCost().memLimit);
    // The new password below wraps this unwrapped key, not a new one, which is why the sitting
    // sealed at the start still opens at the end.
    const SecretBytes unwrapped = UnwrapSecretKey(first, &firstPassword);
    EXPECT_EQ(Unseal(keys.publicKey, unwrapped, earlier), "earlier sitting");

    try {
        UnwrapSecretKey(first, &nearMiss);
        ADD_FAILURE() << "a wrong password opened the key";
    } catch (const WrongPasswordError& error) {
        // The message may be shown or logged, so it must not repeat what was typed, which is often
        // nearly the real password.
        EXPECT_EQ(Message(error).find("passwore"), std::string::npos);
    }
    // A protected key with no password given counts as a wrong password, not as damage, so a
    // caller can answer both by asking for it.
    EXPECT_THROW(UnwrapSecretKey(first, nullptr), WrongPasswordError);

    const WrappedKey second = WrapWithPassword(keys.publicKey, unwrapped, secondPassword);
    // Each wrapping draws a new salt, so the same password would not lead to the same wrapping key
    // twice.
    EXPECT_NE(second.salt, first.salt);
    EXPECT_THROW(UnwrapSecretKey(second, &firstPassword), WrongPasswordError);
    EXPECT_EQ(Unseal(keys.publicKey, UnwrapSecretKey(second, &secondPassword), earlier),
              "earlier sitting");
}

TEST(Seal, DamagedOrWeakStoredKeysAreRefused) {
    const KeyPair keys = GenerateKeyPair();
    const KeyPair other = GenerateKeyPair();
    const SecretBytes password = Text("a long password");

    // One step below the interactive cost is already refused when wrapping. So is a secret key
    // that does not belong to the public key, since sittings sealed to that public key could not
    // be opened with it.
    PasswordCost cheap = InteractiveCost();
    cheap.opsLimit -= 1;
    EXPECT_THROW(WrapWithPassword(keys.publicKey, keys.secretKey, password, cheap), SealError);
    EXPECT_THROW(WrapWithPassword(keys.publicKey, other.secretKey, password), SealError);

    const WrappedKey good = WrapWithPassword(keys.publicKey, keys.secretKey, password);
    // Four copies, each with one fault: a box one byte short, a salt of the wrong length, a memory
    // cost below the minimum, and a public key from another pair. The last is unprotected, so it
    // must be caught by comparing the keys, not by the password.
    WrappedKey shortBox = good;
    shortBox.box.pop_back();
    WrappedKey badSalt = good;
    badSalt.salt.resize(3);
    WrappedKey weakened = good;
    weakened.cost.memLimit = 1024;
    WrappedKey foreignPublic = StoreUnprotected(keys);
    foreignPublic.publicKey = other.publicKey;
    for (const WrappedKey* damaged : {&shortBox, &badSalt, &weakened, &foreignPublic}) {
        // The password is right in every case, so blaming it would send the user hunting for
        // another. Handlers are tried in order, so WrongPasswordError is caught ahead of SealError
        // and cannot pass for damage.
        try {
            UnwrapSecretKey(*damaged, &password);
            ADD_FAILURE() << "a damaged key was accepted";
        } catch (const WrongPasswordError&) {
            ADD_FAILURE() << "damage reported as a wrong password";
        } catch (const SealError&) {
        }
    }
}

TEST(Seal, RecoveryKeyRestoresTheSecretKeyAndCatchesTypingErrors) {
    const KeyPair keys = GenerateKeyPair();
    const KeyPair other = GenerateKeyPair();
    const std::string text = RecoveryKeyText(keys.secretKey);
    ASSERT_EQ(text.size(), 14u * 4 + 13);  // 14 groups of four, dash-separated

    EXPECT_TRUE(SecretKeyFromRecoveryText(text, keys.publicKey).Equals(keys.secretKey));
    std::string relaxed;
    for (const char c : text) {
        // Lower case, spaces for dashes and stray white space at the ends are accepted, as a
        // person copying from paper may type them. The cast matters because tolower is undefined
        // for negative char values.
        relaxed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(
        SecretKeyFromRecoveryText("  " + relaxed + "\n", keys.publicKey).Equals(keys.secretKey));

    std::string typo = text;
    // Index 4 is the first dash, so index 5 starts the second group. Choosing B when the character
    // is already A makes sure the text really changes.
    typo[5] = typo[5] == 'A' ? 'B' : 'A';
    EXPECT_THROW(SecretKeyFromRecoveryText(typo, keys.publicKey), SealError);
    // Correctly typed text that belongs to another key pair is a WrongPasswordError, while text
    // that is too short, too long, empty or otherwise malformed is a SealError.
    EXPECT_THROW(SecretKeyFromRecoveryText(text, other.publicKey), WrongPasswordError);
    for (const std::string& bad : {text.substr(0, text.size() - 1), text + "A",
                                   std::string("0") + text.substr(1), std::string()}) {
        EXPECT_THROW(SecretKeyFromRecoveryText(bad, keys.publicKey), SealError) << bad;
    }
}

TEST(Seal, StoredKeyRoundTripsAndTheFileHoldsNoSecretInTheClear) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("records.db"));
    const KeyPair keys = GenerateKeyPair();
    const std::string password = "a password of the counsellor";
    const SecretBytes passwordBytes = Text(password);
    {
        // The inner block destroys the QSqlDatabase handle before removeDatabase is called, as Qt
        // requires: a connection still referenced there is reported as in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seal-test"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        WrappedKey none;
        CreateKeyTable(db);
        EXPECT_FALSE(LoadWrappedKey(db, none));
        // Saved first without protection and then with a password. The second save must replace
        // the first and also leave none of its bytes behind, as SQLite can keep old content in the
        // free space of a page; the search for the secret key below covers that.
        SaveWrappedKey(db, StoreUnprotected(keys));
        SaveWrappedKey(db, WrapWithPassword(keys.publicKey, keys.secretKey, passwordBytes));
        WrappedKey loaded;
        ASSERT_TRUE(LoadWrappedKey(db, loaded));
        EXPECT_TRUE(loaded.passwordProtected);
        EXPECT_TRUE(UnwrapSecretKey(loaded, &passwordBytes).Equals(keys.secretKey));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seal-test"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray secret(reinterpret_cast<const char*>(keys.secretKey.Data()),
                            static_cast<qsizetype>(keys.secretKey.Size()));
    EXPECT_FALSE(bytes.contains(secret));
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(password)));
    // The public key is not secret and must be found. This shows that the key row did reach the
    // file being searched, without which the two searches above would pass on an empty file.
    EXPECT_TRUE(bytes.contains(
        QByteArray(reinterpret_cast<const char*>(keys.publicKey.data()), kPublicKeySize)));
}

}  // namespace
}  // namespace lucen::records
