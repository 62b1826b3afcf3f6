/*
 * Turns a Document into one comparable string by a recursive walk from the root, and supplies the
 * actor and sync helpers the tests share. dump_object and dump_value call each other to descend
 * through nested maps and lists.
 */
#include "doc_test_util.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace doc_test {

namespace {

// Unsigned integers get a "u" suffix so they differ from signed ones in a dump. Strings are quoted
// without escaping.
std::string scalar_text(doc::Scalar const& s) {
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, doc::Null>)
                return "null";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
                return fmt::format("\"{}\"", v);
            else if constexpr (std::is_same_v<T, std::uint64_t>)
                return fmt::format("{}u", v);
            else
                return fmt::format("{}", v);
        },
        s);
}

// Declared ahead because dump_object and dump_value recurse into each other.
void dump_value(doc::Document const& d, doc::Value const& v, std::string& out);

// id must name an existing object, since object_type's result is dereferenced. Every entry gets a
// trailing comma, e.g. {"id":"x",}. Texts are prefixed with text so they differ from string
// scalars.
void dump_object(doc::Document const& d, doc::ObjId const& id, std::string& out) {
    switch (*d.object_type(id)) {
    case doc::ObjType::Map:
        out += "{";
        for (auto const& key : d.keys(id)) {
            out += fmt::format("\"{}\":", key);
            dump_value(d, *d.get(id, key), out);
            out += ",";
        }
        out += "}";
        break;
    case doc::ObjType::List:
        out += "[";
        for (std::size_t i = 0; i < d.length(id); ++i) {
            dump_value(d, *d.get(id, i), out);
            out += ",";
        }
        out += "]";
        break;
    case doc::ObjType::Text:
        out += fmt::format("text\"{}\"", d.text(id));
        break;
    }
}

void dump_value(doc::Document const& d, doc::Value const& v, std::string& out) {
    if (auto const* s = std::get_if<doc::Scalar>(&v))
        out += scalar_text(*s);
    else
        dump_object(d, std::get<doc::Object>(v).id, out);
}

} // namespace

std::string dump(doc::Document const& doc) {
    std::string out;
    dump_object(doc, doc::ObjId::root(), out);
    return out;
}

doc::ActorId actor(std::uint8_t n) {
    doc::ActorId a;
    a.bytes.fill(n);
    return a;
}

// Sends only what lies beyond to's heads. The ASSERT inside this void function ends the sync, and
// the caller continues unless it checks for fatal failures.
void sync(doc::Document& from, doc::Document& to) {
    auto applied = to.apply_changes(from.changes_since(to.heads()));
    ASSERT_TRUE(applied) << applied.error();
}

} // namespace doc_test
