#include "engines/error_position.hpp"

#include "engines/text.hpp"

#include <algorithm>
#include <charconv>

namespace dbc {

std::optional<std::size_t> mysql_error_offset(std::string_view sql, std::string_view message) {
    constexpr std::string_view k_near = "near '";
    constexpr std::string_view k_line = "' at line ";
    auto const line_at = message.rfind(k_line);
    if (line_at == std::string_view::npos)
        return std::nullopt;
    auto const near_at = message.rfind(k_near, line_at);
    if (near_at == std::string_view::npos)
        return std::nullopt;
    std::string_view const quoted =
        message.substr(near_at + k_near.size(), line_at - near_at - k_near.size());
    std::string_view const digits = message.substr(line_at + k_line.size());
    std::size_t line = 0;
    auto const [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    if (ec != std::errc() || line == 0)
        return std::nullopt;

    // The server counts lines of the text it was sent: the trimmed text.
    std::string_view const text = trim_space(sql);
    std::size_t const base = static_cast<std::size_t>(text.data() - sql.data());
    std::size_t line_start = 0;
    for (std::size_t n = 1; n < line; ++n) {
        auto const newline = text.find('\n', line_start);
        if (newline == std::string_view::npos)
            return std::nullopt;
        line_start = newline + 1;
    }
    if (quoted.empty())
        return base + text.size();
    // The quote runs to the end of the text unless the server cut it.
    if (text.ends_with(quoted) && text.size() - quoted.size() >= line_start)
        return base + text.size() - quoted.size();
    // The server cuts a long quote (and may cut it inside a character): look for its start.
    std::string_view const probe = quoted.substr(0, std::min<std::size_t>(quoted.size(), 24));
    auto const found = text.find(probe, line_start);
    if (found == std::string_view::npos)
        return std::nullopt;
    return base + found;
}

} // namespace dbc
