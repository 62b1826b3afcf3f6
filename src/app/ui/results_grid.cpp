/*
 * Keeps the results grid's state for one result: column widths measured from the header and the
 * first rows, an order vector mapping display rows to result rows, scrolling, hovering,
 * hit-testing and the current cell. reset_grid runs when the result's generation changes, and
 * ensure_grid_rows extends or rebuilds the order as rows arrive; sorting is done here unless
 * server_order is set. Geometry functions rely on rect plus the header_height and row_height from
 * set_grid_metrics. Text helpers shorten cell text and make control characters visible.
 */
#include "app/ui/results_grid.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

// Widths are measured at 13 points from at most the first 60 rows and the first 40 characters of
// each cell.
constexpr float k_points = 13.0f;
constexpr std::size_t k_width_rows = 60;
constexpr std::size_t k_width_chars = 40;
constexpr double k_min_width = 70.0;
// Cell-driven widths are capped at 360; a header wider than that keeps its own width.
constexpr double k_max_cell_width = 360.0;

bool is_numeric(Cell const& cell) {
    auto const kind = cell_kind(cell);
    return kind == CellKind::Integer || kind == CellKind::Real;
}

// Only for cells is_numeric accepts; anything not int64 is read as a double.
double as_double(Cell const& cell) {
    if (auto const* i = std::get_if<std::int64_t>(&cell))
        return static_cast<double>(*i);
    return std::get<double>(cell);
}

// ASCII only: bytes of 0x80 and above are unchanged, so non-ASCII letters keep their case.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int compare_bytes(std::string const& a, std::string const& b) {
    int const c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// One row's cell in the sort column, prepared once per sort.
struct SortKey {
    enum class Kind : std::uint8_t { Missing, Null, Number, Text } kind = Kind::Missing;
    double number = 0.0;
    std::string text; // lower-cased display text; for numbers only when a text needs it
};

// Order: Missing before Null before values. Two numbers compare numerically, with NaN equal to
// anything. A number against text compares display text bytewise, e.g. 10 against "9a" compares
// "10" with "9a" and sorts first.
int compare_keys(SortKey const& a, SortKey const& b) {
    using K = SortKey::Kind;
    if (a.kind == K::Missing || b.kind == K::Missing)
        return a.kind == b.kind ? 0 : (a.kind == K::Missing ? -1 : 1);
    if (a.kind == K::Null || b.kind == K::Null)
        return a.kind == b.kind ? 0 : (a.kind == K::Null ? -1 : 1);
    if (a.kind == K::Number && b.kind == K::Number) {
        if (std::isnan(a.number) || std::isnan(b.number))
            return 0;
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    }
    return compare_bytes(a.text, b.text);
}

// Row or RowView: only the sort column's cell is read.
template <typename RowLike> SortKey key_of(RowLike const& row, std::size_t column) {
    // A row shorter than the column yields a Missing key.
    SortKey key;
    if (column >= row.size())
        return key;
    Cell const& cell = row[column];
    if (cell_kind(cell) == CellKind::Null) {
        key.kind = SortKey::Kind::Null;
    } else if (is_numeric(cell)) {
        key.kind = SortKey::Kind::Number;
        key.number = as_double(cell);
        // Numbers also keep their text, for comparison against Text keys.
        key.text = lower_ascii(cell_display_text(cell));
    } else {
        key.kind = SortKey::Kind::Text;
        key.text = lower_ascii(cell_display_text(cell));
    }
    return key;
}

} // namespace

void set_grid_metrics(GridState& grid, double h13) {
    // E.g. h13 = 16 gives header 30 and row 26; h13 = 20 gives 32 and 28.
    grid.header_height = std::max(30.0, h13 + 12.0);
    grid.row_height = std::max(26.0, h13 + 8.0);
}

