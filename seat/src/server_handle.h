#pragma once

#include <libpq-fe.h>
#include <QSqlDatabase>

namespace lucen::seat {

// The libpq connection behind an open QPSQL connection; nullptr for any other.
PGconn* PgConnection(const QSqlDatabase& db);

}  // namespace lucen::seat
