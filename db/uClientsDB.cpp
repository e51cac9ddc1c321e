#include "db/uClientsDB.h"

#include <libpq-fe.h>

namespace vx {

TDBConnection DBConnection;

void ConnCloser::operator()(pg_conn* conn) const noexcept {
    PQfinish(conn);
}

void ResultClearer::operator()(pg_result* result) const noexcept {
    PQclear(result);
}

} // namespace vx
