#pragma once

// The rows the Data grid shows: the loaded page with the stage drawn over it. Edited cells show
// their staged value, new rows follow the page's rows (a column left to its default reads
// "DEFAULT"), and each row knows what the stage holds for it. Rebuilt only when the page or the
// stage changed. UI thread only.

#include "app/edit/edit_stage.hpp"
#include "engines/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dbc {

inline constexpr std::string_view k_default_marker = "DEFAULT";

enum class RowMark : std::uint8_t { None, Edited, New, Deleted, Conflict };

// The staged state of one shown cell.
enum class CellMark : std::uint8_t { None, Edited, Default };

struct StagedRows {
    // The page's rows, then the new rows.
    QueryResult rows;
    // Per shown row.
    std::vector<RowMark> marks;
    // Per shown row: its key (empty for new rows and rows without a usable key).
    std::vector<std::vector<Cell>> keys;
    std::size_t loaded = 0;

    CellMark cell_mark(std::size_t row, std::size_t column, EditStage const& stage) const;
    // The new row's index in the stage for a shown row past the loaded ones.
    std::optional<std::size_t> new_row(std::size_t row) const {
        return row >= loaded && row < rows.rows.size() ? std::optional(row - loaded) : std::nullopt;
    }
};

// Keeps the shown rows for one page and one version of the stage.
class StagedRowsCache {
public:
    // `row_ids` as DataView::row_ids; `generation` names the page.
    StagedRows const& get(QueryResult const& loaded, std::vector<Cell> const& row_ids,
                          EditStage const& stage, std::uint64_t generation) const;
    // Counts rebuilds, so a grid can drop texts it measured for an earlier build.
    std::uint64_t builds() const { return m_builds; }

private:
    mutable StagedRows m_rows;
    mutable std::optional<std::uint64_t> m_generation;
    mutable std::uint64_t m_version = 0;
    mutable EditTarget m_target;
    mutable std::uint64_t m_builds = 0;
};

} // namespace dbc
