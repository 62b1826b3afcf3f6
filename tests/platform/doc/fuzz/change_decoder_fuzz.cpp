// libFuzzer target: arbitrary bytes as a change, decoded and applied to a document that
// already holds a map, a list and a text, then read back.

#include "base_document.hpp"
#include "platform/doc/change_codec.hpp"
#include "platform/doc/document.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

doc::Document const& base() {
    static doc::Document const d = fuzz::make_base_document();
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::span<std::uint8_t const> bytes(data, size);
    auto decoded = doc::codec::decode(bytes);
    if (decoded) {
        // What decodes re-encodes to the same bytes.
        if (doc::codec::encode(*decoded) != std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
            std::abort();
    }
    doc::Document d;
    (void)d.apply_changes(base().changes_since({}));
    auto applied = d.apply_change(bytes);
    if (applied && !decoded)
        std::abort();
    for (auto const& key : d.keys(doc::ObjId::root())) {
        auto value = d.get(doc::ObjId::root(), key);
        if (auto list = doc::object_of(value, doc::ObjType::List))
            for (std::size_t i = 0; i < d.length(*list); ++i)
                (void)d.get(*list, i);
        if (auto text = doc::object_of(value, doc::ObjType::Text))
            (void)d.text(*text);
    }
    (void)d.heads();
    return 0;
}