void reset_grid(GridState& grid, QueryResult const& result, ui::TextRenderer& text,
                std::uint64_t generation) {
    grid.generation = generation;
    grid.widths.clear();
    grid.widths.reserve(result.columns.size());
    for (auto const& name : result.columns)
        grid.widths.push_back(std::max(k_min_width, text.measure(name, k_points).width + 36.0));
    std::size_t const rows = std::min(result.rows.size(), k_width_rows);
    for (std::size_t r = 0; r < rows; ++r) {
        RowView const row = result.rows[r];
        std::size_t const cells = std::min(row.size(), grid.widths.size());
        for (std::size_t c = 0; c < cells; ++c) {
            std::string const shown = cell_display_text(row[c]);
            double const measured =
                text.measure(ui::utf8_prefix(shown, k_width_chars), k_points).width;
            double const w = std::max(k_min_width, measured + 20.0);
            // Cells only widen a column, up to 360: header 120 and a cell measuring 500 + 20 give
            // 360.
            if (w > grid.widths[c])
                grid.widths[c] = std::min(w, k_max_cell_width);
        }
    }
    grid.first_row = 0;
    grid.scroll_x = 0.0;
    grid.hovered_row.reset();
    // The current cell is row 0, column 0, or the header row when there are no rows.
    grid.current =
        CurrentCell{result.rows.empty() ? std::nullopt : std::optional<std::size_t>(0), 0};
    grid.selection = {};
    grid.selecting = false;
    grid.resizing.reset();
    grid.fit_request.reset();
    if (!result.rows.empty() && !result.columns.empty())
        select_only(grid.selection, {0, 0});
    grid.shown.clear();
    // The sort column survives a new result when that result still has it.
    if (grid.sort_column && *grid.sort_column >= result.columns.size())
        grid.sort_column.reset();
    rebuild_order(grid, result);
}

void ensure_grid(GridState& grid, QueryResult const& result, ui::TextRenderer& text,
                 std::uint64_t generation) {
    if (grid.generation != generation)
        reset_grid(grid, result, text, generation);
    else
        ensure_grid_rows(grid, result);
}

void ensure_grid_rows(GridState& grid, QueryResult const& result) {
    std::size_t const held = grid.order.size();
    std::size_t const n = result.rows.size();
    if (held == n)
        return;
    // Fewer rows than held, or a client-side sort, need a full rebuild, since new rows may belong
    // anywhere. Otherwise e.g. 100 held and 150 rows append indices 100 to 149.
    if (held > n || (grid.sort_column && !grid.server_order)) {
        rebuild_order(grid, result);
        return;
    }
    grid.order.reserve(n);
    for (std::size_t i = held; i < n; ++i)
        grid.order.push_back(i);
}

int compare_rows(Row const& a, Row const& b, std::size_t column) {
    return compare_keys(key_of(a, column), key_of(b, column));
}

