#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <optional>

namespace lucen::testing {

// A small test database in a temporary directory, its content enciphered the way the program
// reads it, with the lucen.ini that opens it.
class FlowFixture {
public:
    FlowFixture();
    ~FlowFixture();
    FlowFixture(const FlowFixture&) = delete;
    FlowFixture& operator=(const FlowFixture&) = delete;

    QString DatabasePath() const;
    QString SettingsPath() const;

    int AddFolder(const QString& name, std::optional<int> parent = std::nullopt);
    // categoryCodes/categoryCaptions empty: a scale without categories (raw texts left empty).
    int AddScale(const QString& name, std::optional<int> parent, double multiplier = 1.0,
                 const QString& categoryCodes = {}, const QStringList& categoryCaptions = {});
    // A root scale whose Parent is its own id, so its row is in its own item set.
    int AddSelfParentScale(const QString& name, double multiplier = 1.0,
                           const QString& categoryCodes = {},
                           const QStringList& categoryCaptions = {});
    int AddItem(int scale, const QString& question, const QString& values,
                const QStringList& captions, const QString& instructions = {});
    void AddBand(int scale, int category, const QString& thresholds, const QStringList& texts);

    // Reads one column of a 量表 row straight from the file.
    QVariant StoredValue(int id, const QString& column) const;
    void SetStoredValue(int id, const QString& column, const QVariant& value);
    // Runs one statement with bound values on the file, for content the helpers above cannot
    // make.
    void Exec(const QString& sql, const QVariantList& bound) const;
    // A text enciphered under the fixture's content key, as the content columns hold it.
    QString Enciphered(const QString& plain) const;

private:
    int InsertEntry(std::optional<int> parent, const QString& name, bool isCatalogue,
                    const QString& remarks, const QString& instructions, const QString& values,
                    const QString& captions, const QVariant& multiplier, const QVariant& score);

    QTemporaryDir m_dir;
    QString m_connection;
    int m_nextId = 1;
};

// Four options with the values 0 to 3, as most scales of the tests have.
inline const QStringList kFour{QStringLiteral("从不"), QStringLiteral("有时"),
                               QStringLiteral("经常"), QStringLiteral("总是")};
inline const QString kFourValues = QStringLiteral("0|1|2|3");

// A scale in a folder: three four-option items, bands 0-2, 3-5, 6 and more.
struct PlainScale {
    FlowFixture fixture;
    int folder = fixture.AddFolder(QStringLiteral("抑郁"));
    int scale = fixture.AddScale(QStringLiteral("情绪量表"), folder);
    int items[3] = {fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour),
                    fixture.AddItem(scale, QStringLiteral("问题二"), kFourValues, kFour),
                    fixture.AddItem(scale, QStringLiteral("问题三"), kFourValues, kFour)};
    PlainScale() {
        fixture.AddBand(scale, 0, QStringLiteral("3|6"),
                        {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
    }
};

}  // namespace lucen::testing
