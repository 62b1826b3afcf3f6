/*
 * Builds the texts a user reads when libpq or the server fails. Errors that carry a SQLSTATE are
 * rebuilt from the server's diagnostic fields: "db error: SEVERITY: primary", then DETAIL and HINT
 * lines. Other errors use the first line of libpq's own message, under a category chosen by
 * substring matches. Connection failures first look for a server severity marker inside libpq's
 * message. first_line and trim_right reduce each message to one line without trailing white space.
 */
#include "engines/postgres/errors.hpp"

#include <array>

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string_view trim_right(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// libpq writes a server message as "SEVERITY:  text"; the user reads "SEVERITY: text".
std::string server_line(std::string_view line) {
    // Splits at the first colon followed by two spaces, so "FATAL:  password authentication
    // failed" becomes "FATAL: password authentication failed"; a line without that separator is
    // returned unchanged.
    auto const colon = line.find(":  ");
    if (colon == std::string_view::npos)
        return std::string(line);
    return fmt::format("{}: {}", line.substr(0, colon), line.substr(colon + 3));
}

} // namespace

std::string_view first_line(std::string_view message) {
    auto const end = message.find('\n');
    return trim_right(end == std::string_view::npos ? message : message.substr(0, end));
}

std::string result_error_text(PGresult const* result, PGconn const* conn) {
    // A SQLSTATE field means the server itself reported the error, so its separate fields are used
    // instead of libpq's preformatted message.
    if (result && PQresultErrorField(result, PG_DIAG_SQLSTATE)) {
        char const* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
        char const* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        std::string text =
            fmt::format("db error: {}: {}", severity ? severity : "ERROR", primary ? primary : "");
        // Each on a line of its own, as psql shows them.
        if (char const* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            text += fmt::format("\nDETAIL: {}", detail);
        if (char const* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
            text += fmt::format("\nHINT: {}", hint);
        return text;
    }
    // A null result, or one whose message is empty or only white space, falls back to the
    // connection's last message.
    std::string_view message = result ? PQresultErrorMessage(result) : "";
    if (first_line(message).empty())
        message = PQerrorMessage(conn);
    std::string_view const line = first_line(message);
    // A bad connection status, or one of libpq's lost-connection messages, makes the category
    // "connection closed"; anything else counts as a communication error.
    bool const closed = PQstatus(conn) == CONNECTION_BAD ||
                        contains(line, "server closed the connection unexpectedly") ||
                        contains(line, "no connection to the server") ||
                        contains(line, "connection not open");
    std::string_view const category =
        closed ? "connection closed" : "error communicating with the server";
    if (line.empty())
        return std::string(category);
    return fmt::format("{}: {}", category, line);
}

bool refuses_several_statements(PGresult const* result) {
    if (!result)
        return false;
    char const* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // Only SQLSTATE 42601 (syntax error) without a statement position matches; a null result never
    // does.
    return state && std::string_view(state) == "42601" &&
           !PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION);
}

std::string connect_error_text(PGconn const* conn) {
    std::string_view const message = conn ? PQerrorMessage(conn) : "out of memory";
    // A server that answered with an error (bad password, unknown database, too many
    // connections) speaks through libpq as "…failed: FATAL:  text".
    for (std::string_view severity :
         std::array<std::string_view, 3>{"FATAL:  ", "ERROR:  ", "PANIC:  "}) {
        // The markers are tried in list order, not by where they occur: a FATAL found anywhere
        // wins over an earlier ERROR. The text from the marker to its line end is reformatted by
        // server_line.
        auto const at = message.find(severity);
        if (at != std::string_view::npos)
            return fmt::format("db error: {}", server_line(first_line(message.substr(at))));
    }
    std::string_view const line = first_line(message);
    std::string_view category = "error connecting to server";
    // When a line matches both groups, authentication wins; a line matching neither stays "error
    // connecting to server".
    if (contains(line, "fe_sendauth") || contains(line, "SCRAM") ||
        contains(line, "authentication method"))
        category = "authentication error";
    else if (contains(line, "invalid connection option") || contains(line, "invalid port") ||
             contains(line, "invalid integer value"))
        category = "invalid configuration";
    // With no message at all, the bare category is returned without a trailing colon.
    if (line.empty())
        return std::string(category);
    return fmt::format("{}: {}", category, line);
}

} // namespace dbc::postgres
