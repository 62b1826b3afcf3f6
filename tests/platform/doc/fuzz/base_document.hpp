#pragma once

// The document both fuzz targets build on: actor 01…01 with one change that holds a list
// [1, "x"] and a text "hello". The seed changes depend on it.

#include "platform/doc/document.hpp"

#include <cstdint>
#include <string>

namespace fuzz {

inline doc::Document make_base_document() {
    doc::ActorId actor;
    actor.bytes.fill(1);
    doc::Document d(actor);
    auto list = *d.put_object(doc::ObjId::root(), "list", doc::ObjType::List);
    auto text = *d.put_object(doc::ObjId::root(), "text", doc::ObjType::Text);
    (void)d.insert(list, 0, std::int64_t{1});
    (void)d.insert(list, 1, std::string("x"));
    (void)d.splice_text(text, 0, 0, "hello");
    (void)d.commit();
    return d;
}

} // namespace fuzz
