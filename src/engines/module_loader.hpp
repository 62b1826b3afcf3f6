#pragma once

// The server engines are modules of their own, loaded on first use: a program that never
// connects to PostgreSQL or MySQL never maps their client libraries (and the Kerberos, LDAP and
// TLS libraries those bring), so SQLite work and the window's start do not pay for them, and a
// missing client library only fails the engine that needs it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dbc {

// The value of `entry` (a function without arguments returning the module's table of
// functions) in the module file `file_name`, loaded once and kept. Looked for in the folder
// named by DB_CLIENT_ENGINE_DIR when set, then beside the running program, then in its
// ../lib/db-client, then in the build's engine folder. The error names the engine (`label`) and
// why it cannot be used, e.g. "PostgreSQL support is unavailable: libpq.so.5: cannot open
// shared object file: No such file or directory". Any thread.
std::expected<void const*, std::string>
load_engine_module(std::string_view file_name, char const* entry, std::string_view label);

// "{label} support is unavailable: the engine module {file_name} belongs to another build".
std::string foreign_module_message(std::string_view label, std::string_view file_name);

// The module's table of functions as `Api` (a struct whose `abi` field comes first), refused
// when the module was built with another `abi`.
template <typename Api>
std::expected<Api const*, std::string> load_engine_api(std::string_view file_name,
                                                       char const* entry, std::string_view label,
                                                       std::uint32_t abi) {
    auto table = load_engine_module(file_name, entry, label);
    if (!table)
        return std::unexpected(std::move(table.error()));
    auto const* api = static_cast<Api const*>(*table);
    if (api->abi != abi)
        return std::unexpected(foreign_module_message(label, file_name));
    return api;
}

// Something an engine module made (a session, a cancel state), owned by the program's side and
// handed back to the module's `Free` entry (a member of `Api`) when dropped.
template <typename Api, typename T, auto Free> struct ModuleObject {
    Api const* api;
    T* handle;

    ModuleObject(Api const* a, T* h) : api(a), handle(h) {}
    ModuleObject(ModuleObject const&) = delete;
    ModuleObject& operator=(ModuleObject const&) = delete;
    ~ModuleObject() { (api->*Free)(handle); }
};

} // namespace dbc
