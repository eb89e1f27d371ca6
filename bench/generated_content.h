/*
 * Writes all rows over a connection of its own and in a single transaction, with one prepared
 * statement for each of the two tables. Entries take the ids from 1, items follow directly, and
 * each entry gets one result row. Failure to open, insert or commit throws std::runtime_error.
 */
#pragma once

// A date.db of generated entries and items with texts about as long as enciphered ones, for the
// server benchmarks: what is published, fetched and opened.

#include <lucen/store/schema.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <stdexcept>

namespace lucen::bench {

inline void WriteGeneratedContent(const QString& path, int entries, int items) {
    // A fresh name per call keeps this connection from replacing another one in the process.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            throw std::runtime_error("cannot write the content");
        }
        store::schema::CreateTables(db);
        db.transaction();
        QSqlQuery q(db);
        const auto exec = [&q] {
            if (!q.exec()) {
                throw std::runtime_error(q.lastError().text().toStdString());
            }
        };
        q.prepare(
            QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录, 分值范围, 结果, 参数) VALUES "
                           "(?, ?, ?, ?, ?, ?, 1)"));
        const QString cipherText(120, u'Q');
        for (int id = 1; id <= entries + items; ++id) {
            const bool entry = id <= entries;
            q.addBindValue(id);
            // Groups of ten share a parent. With 100 entries, entries 1 to 10 get parent 0 and
            // entry 11 gets 1; items 101 to 110 belong to entry 1 and item 111 to entry 2.
            q.addBindValue(entry ? (id - 1) / 10 : 1 + (id - entries - 1) / 10);
            q.addBindValue(entry ? QStringLiteral("量表 %1").arg(id) : cipherText);
            q.addBindValue(entry ? 1 : 0);
            q.addBindValue(cipherText.left(40));
            q.addBindValue(cipherText);
            exec();
        }
        q.prepare(QStringLiteral("INSERT INTO 结果 (lbid, 分值范围, 结果) VALUES (?, ?, ?)"));
        for (int id = 1; id <= entries; ++id) {
            q.addBindValue(id);
            q.addBindValue(cipherText.left(40));
            q.addBindValue(cipherText);
            exec();
        }
        if (!db.commit()) {
            throw std::runtime_error("cannot write the content");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace lucen::bench
