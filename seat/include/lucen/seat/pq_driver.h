#pragma once

#include <QSqlDatabase>

class QSqlDriver;

namespace lucen::seat {

class PqSession;

// A Qt SQL driver over PqSession, for code written against QSqlQuery: every statement, prepared
// or not, runs as one unnamed parameterised statement, so nothing outlives it on the server and
// a pooler in transaction mode can stand in front. The connection options are a libpq
// connection string (space-separated key=value pairs); the password comes from setPassword.
// A connection dropped between statements is made again by the next one, never inside a
// transaction; one idle for a few seconds is closed (in a thread with an event loop).
// Add it with QSqlDatabase::addDatabase(NewPqDriver(), name), which takes it over.
QSqlDriver* NewPqDriver();

// The session behind a connection made with NewPqDriver(); nullptr for any other.
PqSession* PqSessionOf(const QSqlDatabase& db);

}  // namespace lucen::seat
