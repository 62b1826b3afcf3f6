// libFuzzer target: arbitrary bytes as another collaborator's change log in a workspace
// folder, opened and refreshed.

#include "base_document.hpp"
#include "platform/doc/log_format.hpp"
#include "platform/doc/persist.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The log of actor 01…01 holding one change with a list and a text, which the fuzzed
// log's changes may build on.
std::vector<std::uint8_t> const& base_log() {
    static std::vector<std::uint8_t> const bytes = [] {
        doc::Document d = fuzz::make_base_document();
        auto out = persist::log::header(d.actor_id());
        auto const record = persist::log::record(d.changes_since({}).at(0));
        out.insert(out.end(), record.begin(), record.end());
        return out;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::span<std::uint8_t const> bytes(data, size);
    // The record layer alone.
    auto const scan = persist::log::scan(bytes);
    for (auto const& r : scan.records)
        if (r.payload.data() < data || r.payload.data() + r.payload.size() > data + size)
            std::abort();
    if (scan.resume > size)
        std::abort();

    // Whole files: once as given, once behind a valid header.
    static fs::path const folder =
        fs::temp_directory_path() / ("dbc-log-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "changes");
    doc::ActorId actor;
    actor.bytes.fill(7);
    {
        std::ofstream base(folder / "changes" /
                               (std::string("01010101010101010101010101010101") + ".log"),
                           std::ios::binary);
        base.write(reinterpret_cast<char const*>(base_log().data()),
                   static_cast<std::streamsize>(base_log().size()));
        std::ofstream raw(folder / "changes" / (std::string(32, 'a') + ".log"), std::ios::binary);
        raw.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
        std::ofstream framed(folder / "changes" / (actor.to_hex() + ".log"), std::ios::binary);
        auto const header = persist::log::header(actor);
        framed.write(reinterpret_cast<char const*>(header.data()),
                     static_cast<std::streamsize>(header.size()));
        framed.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    auto stored = persist::open(folder);
    if (!stored)
        std::abort();
    (void)(*stored)->refresh();
    (void)(*stored)->document().heads();
    return 0;
}
