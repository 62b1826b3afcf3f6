/*
 * Turns a result cell into the cell viewer's full text and its one-line summary. Both go through
 * pretty_json, so a text counts as JSON only when it parses as an object or array. A text that
 * starts with a brace but fails to parse is shown and labelled as plain text. Byte and character
 * counts are grouped by thousands.
 */
#include "app/value_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace dbc {

namespace {

// Puts a comma before each digit whose remaining digit count is a multiple of three. For 4096, the
// digit at index 1 has three digits left, giving "4,096".
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10, so the
// two-byte "é" counts once.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

std::optional<std::string> pretty_json(std::string_view text) {
    std::size_t const start = text.find_first_not_of(" \t\r\n");
    // Only an object or array is tried, so a bare number or quoted string stays as written.
    if (start == std::string_view::npos || (text[start] != '{' && text[start] != '['))
        return std::nullopt;
    // No exceptions: a text that is not JSON reads as itself.
    auto const parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string full_value_text(Cell const& cell) {
    if (auto const* text = std::get_if<std::string>(&cell)) {
        if (auto pretty = pretty_json(*text))
            return *pretty;
        return *text;
    }
    if (auto const* bytes = std::get_if<CellBytes>(&cell))
        return fmt::format("Binary value of {} bytes. Only its size is kept with the result.",
                           grouped(bytes->size));
    return cell_display_text(cell);
}

std::string value_summary(Cell const& cell) {
    switch (cell_kind(cell)) {
    case CellKind::Null:
        return "NULL";
    case CellKind::Integer:
        return "integer";
    case CellKind::Real:
        return "real";
    case CellKind::Bytes:
        return fmt::format("binary · {} bytes", grouped(std::get<CellBytes>(cell).size));
    case CellKind::Text: {
        auto const& text = std::get<std::string>(cell);
        std::string const count = grouped(characters(text));
        return fmt::format("{} · {} characters", pretty_json(text) ? "JSON" : "text", count);
    }
    }
    return {};
}

} // namespace dbc
