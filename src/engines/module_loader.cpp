/*
 * Loads the engine modules (shared objects) on demand and keeps each module's function table by
 * file name. load_engine_module takes the mutex and passes its guard to load_locked. load_locked
 * checks the cache, then walks the folders from module_folders in order, dlopens the first regular
 * file it finds there, calls its entry function and caches the table that comes back. Only
 * successes are cached, and a module is never closed.
 */
#include "engines/module_loader.hpp"

#include <fmt/format.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace dbc {

namespace {

std::vector<std::filesystem::path> module_folders() {
    std::vector<std::filesystem::path> folders;
    // An empty DB_CLIENT_ENGINE_DIR is ignored, just like an unset one.
    if (char const* chosen = std::getenv("DB_CLIENT_ENGINE_DIR"); chosen && *chosen)
        folders.emplace_back(chosen);
    std::error_code error;
    // When /proc/self/exe cannot be read, both folders that depend on the program's location are
    // skipped.
    auto const program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(program.parent_path());
        folders.push_back(program.parent_path() / ".." / "lib" / "db-client");
    }
#ifdef DBC_ENGINE_MODULE_DIR
    folders.emplace_back(DBC_ENGINE_MODULE_DIR);
#endif
    return folders;
}

// The loaded modules' tables by file name; a failure is not remembered, so that installing a
// missing client library helps without a restart.
std::mutex s_mutex;
// std::less<> lets find take the string_view file name without building a std::string.
std::map<std::string, void const*, std::less<>> s_loaded;

// The unused lock_guard parameter means a caller cannot get here without holding s_mutex.
std::expected<void const*, std::string> load_locked(std::lock_guard<std::mutex> const&,
                                                    std::string_view file_name, char const* entry,
                                                    std::string_view label) {
    if (auto found = s_loaded.find(file_name); found != s_loaded.end())
        return found->second;
    for (auto const& folder : module_folders()) {
        std::filesystem::path const path = folder / file_name;
        std::error_code error;
        // A path that is missing or cannot be checked moves the search on to the next folder. A
        // file that exists but fails to open ends the search with an error.
        if (!std::filesystem::is_regular_file(path, error))
            continue;
        // Kept loaded until the program ends: connections and cancel tokens point into it.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return std::unexpected(fmt::format("{} support is unavailable: {}", label, dlerror()));
        // The entry must be a function with no arguments that returns a pointer to the table.
        auto const get = reinterpret_cast<void const* (*)()>(dlsym(module, entry));
        if (!get)
            return std::unexpected(fmt::format("{} support is unavailable: {}", label, dlerror()));
        // The cache is keyed by file name alone, so a later call for the same file returns this
        // table even if it names another entry.
        void const* table = get();
        s_loaded.emplace(std::string(file_name), table);
        return table;
    }
    // Reached only when no folder holds the file.
    return std::unexpected(fmt::format(
        "{} support is unavailable: the engine module {} is not installed", label, file_name));
}

} // namespace

std::expected<void const*, std::string>
load_engine_module(std::string_view file_name, char const* entry, std::string_view label) {
    std::lock_guard const lock(s_mutex);
    return load_locked(lock, file_name, entry, label);
}

std::string foreign_module_message(std::string_view label, std::string_view file_name) {
    return fmt::format("{} support is unavailable: the engine module {} belongs to another build",
                       label, file_name);
}

} // namespace dbc
