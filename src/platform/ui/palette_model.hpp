#pragma once

// The command palette's state, without drawing: the query, the ranked rows merged from the
// application's search catalog and an index of every action of every resource, the selection,
// and the steps an invocation goes through (a resource's other actions, a text parameter, a
// confirmation). UI thread only; the provider it reads may be read from any thread.

#include "platform/actions/resource.hpp"
#include "platform/search/provider.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dbc::ui {

enum class PaletteView : std::uint8_t {
    Results,   // the ranked rows for the query
    Actions,   // every action of one resource
    Parameter, // the text an action asks for
    Confirm,   // a destructive action waiting for a yes
};

struct PaletteRow {
    actions::ActionAddress address;
    std::string title;
    std::string subtitle;
    std::string provider;
    // The resource offers other actions than this one (→ or Tab lists them).
    bool more_actions = false;
    // Actions view: why the action cannot run now.
    std::optional<std::string> unavailable;
    bool destructive = false;
    // The keys that run the action in the window ("Ctrl+S"); empty for none.
    std::string shortcut;
};

// What the palette hands its host to run, and how.
struct PaletteFire {
    actions::EncodedAction action;
    actions::Execution execution = actions::Execution::Immediate;
    std::string label; // "Export CSV · Current query result"
};

// Every action of every searchable resource can be found by its label, as a row titled
// "<action label> · <entry title>". The actions of resources with several actions are indexed
// in a small catalog of their own. Resources with one action (the many tables and columns of a
// large catalog) are not indexed again: they are grouped by their action's label, and a query
// whose words name a label is answered from the application's catalog with the other words.
// Built from the provider's catalog (every entry read, every resource looked up) and rebuilt
// when the catalog's generation changes.
class PaletteActionIndex {
public:
    struct Member {
        std::string resource_id;
        std::string verb;
        std::string title; // of the resource's search entry
        std::string subtitle;
        std::string provider;
    };
    // The resources whose one action has this label, in catalog order.
    struct LabelGroup {
        std::string label;
        std::vector<std::string> tokens; // normalised words of the label
        std::vector<Member> members;
    };
    struct Single {
        std::uint32_t group = 0;
        std::uint32_t member = 0;
    };

    bool is_current(search::ResourceProvider const& provider) const;
    void rebuild(search::ResourceProvider const& provider);

    // The actions of resources with several actions.
    search::SearchCatalog const& catalog() const { return m_catalog; }
    std::vector<LabelGroup> const& label_groups() const { return m_groups; }
    // Where a one-action resource is grouped; null for others.
    Single const* single(std::string_view resource_id) const;
    bool has_several_actions(std::string_view resource_id) const;
    // The title of the resource's own search entry, when it has one.
    std::optional<std::string> entry_title(std::string_view resource_id) const;
    // Entries of the provider's catalog read by the last rebuild.
    std::size_t entries_read() const { return m_entries_read; }

private:
    bool m_built = false;
    std::uint64_t m_generation = 0;
    std::size_t m_entries_read = 0;
    search::SearchCatalog m_catalog;
    std::vector<LabelGroup> m_groups;
    std::unordered_map<std::string, Single> m_single;
    // Entry titles of the resources with several actions.
    std::unordered_map<std::string, std::string> m_titles;
};

class PaletteModel {
public:
    static constexpr std::size_t k_page = 50;

    PaletteModel() = default;
    // The ranked streams read the model's own catalogs: it stays where it was built.
    PaletteModel(PaletteModel const&) = delete;
    PaletteModel& operator=(PaletteModel const&) = delete;

    // Opens on `provider` (null: an empty palette) with an empty query.
    void open(search::ResourceProvider const* provider);
    void close();
    bool is_open() const { return m_open; }
    // UI thread, once per frame while open: follows a changed catalog (the rows are ranked
    // again and the selection stays on the same action when it is still there).
    void refresh();

    // ---- the input
    // Results view: the search query; Actions view: a filter over the labels; Parameter view:
    // the parameter's text. Confirm view ignores it.
    void set_input(std::string_view text);
    std::string const& input() const { return m_input; }

