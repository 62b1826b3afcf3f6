#pragma once

// The session's record of the CSV import running on the worker (csv_import_run.hpp).

#include "engines/uuid.hpp"
#include "worker/import_csv.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

struct CsvImportRun {
    std::uint64_t import = 0;
    Uuid connection_id;
    std::shared_ptr<CsvImportProgress> progress;
    std::string table;
    bool creates = false;
};

// The import running on the worker, if any, and the count that names each one.
struct CsvImports {
    std::uint64_t started = 0;
    std::optional<CsvImportRun> running;
};

} // namespace dbc
