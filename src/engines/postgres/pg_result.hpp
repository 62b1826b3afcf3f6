#pragma once

// Owning handles for libpq objects. Internal to the PostgreSQL engine.

#include <memory>

#include <libpq-fe.h>

namespace dbc::postgres {

struct PgResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

struct PgConnFree {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConn = std::unique_ptr<PGconn, PgConnFree>;

struct PgCancelFree {
    void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};
using PgCancel = std::unique_ptr<PGcancel, PgCancelFree>;

} // namespace dbc::postgres
