#include "app/ui/current_cell.hpp"

#include <algorithm>

namespace dbc::view {

CurrentCell clamp_cell(CurrentCell cell, GridExtent const& extent) {
    cell.column = extent.columns == 0 ? 0 : std::min(cell.column, extent.columns - 1);
    if (cell.row && extent.rows == 0)
        cell.row.reset();
    else if (cell.row)
        cell.row = std::min(*cell.row, extent.rows - 1);
    return cell;
}

std::optional<CurrentCell> move_cell(CurrentCell cell, ui::KeyEvent const& key,
                                     GridExtent const& extent) {
    if (!key.pressed || !key.key || key.modifiers.alt || key.modifiers.shift)
        return std::nullopt;
    cell = clamp_cell(cell, extent);
    std::size_t const last_column = extent.columns == 0 ? 0 : extent.columns - 1;
    std::size_t const page = std::max<std::size_t>(1, extent.page);
    // Rows counted with the header as row 0, so Up from the first row reaches the header.
    std::size_t at = cell.row ? *cell.row + 1 : 0;
    std::size_t const last = extent.rows;
    bool const control = key.modifiers.control;
    // Control goes with Home and End only; Control+Page Up/Down page the Data tab.
    if (control && !key.is(ui::NamedKey::Home) && !key.is(ui::NamedKey::End))
        return std::nullopt;
    switch (*key.key) {
    case ui::NamedKey::ArrowLeft:
        cell.column = cell.column == 0 ? 0 : cell.column - 1;
        break;
    case ui::NamedKey::ArrowRight:
        cell.column = std::min(cell.column + 1, last_column);
        break;
    case ui::NamedKey::ArrowUp:
        at = at == 0 ? 0 : at - 1;
        break;
    case ui::NamedKey::ArrowDown:
        at = std::min(at + 1, last);
        break;
    case ui::NamedKey::Home:
        if (control)
            at = std::min<std::size_t>(1, last);
        else
            cell.column = 0;
        break;
    case ui::NamedKey::End:
        if (control)
            at = last;
        else
            cell.column = last_column;
        break;
    case ui::NamedKey::PageUp:
        // A page up from the rows stops at the first row; only Up reaches the header.
        if (at > 0)
            at = std::max<std::size_t>(1, at > page ? at - page : 0);
        break;
    case ui::NamedKey::PageDown:
        at = std::min(at + page, last);
        break;
    default:
        return std::nullopt;
    }
    cell.row = at == 0 ? std::nullopt : std::optional<std::size_t>(at - 1);
    return cell;
}

} // namespace dbc::view