void rebuild_order(GridState& grid, QueryResult const& result) {
    std::size_t const n = result.rows.size();
    grid.order.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        grid.order[i] = i;
    // Without a sort column, or when the server ordered the rows, the order stays the identity.
    if (!grid.sort_column || grid.server_order)
        return;
    std::size_t const column = *grid.sort_column;
    std::vector<SortKey> keys;
    keys.reserve(n);
    // Keys are built once per row, so the sort compares prepared keys by index instead of
    // re-reading cells.
    for (auto const& row : result.rows)
        keys.push_back(key_of(row, column));
    bool const ascending = grid.ascending;
    // stable_sort keeps equal keys in result order in both directions, because descending only
    // flips the comparison.
    std::stable_sort(grid.order.begin(), grid.order.end(), [&](std::size_t a, std::size_t b) {
        int const c = compare_keys(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
}

void sort_grid_by(GridState& grid, QueryResult const& result, std::size_t column) {
    // The selection names display rows, which now hold other rows.
    grid.selection.anchor.reset();
    // The same column toggles the direction; a new column starts ascending.
    if (grid.sort_column == column) {
        grid.ascending = !grid.ascending;
    } else {
        grid.sort_column = column;
        grid.ascending = true;
    }
    rebuild_order(grid, result);
}

std::size_t visible_rows(GridState const& grid) {
    // E.g. height 300, header 30, row 26: 270 / 26 = 10.38, so 10 whole rows; no room gives 0.
    double const room = (grid.rect.height() - grid.header_height) / grid.row_height;
    return room > 0.0 ? static_cast<std::size_t>(room) : 0;
}

double total_width(GridState const& grid) {
    double sum = 0.0;
    for (double w : grid.widths)
        sum += w;
    return sum;
}

double max_scroll_x(GridState const& grid) {
    return std::max(0.0, total_width(grid) - grid.rect.width());
}

std::size_t max_first_row(GridState const& grid, std::size_t row_count) {
    std::size_t const visible = visible_rows(grid);
    // E.g. 100 rows with 10 visible: the top row can be at most 90.
    return row_count > visible ? row_count - visible : 0;
}

void scroll_grid_rows(GridState& grid, long long delta, std::size_t row_count) {
    // Signed arithmetic, so a negative delta clamps at 0 instead of wrapping.
    long long const moved = static_cast<long long>(grid.first_row) + delta;
    auto const top = static_cast<long long>(max_first_row(grid, row_count));
    grid.first_row = static_cast<std::size_t>(std::clamp(moved, 0LL, top));
}

void scroll_grid_x(GridState& grid, double delta) {
    grid.scroll_x = std::clamp(grid.scroll_x + delta, 0.0, max_scroll_x(grid));
}

void hover_grid(GridState& grid, ui::Point p, std::size_t row_count) {
    ui::Rect const& r = grid.rect;
    grid.hovered_row.reset();
    // Outside the grid's x span or above the rows, nothing is hovered.
    if (p.x < r.x0 || p.x > r.x1 || p.y < r.y0 + grid.header_height)
        return;
    // E.g. p.y 90 below the grid's top with a 30 header and 26 rows: 60 / 26 = 2.3, so the third
    // visible row.
    auto const offset =
        static_cast<std::size_t>((p.y - r.y0 - grid.header_height) / grid.row_height);
    std::size_t const d = grid.first_row + offset;
    if (offset < visible_rows(grid) && d < row_count)
        grid.hovered_row = d;
}

std::optional<std::size_t> grid_header_hit(GridState const& grid, ui::Point p) {
    ui::Rect const& r = grid.rect;
    if (p.y < r.y0 || p.y >= r.y0 + grid.header_height || p.x < r.x0 || p.x > r.x1)
        return std::nullopt;
    // Columns are walked from the left edge shifted by the scroll; past the last column nothing is
    // hit.
    double x = r.x0 - grid.scroll_x;
    for (std::size_t c = 0; c < grid.widths.size(); ++c) {
        if (p.x >= x && p.x < x + grid.widths[c])
            return c;
        x += grid.widths[c];
    }
    return std::nullopt;
}

namespace {

// The left edge of `column` in grid content coordinates (before scrolling).
double column_x(GridState const& grid, std::size_t column) {
    double x = 0.0;
    for (std::size_t c = 0; c < column && c < grid.widths.size(); ++c)
        x += grid.widths[c];
    return x;
}

} // namespace

std::optional<CurrentCell> grid_cell_hit(GridState const& grid, ui::Point p,
                                         std::size_t row_count) {
    ui::Rect const& r = grid.rect;
    if (!r.contains(p))
        return std::nullopt;
    std::optional<std::size_t> column;
    double x = r.x0 - grid.scroll_x;
    for (std::size_t c = 0; c < grid.widths.size() && !column; ++c) {
        if (p.x >= x && p.x < x + grid.widths[c])
            column = c;
        x += grid.widths[c];
    }
    if (!column)
        return std::nullopt;
    // A point in the header gives the column with no row.
    if (p.y < r.y0 + grid.header_height)
        return CurrentCell{std::nullopt, *column};
    auto const offset =
        static_cast<std::size_t>((p.y - r.y0 - grid.header_height) / grid.row_height);
    std::size_t const d = grid.first_row + offset;
    if (offset >= visible_rows(grid) || d >= row_count)
        return std::nullopt;
    return CurrentCell{d, *column};
}

std::optional<ui::Rect> current_cell_rect(GridState const& grid) {
    ui::Rect const& r = grid.rect;
    auto const& cell = grid.current;
    // An empty grid or a column past the widths has no rectangle.
    if (r.is_empty() || cell.column >= grid.widths.size())
        return std::nullopt;
    double const x0 = r.x0 - grid.scroll_x + column_x(grid, cell.column);
    double const x1 = x0 + grid.widths[cell.column];
    double y0 = r.y0;
    if (cell.row) {
        // A row scrolled out of view has no rectangle; a nullopt row means the header cell.
        if (*cell.row < grid.first_row || *cell.row >= grid.first_row + visible_rows(grid))
            return std::nullopt;
        y0 = r.y0 + grid.header_height +
             static_cast<double>(*cell.row - grid.first_row) * grid.row_height;
    }
    double const y1 = y0 + (cell.row ? grid.row_height : grid.header_height);
    // Clipped to the grid, so a partly scrolled column gives its visible part.
    ui::Rect const shown = ui::Rect{x0, y0, x1, y1}.intersect(r);
    if (shown.is_empty())
        return std::nullopt;
    return shown;
}

void reveal_current_cell(GridState& grid, std::size_t row_count) {
    auto const& cell = grid.current;
    if (cell.row) {
        // At least 1, so a grid with no room for rows still puts the current row at first_row.
        std::size_t const visible = std::max<std::size_t>(1, visible_rows(grid));
        if (*cell.row < grid.first_row)
            grid.first_row = *cell.row;
        else if (*cell.row >= grid.first_row + visible)
            grid.first_row = *cell.row + 1 - visible;
        grid.first_row = std::min(grid.first_row, max_first_row(grid, row_count));
    }
    if (cell.column < grid.widths.size()) {
        double const x0 = column_x(grid, cell.column);
        double const x1 = x0 + grid.widths[cell.column];
        double const width = grid.rect.width();
        // A column left of the view, or wider than it, aligns its left edge; one past the right
        // edge aligns its right edge. E.g. view 300, column 250 to 400, scroll 0: scroll becomes
        // 100.
        if (x0 < grid.scroll_x || x1 - x0 > width)
            grid.scroll_x = x0;
        else if (x1 > grid.scroll_x + width)
            grid.scroll_x = x1 - width;
        grid.scroll_x = std::clamp(grid.scroll_x, 0.0, max_scroll_x(grid));
    }
}

std::string cut_cell_text(std::string text) {
    // Up to 60 bytes cannot exceed 60 code points, so the length count is skipped. Longer text
    // becomes the first 57 code points plus "…".
    if (text.size() <= 60 || ui::utf8_length(text) <= 60)
        return text;
    std::string cut(ui::utf8_prefix(text, 57));
    cut += "…";
    return cut;
}

std::string visible_controls(std::string_view text) {
    // Bytes 0xC2 and 0xE2 leave the fast path because C1 controls and U+2028/U+2029 start with
    // them, even where the sequence turns out harmless.
    auto plain = [](unsigned char c) { return c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2; };
    if (std::all_of(text.begin(), text.end(), [&](char c) { return plain(c); }))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        std::string_view const rest = text.substr(i);
        if (c == '\r' || c == '\n') {
            out += "↵";
            // CR LF counts as one line break and gives one arrow.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\t') {
            out += "⇥";
        } else if (c < 0x20) {
            // U+2400 + c: the control pictures, three UTF-8 bytes E2 90 80+c.
            out += "\xE2\x90";
            out += static_cast<char>(0x80 + c);
        } else if (c == 0x7F) {
            out += "␡";
        } else if (c == 0xC2 && rest.size() >= 2 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
                   static_cast<unsigned char>(rest[1]) <= 0x9F) {
            // A C1 control, 0xC2 followed by 0x80 to 0x9F, becomes one replacement character for
            // both bytes.
            out += "\uFFFD";
            ++i;
        } else if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
            out += "↵";
            // Three bytes in UTF-8: i += 2 plus the loop's step skips them all.
            i += 2;
        } else {
            // Every other byte is copied unchanged, so other multi-byte sequences pass through
            // whole.
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace dbc::view