    PaletteView view() const { return m_view; }
    std::vector<PaletteRow> const& rows() const { return m_rows; }
    // Loads more rows when the merged ranking has more (Results view).
    bool has_more_rows() const;
    void load_more();
    std::optional<std::size_t> selected() const { return m_selected; }
    // Moves the selection by `delta` rows, clamped; loads more rows when it reaches the end.
    void move_selection(int delta);
    void select(std::size_t index);

    // A line of text under the input: an unavailable action's message, a failure.
    std::optional<std::string> const& notice() const { return m_notice; }
    bool notice_is_error() const { return m_notice_error; }
    void set_notice(std::string text, bool error);

    // ---- steps
    // Enter on the selected row (or `index`): fires the action, or moves to its parameter or
    // confirmation, or shows why it cannot run.
    std::optional<PaletteFire> activate();
    std::optional<PaletteFire> activate_row(std::size_t index);
    // → or Tab: the selected row's resource with all its actions.
    bool show_actions();
    // Parameter view: fires with the input's text (or asks for confirmation first).
    std::optional<PaletteFire> submit_parameter();
    // Confirm view: fires the action waiting for confirmation.
    std::optional<PaletteFire> confirm();
    // Escape: one step back; false when already in the results (the caller closes).
    bool back();

    // ---- what the views show
    // Actions, Parameter and Confirm views: the resource's title ("Current query result").
    std::string const& subject() const { return m_subject; }
    // Parameter and Confirm views: the pending action's label and spec.
    std::string const& pending_label() const { return m_pending_label; }
    std::optional<actions::TextParameter> const& pending_parameter() const {
        return m_pending_parameter;
    }
    // Confirm view: the parameter text that will be sent, when the action has one.
    std::optional<std::string> const& pending_text() const { return m_pending_text; }

    PaletteActionIndex const& action_index() const { return m_index; }

private:
    struct Stream {
        std::function<std::expected<search::SearchPage, std::string>(
            std::optional<search::SearchCursor> const&)>
            fetch;
        std::vector<search::SearchResult> loaded;
        std::size_t position = 0;
        std::optional<search::SearchCursor> next;
        bool started = false;
        search::SearchResult const* head();
    };
    struct Pending {
        actions::ActionAddress address;
        PaletteView from = PaletteView::Results;
        std::optional<std::string> text;
    };

    void requery();
    // Streams of the one-action resources whose label the query's words name.
    void add_label_streams(std::string const& normalized);
    void fill_rows(std::size_t count);
    void rebuild_listed();
    void rebuild_actions_rows();
    std::string title_of(actions::Resource const& resource) const;
    std::optional<actions::Resource> lookup(std::string_view id) const;
    std::optional<PaletteFire> begin(actions::ActionAddress const& address, PaletteView from);
    std::optional<PaletteFire> fire(std::optional<std::string> text);
    void enter_view(PaletteView view, std::string input);
    void clear_notice();

    search::ResourceProvider const* m_provider = nullptr;
    bool m_open = false;
    PaletteView m_view = PaletteView::Results;
    std::string m_input;
    std::string m_results_query; // kept while another view is shown
    std::vector<PaletteRow> m_rows;
    std::optional<std::size_t> m_selected;
    std::optional<std::string> m_notice;
    bool m_notice_error = false;

    PaletteActionIndex m_index;
    // The top-level resources the provider lists (the workspace's actions), indexed the same
    // way; rebuilt on every query because their actions follow state the catalog does not.
    std::vector<actions::Resource> m_listed;
    search::SearchCatalog m_listed_catalog;
    std::vector<Stream> m_streams;
    std::unordered_set<std::string> m_emitted;

    // Actions view.
    std::optional<actions::Resource> m_resource;
    std::string m_subject;
    // Parameter and Confirm views.
    std::optional<Pending> m_pending;
    std::string m_pending_label;
    std::optional<actions::TextParameter> m_pending_parameter;
    std::optional<std::string> m_pending_text;
};

} // namespace dbc::ui
