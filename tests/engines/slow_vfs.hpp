#pragma once

// A SQLite VFS that delays every read of a table page (page 3 and later) by one millisecond, so
// that counting a table of a few hundred pages takes a predictable while without a big file.
// Open a database through it with the URI "file:PATH?vfs=dbc_slow".

#include <cstdint>

namespace dbc::test {

// Registers the VFS once; later calls do nothing.
void register_slow_vfs();
// Reads of table pages so far, over all files opened through the VFS.
std::uint64_t slow_vfs_table_reads();

} // namespace dbc::test
