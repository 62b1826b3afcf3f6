/*
 * Builds the shared data declared in the header: a two-schema catalog, the sample application on a
 * fresh session, and the list of texts drawn into a recording scene. small_catalog returns the
 * catalog by value, so a test may edit its copy freely. sample_app throws when new_session fails,
 * carrying the session's error text. drawn_texts only reads the scene.
 */
#include "tree_input_support.hpp"

#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dbc::test {

namespace {

// Reorders the arguments so that pk comes before the optional default, which lets catalog literals
// leave the default out; make_column takes the default before pk.
ColumnInfo column(std::string name, std::string type, bool not_null, bool pk,
                  std::optional<std::string> default_value = std::nullopt) {
    return make_column(std::move(name), std::move(type), not_null, std::move(default_value), pk);
}

} // namespace

Catalog small_catalog() {
    // A single-column key, a default kept as its quoted SQL text, a unique index on title, and a
    // known count of 3.
    TableInfo albums{.name = "albums",
                     .kind = TableKind::Table,
                     .columns = {column("id", "INTEGER", true, true),
                                 column("title", "TEXT", true, false, "'untitled'"),
                                 column("rating", "REAL", false, false)},
                     .foreign_keys = {},
                     .indexes = {{.name = "albums_title", .unique = true, .columns = {"title"}}},
                     .row_count = 3,
                     .row_estimate = std::nullopt,
                     .change_mark = {}};
    // A composite key (album_id, track_no) plus a foreign key from album_id to albums.id, with no
    // indexes.
    TableInfo album_tracks{.name = "album_tracks",
                           .kind = TableKind::Table,
                           .columns = {column("album_id", "INTEGER", true, true),
                                       column("track_no", "INTEGER", true, true),
                                       column("note", "TEXT", false, false)},
                           .foreign_keys = {{.column = "album_id",
                                             .referenced_table = "albums",
                                             .referenced_column = "id"}},
                           .indexes = {},
                           .row_count = 12,
                           .row_estimate = std::nullopt,
                           .change_mark = {}};
    // A view with row_count unset, so callers that show counts have none to show for it.
    TableInfo recent{
        .name = "recent",
        .kind = TableKind::View,
        .columns = {column("title", "TEXT", false, false), column("rating", "REAL", false, false)},
        .foreign_keys = {},
        .indexes = {},
        .row_count = std::nullopt,
        .row_estimate = std::nullopt,
        .change_mark = {}};
    // row_count is 0 rather than unset, so a zero count is still a known count.
    TableInfo log{.name = "log",
                  .kind = TableKind::Table,
                  .columns = {column("at", "TIMESTAMP", false, false)},
                  .foreign_keys = {},
                  .indexes = {},
                  .row_count = 0,
                  .row_estimate = std::nullopt,
                  .change_mark = {}};
    // The order of main's relations fixes the tree's row positions that the view tests depend on.
    return {{.name = "main", .tables = {albums, album_tracks, recent}},
            {.name = "audit", .tables = {log}}};
}

std::unique_ptr<DbClientApp> sample_app(double width) {
    auto session = new_session();
    if (!session)
        throw std::runtime_error(session.error());
    // The callback returns nullopt for every string it is given.
    return build_sample_app(std::move(*session), width,
                            [](char const*) -> std::optional<std::string> { return std::nullopt; });
}

std::vector<std::string> drawn_texts(ui::RecordingScene const& scene) {
    std::vector<std::string> out;
    // Only the strings are kept; positions, fonts and colours are dropped, so a comparison checks
    // content and order alone.
    for (auto const& t : scene.texts())
        out.push_back(t.text);
    return out;
}

} // namespace dbc::test
