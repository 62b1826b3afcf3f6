/*
 * Brings a Text object to `new_text` with one splice: it trims the bytes both texts share at the
 * start and end, moves both cut points back onto scalar-value starts, and replaces only the
 * middle.
 */
#include "platform/doc/document.hpp"

#include "platform/doc/utf8.hpp"

#include <algorithm>

namespace doc {

std::expected<void, std::string> splice_text_diffed(Document& doc, ObjId const& text,
                                                    std::string_view new_text) {
    if (doc.object_type(text) != ObjType::Text)
        return doc.splice_text(text, 0, 0, {}); // reports what is wrong with `text`
    if (!utf8::count(new_text))
        return std::unexpected("the text is not valid UTF-8");
    std::string const old_text = doc.text(text);
    std::string_view const old_view = old_text;

    // Common prefix, backed off to a scalar-value boundary.
    std::size_t const limit = std::min(old_view.size(), new_text.size());
    std::size_t prefix = 0;
    while (prefix < limit && old_view[prefix] == new_text[prefix])
        ++prefix;
    // Backs up onto a lead byte so no character is split: old "aé" (61 C3 A9) and new "aè" (61 C3
    // A8) share 2 bytes, but byte 2 is a continuation byte, so prefix becomes 1.
    while (prefix > 0 && prefix < old_view.size() && !utf8::is_lead(old_view[prefix]))
        --prefix;
    // Common suffix of the rest, also on a boundary.
    std::size_t suffix = 0;
    // Bounded by limit - prefix so prefix and suffix never overlap: "aa" to "aaa" gives prefix 2,
    // suffix 0, and one inserted "a".
    while (suffix < limit - prefix &&
           old_view[old_view.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && !utf8::is_lead(old_view[old_view.size() - suffix]))
        --suffix;

    std::string_view const removed = old_view.substr(prefix, old_view.size() - prefix - suffix);
    std::string_view const inserted = new_text.substr(prefix, new_text.size() - prefix - suffix);
    if (removed.empty() && inserted.empty())
        return {};
    // The position and the removed length go to splice_text as scalar counts, not bytes.
    std::size_t const pos = *utf8::count(old_view.substr(0, prefix));
    return doc.splice_text(text, pos, *utf8::count(removed), inserted);
}

} // namespace doc
