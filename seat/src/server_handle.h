#pragma once

#include <libpq-fe.h>
#include <QSqlDatabase>

namespace lucen::seat {

// The libpq connection behind an open connection of our driver; nullptr for any other, or
// while the driver has given its connection back.
PGconn* PgConnection(const QSqlDatabase& db);

}  // namespace lucen::seat
