/*
 * Holds the palette's state and ranking across four views: Results, Actions, Parameter and
 * Confirm, moved between by show_actions, begin, submit_parameter, confirm and back.
 * PaletteActionIndex reads the provider's whole catalog once per catalog generation. It groups
 * resources that have one action by that action's label, and turns resources with several actions
 * into entries of its own catalog titled "action · title". In the results view, requery builds
 * lazily paged Streams (listed resources, the provider's search, the index catalog, and one for
 * each label group the query names), and fill_rows merges them by score, skipping addresses
 * already shown. Firing looks the resource up again, so an action that has gone or become
 * unavailable leaves a notice instead of a PaletteFire.
 */
#include "platform/ui/palette_model.hpp"

#include "platform/search/normalize.hpp"

#include <algorithm>

namespace dbc::ui {

namespace {

// Most resources read by list_resources on each requery; their actions make up the listed catalog.
constexpr std::size_t k_listed_limit = 64;
// What a query word naming an action's label adds, as the catalog scores a title word: a
// whole word 3 and the start of a word 2, plus 0.5 for being in the title.
constexpr double k_label_word_exact = 3.5;
constexpr double k_label_word_prefix = 2.5;
// Pages read from the application's catalog when most of a page may be filtered away.
constexpr std::size_t k_filtered_page = 200;
constexpr std::string_view k_gone = "This item is no longer available";

// For example, "Open" and "Report" give "Open · Report"; an empty subject leaves the action label
// alone.
std::string join_title(std::string_view action_label, std::string_view subject) {
    std::string out(action_label);
    if (!subject.empty()) {
        out += " · ";
        out += subject;
    }
    return out;
}

// Every word of `filter` starts a word of `label` (both normalised).
bool label_matches(std::string_view label, std::string_view filter) {
    // An empty filter, or one with no words, keeps every label. Word order does not matter: the
    // filter "fi re" matches the label "rename file", because "file" starts with "fi" and "rename"
    // starts with "re".
    auto const wanted = search::index_tokens(search::normalize_search_text(filter));
    if (wanted.empty())
        return true;
    auto const words = search::index_tokens(search::normalize_search_text(label));
    return std::all_of(wanted.begin(), wanted.end(), [&](std::string const& w) {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string const& word) { return word.starts_with(w); });
    });
}

} // namespace

// ---- PaletteActionIndex

bool PaletteActionIndex::is_current(search::ResourceProvider const& provider) const {
    // Stale until the first rebuild, and again whenever the provider's generation differs from the
    // one the last rebuild read.
    return m_built && provider.search_stats().generation == m_generation;
}

// Everything is rebuilt from scratch. Each resource is handled once, at its first result: a
// resource with one action joins the group of that action's label, while a resource with several
// actions contributes one catalog entry for each action. Results that are not action addresses,
// that point at resources the provider no longer finds, or whose resources have no actions, are
// skipped.
void PaletteActionIndex::rebuild(search::ResourceProvider const& provider) {
    // The generation is read first: a catalog that changes while it is read makes the cursor
    // stale, the reading stops short, and the next refresh reads it again.
    std::uint64_t const generation = provider.search_stats().generation;
    std::vector<search::SearchEntry> entries;
    std::unordered_set<std::string> keys;
    m_groups.clear();
    m_single.clear();
    m_titles.clear();
    m_entries_read = 0;
    std::unordered_map<std::string, std::uint32_t> group_of_label;
    std::optional<search::SearchCursor> cursor;
    for (;;) {
        // An empty query with the largest page size walks the whole catalog in its own order.
        auto page = provider.search_page("", search::SearchCatalog::k_max_page, cursor);
        if (!page)
            break;
        for (auto& result : page->results) {
            // Every result seen is counted, including those skipped below.
            ++m_entries_read;
            auto const address = result.action_address();
            // A resource already placed in either map is skipped, so later results for it add
            // nothing.
            if (!address || m_titles.contains(address->resource_id) ||
                m_single.contains(address->resource_id))
                continue;
            auto const resource = provider.lookup_resource(address->resource_id);
            if (!resource || resource->actions.empty())
                continue;
            if (resource->actions.size() == 1) {
                auto const& spec = resource->actions.front();
                // For example, two resources whose only action is labelled "Open" share one group:
                // the first creates the group, and the two become its members 0 and 1.
                auto [it, added] = group_of_label.try_emplace(
                    spec.label(), static_cast<std::uint32_t>(m_groups.size()));
                if (added) {
                    m_groups.push_back(
                        {spec.label(),
                         search::index_tokens(search::normalize_search_text(spec.label())),
                         {}});
                }
                auto& group = m_groups[it->second];
                // The member index is the group's size taken before the push_back below, so it
                // names the member appended next.
                m_single.emplace(resource->id, Single{it->second, static_cast<std::uint32_t>(
                                                                      group.members.size())});
                group.members.push_back({resource->id, spec.verb(), std::move(result.title),
                                         std::move(result.subtitle), std::move(result.provider)});
                continue;
            }
            // The recorded title is the resource's search title, which entry_title and
            // has_several_actions rely on.
            m_titles.emplace(resource->id, result.title);
            for (auto const& spec : resource->actions) {
                search::SearchEntry entry;
                entry.key = search::action_key({resource->id, spec.verb()});
                // An action key already added is not added a second time.
                if (!keys.insert(entry.key).second)
                    continue;
                entry.provider = result.provider;
                entry.title = join_title(spec.label(), result.title);
                entry.subtitle = result.subtitle;
                entries.push_back(std::move(entry));
            }
        }
        if (!page->next)
            break;
        cursor = page->next;
    }
    if (!m_catalog.replace_entries(std::move(entries))) {
        // More actions than a catalog holds: none are offered by label rather than some.
        (void)m_catalog.replace_entries({}); // an empty list is always accepted
    }
    // The generation recorded is the one read before the pages, so a change during the read leaves
    // is_current false.
    m_generation = generation;
    m_built = true;
}

// The pointer stays valid only until the next rebuild clears the map.
PaletteActionIndex::Single const* PaletteActionIndex::single(std::string_view resource_id) const {
    auto const it = m_single.find(std::string(resource_id));
    return it == m_single.end() ? nullptr : &it->second;
}

// True only for resources indexed with two or more actions.
bool PaletteActionIndex::has_several_actions(std::string_view resource_id) const {
    return m_titles.contains(std::string(resource_id));
}

// A resource with several actions is found by its recorded title; a single-action resource is
// found through its group member's title.
std::optional<std::string> PaletteActionIndex::entry_title(std::string_view resource_id) const {
    if (auto it = m_titles.find(std::string(resource_id)); it != m_titles.end())
        return it->second;
    if (auto const* s = single(resource_id))
        return m_groups[s->group].members[s->member].title;
    return std::nullopt;
}

// ---- PaletteModel::Stream

search::SearchResult const* PaletteModel::Stream::head() {
    // Returns the next unconsumed result, fetching pages until one is available. The first fetch
    // has no cursor; after that, a missing next cursor means the stream is finished. A page that
    // comes back empty but has a next cursor simply loops to fetch again.
    while (position >= loaded.size()) {
        if (started && !next)
            return nullptr;
        auto page = fetch(started ? next : std::nullopt);
        started = true;
        if (!page) {
            // A stale cursor (the catalog changed under it) ends this stream; the next
            // refresh ranks everything again.
            next.reset();
            return nullptr;
        }
        // The consumed prefix is dropped before the new page is appended, so loaded holds only
        // results not yet taken, and position goes back to 0.
        loaded.erase(loaded.begin(), loaded.begin() + static_cast<std::ptrdiff_t>(position));
        position = 0;
        loaded.insert(loaded.end(), std::make_move_iterator(page->results.begin()),
                      std::make_move_iterator(page->results.end()));
        next = page->next;
    }
    return &loaded[position];
}

// ---- PaletteModel

void PaletteModel::open(search::ResourceProvider const* provider) {
    // Opening always starts in the results view with empty input. The index is rebuilt only if the
    // catalog changed since it was last built.
    m_provider = provider;
    m_open = true;
    m_view = PaletteView::Results;
    m_input.clear();
    m_results_query.clear();
    m_resource.reset();
    m_pending.reset();
    clear_notice();
    if (m_provider && !m_index.is_current(*m_provider))
        m_index.rebuild(*m_provider);
    requery();
}

void PaletteModel::close() {
    // The provider and the index are kept, so reopening skips the rebuild while the catalog's
    // generation is unchanged.
    m_open = false;
    m_streams.clear();
    m_rows.clear();
    m_selected.reset();
    m_resource.reset();
    m_pending.reset();
    m_listed.clear();
    clear_notice();
}

void PaletteModel::refresh() {
    // Nothing is done unless the catalog's generation changed. The Parameter and Confirm views are
    // left as they are, because fire looks the resource up again anyway.
    if (!m_open || !m_provider || m_index.is_current(*m_provider))
        return;
    m_index.rebuild(*m_provider);
    if (m_view == PaletteView::Results) {
        // The selected row is found again by its address after the requery; if it is gone, the
        // selection stays on the first row that requery chose.
        std::optional<actions::ActionAddress> kept;
        if (m_selected)
            kept = m_rows[*m_selected].address;
        requery();
        if (kept) {
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].address == *kept) {
                    m_selected = i;
                    break;
                }
            }
        }
    } else if (m_view == PaletteView::Actions && m_resource) {
        auto fresh = lookup(m_resource->id);
        if (!fresh) {
            // enter_view clears the notice, so the notice that the item is gone is set only after
            // the view has changed.
            enter_view(PaletteView::Results, m_results_query);
            requery();
            set_notice(std::string(k_gone), true);
            return;
        }
        m_resource = std::move(fresh);
        rebuild_actions_rows();
    }
}

void PaletteModel::set_input(std::string_view text) {
    // Text equal to the current input does nothing, so the same value set again does not reset the
    // rows or the selection. In the Parameter and Confirm views the text is only stored.
    if (text == m_input)
        return;
    m_input = std::string(text);
    clear_notice();
    if (m_view == PaletteView::Results)
        requery();
    else if (m_view == PaletteView::Actions)
        rebuild_actions_rows();
}

void PaletteModel::set_notice(std::string text, bool error) {
    m_notice = std::move(text);
    m_notice_error = error;
}

void PaletteModel::clear_notice() {
    m_notice.reset();
    m_notice_error = false;
}

std::optional<actions::Resource> PaletteModel::lookup(std::string_view id) const {
    if (!m_provider)
        return std::nullopt;
    return m_provider->lookup_resource(id);
}

std::string PaletteModel::title_of(actions::Resource const& resource) const {
    // Prefers the search title recorded by the index, and falls back to the resource's own label.
    return m_index.entry_title(resource.id).value_or(resource.label);
}

void PaletteModel::rebuild_listed() {
    // Rebuilt on every requery. Each action becomes an entry titled with its label, with the
    // resource label as provider and as search text, so a query for a resource's name finds its
    // actions. An unavailability message takes the subtitle in preference to a parameter label.
    m_listed = m_provider ? m_provider->list_resources(std::nullopt, k_listed_limit)
                          : std::vector<actions::Resource>{};
    std::vector<search::SearchEntry> entries;
    for (auto const& resource : m_listed) {
        for (auto const& spec : resource.actions) {
            search::SearchEntry entry;
            entry.key = search::action_key({resource.id, spec.verb()});
            entry.provider = resource.label;
            entry.title = spec.label();
            if (spec.unavailability())
                entry.subtitle = spec.unavailability()->message;
            else if (spec.parameter())
                entry.subtitle = spec.parameter()->label;
            entry.search_text = resource.label;
            entries.push_back(std::move(entry));
        }
    }
    if (!m_listed_catalog.replace_entries(std::move(entries)))
        (void)m_listed_catalog.replace_entries({}); // an empty list is always accepted
}

void PaletteModel::requery() {
    // The query is captured by value, so each stream keeps the text it was built for. The streams
    // capture this and are owned by m_streams.
    m_streams.clear();
    m_emitted.clear();
    m_rows.clear();
    m_selected.reset();
    if (!m_provider)
        return;
    rebuild_listed();
    std::string const query = m_input;
    Stream listed{[this, query](std::optional<search::SearchCursor> const& cursor) {
                      return m_listed_catalog.query_page(query, k_page, cursor);
                  },
                  {},
                  0,
                  {},
                  false};
    Stream catalog{[this, query](std::optional<search::SearchCursor> const& cursor) {
                       return m_provider->search_page(query, k_page, cursor);
                   },
                   {},
                   0,
                   {},
                   false};
    Stream by_label{[this, query](std::optional<search::SearchCursor> const& cursor) {
                        return m_index.catalog().query_page(query, k_page, cursor);
                    },
                    {},
                    0,
                    {},
                    false};
    // Equal scores go to the earlier stream. An empty query lists the workspace's actions
    // first, then the catalog in its own order (the action rows would only repeat it).
    if (search::normalize_search_text(query).empty()) {
        m_streams.push_back(std::move(listed));
        m_streams.push_back(std::move(catalog));
    } else {
        // With text, the order is: the provider's catalog, then the index's action entries, then
        // the label groups, then the listed actions. Because fill_rows picks only a strictly
        // higher score, equal scores go to the stream earlier in this order.
        m_streams.push_back(std::move(catalog));
        m_streams.push_back(std::move(by_label));
        add_label_streams(search::normalize_search_text(query));
        m_streams.push_back(std::move(listed));
    }
    // Only the first page of rows is loaded now; move_selection and load_more fetch more when
    // asked.
    fill_rows(k_page);
    if (!m_rows.empty())
        m_selected = 0;
}

void PaletteModel::add_label_streams(std::string const& normalized) {
    auto const words = search::index_tokens(normalized);
    auto const& groups = m_index.label_groups();
    for (std::uint32_t g = 0; g < groups.size(); ++g) {
        auto const& group = groups[g];
        // The words naming the label score as title words of the catalog do (whole word or
        // start of a word, with the title's bonus); the others must find the resource.
        double bonus = 0.0;
        std::string rest;
        for (auto const& word : words) {
            double best = 0.0;
            for (auto const& token : group.tokens) {
                if (token == word)
                    best = k_label_word_exact;
                else if (token.starts_with(word))
                    best = std::max(best, k_label_word_prefix);
            }
            if (best > 0.0) {
                bonus += best;
            } else {
                if (!rest.empty())
                    rest += ' ';
                rest += word;
            }
        }
        // A group that names no query word adds no stream.
        if (bonus == 0.0)
            continue;
        auto row_of = [&group](PaletteActionIndex::Member const& m, double score) {
            // Each row carries the member's action key and the title "label · member title".
            return search::SearchResult{search::action_key({m.resource_id, m.verb}), m.provider,
                                        join_title(group.label, m.title), m.subtitle, score};
        };
        Stream stream;
        if (rest.empty()) {
            // Every resource of the group, in catalog order.
            stream.fetch = [this, g, bonus,
                            row_of](std::optional<search::SearchCursor> const& cursor)
                -> std::expected<search::SearchPage, std::string> {
                auto const& members = m_index.label_groups()[g].members;
                // Only the cursor's offset is read; it indexes into the members, k_page at a time.
                std::size_t const from = cursor ? cursor->offset : 0;
                std::size_t const to = std::min(members.size(), from + k_page);
                search::SearchPage page;
                page.total = members.size();
                for (std::size_t i = from; i < to; ++i)
                    page.results.push_back(row_of(members[i], bonus));
                if (to < members.size())
                    page.next = search::SearchCursor{0, {}, to};
                return page;
            };
        } else {
            // The other words on the application's catalog, keeping this group's resources.
            stream.fetch = [this, g, bonus, rest,
                            row_of](std::optional<search::SearchCursor> const& cursor)
                -> std::expected<search::SearchPage, std::string> {
                // Larger pages are read because most results are dropped here. The provider's next
                // cursor and total pass through unchanged, so a page may come back empty while the
                // stream goes on.
                auto page = m_provider->search_page(rest, k_filtered_page, cursor);
                if (!page)
                    return page;
                auto const& members = m_index.label_groups()[g].members;
                search::SearchPage kept;
                kept.next = page->next;
                kept.total = page->total;
                for (auto const& result : page->results) {
                    auto const address = result.action_address();
                    auto const* s = address ? m_index.single(address->resource_id) : nullptr;
                    // Keeps a result only when its resource is a single-action member of this
                    // group.
                    if (s && s->group == g)
                        kept.results.push_back(row_of(members[s->member], bonus + result.score));
                }
                return kept;
            };
        }
        m_streams.push_back(std::move(stream));
    }
}

// Merges the streams: each pass takes the head with the highest score, and a strict comparison
// leaves ties with the earlier stream. The loop stops once no stream has a head; a skipped
// duplicate does not count toward the target, so the loop keeps going until enough rows are added.
void PaletteModel::fill_rows(std::size_t count) {
    while (m_rows.size() < count) {
        Stream* best = nullptr;
        double best_score = 0.0;
        for (auto& stream : m_streams) {
            auto const* head = stream.head();
            if (head && (!best || head->score > best_score)) {
                best = &stream;
                best_score = head->score;
            }
        }
        if (!best)
            return;
        search::SearchResult result = std::move(best->loaded[best->position++]);
        auto address = result.action_address();
        // An action found both by its entry and by its label is shown once, where it ranks
        // best.
        if (!address || !m_emitted.insert(address->encode()).second)
            continue;
        PaletteRow row;
        // more_actions comes first from the index. The provider is asked only for resources that
        // neither the index nor the listed set knows, and a listed resource then overrides the
        // value with its own action count. Only listed rows carry the unavailable, destructive and
        // shortcut details.
        row.more_actions = m_index.has_several_actions(address->resource_id);
        bool const listed =
            std::any_of(m_listed.begin(), m_listed.end(),
                        [&](actions::Resource const& r) { return r.id == address->resource_id; });
        if (!row.more_actions && !listed && m_index.single(address->resource_id) == nullptr) {
            // Found by the provider's own search, outside its catalog's entries (the index
            // never saw it): the provider says what it offers.
            if (auto resource = lookup(address->resource_id))
                row.more_actions = resource->actions.size() > 1;
        }
        for (auto const& resource : m_listed) {
            if (resource.id != address->resource_id)
                continue;
            row.more_actions = resource.actions.size() > 1;
            if (auto const* spec = resource.action(address->verb); spec) {
                if (spec->unavailability())
                    row.unavailable = spec->unavailability()->message;
                row.destructive = spec->is_destructive();
                row.shortcut = spec->shortcut_keys();
            }
        }
        row.address = std::move(*address);
        row.title = std::move(result.title);
        row.subtitle = std::move(result.subtitle);
        row.provider = std::move(result.provider);
        m_rows.push_back(std::move(row));
    }
}

bool PaletteModel::has_more_rows() const {
    // Outside the results view there is nothing to load. A stream that has not started, still
    // holds loaded results, or has a next cursor may yet produce rows.
    if (m_view != PaletteView::Results)
        return false;
    for (auto const& stream : m_streams) {
        if (stream.position < stream.loaded.size() || !stream.started || stream.next)
            return true;
    }
    return false;
}

void PaletteModel::load_more() {
    if (m_view == PaletteView::Results)
        fill_rows(m_rows.size() + k_page);
}

void PaletteModel::select(std::size_t index) {
    if (index < m_rows.size())
        m_selected = index;
}

void PaletteModel::move_selection(int delta) {
    if (m_rows.empty())
        return;
    // No selection counts as -1, so a delta of +1 selects the first row, and any target below 0
    // becomes 0. For example, with 10 rows, row 8 selected and a delta of +1: the target is 9, and
    // since 9 + 1 reaches 10, more rows are loaded before the target is clamped to the last row. A
    // load that adds nothing stops the loop, even if has_more_rows is still true.
    long const current = m_selected ? static_cast<long>(*m_selected) : -1;
    long target = std::max(0L, current + delta);
    // Reaching the end of what is loaded loads the next rows.
    while (static_cast<std::size_t>(target) + 1 >= m_rows.size() && has_more_rows()) {
        std::size_t const before = m_rows.size();
        load_more();
        if (m_rows.size() == before)
            break;
    }
    target = std::min(target, static_cast<long>(m_rows.size()) - 1);
    m_selected = static_cast<std::size_t>(target);
}

void PaletteModel::rebuild_actions_rows() {
    // Lists the current resource's actions whose labels match the input, unavailable ones
    // included, with the reason shown as their subtitle.
    m_rows.clear();
    m_selected.reset();
    if (!m_resource)
        return;
    for (auto const& spec : m_resource->actions) {
        if (!label_matches(spec.label(), m_input))
            continue;
        PaletteRow row;
        row.address = {m_resource->id, spec.verb()};
        row.title = spec.label();
        if (spec.unavailability()) {
            row.unavailable = spec.unavailability()->message;
            row.subtitle = spec.unavailability()->message;
        } else if (spec.parameter()) {
            row.subtitle = spec.parameter()->label;
        }
        row.destructive = spec.is_destructive();
        row.shortcut = spec.shortcut_keys();
        m_rows.push_back(std::move(row));
    }
    if (!m_rows.empty())
        m_selected = 0;
}

void PaletteModel::enter_view(PaletteView view, std::string input) {
    // Only leaving the results view saves the query for back to restore; moves between the other
    // views keep the saved query.
    if (m_view == PaletteView::Results && view != PaletteView::Results)
        m_results_query = m_input;
    m_view = view;
    m_input = std::move(input);
    clear_notice();
}

bool PaletteModel::show_actions() {
    // Stays in the results view with an error notice if the resource is gone. The input is
    // emptied, so all actions are listed, and the selection moves to the action of the row that
    // was chosen.
    if (m_view != PaletteView::Results || !m_selected)
        return false;
    auto const address = m_rows[*m_selected].address;
    auto resource = lookup(address.resource_id);
    if (!resource) {
        set_notice(std::string(k_gone), true);
        return false;
    }
    m_subject = title_of(*resource);
    m_resource = std::move(resource);
    enter_view(PaletteView::Actions, {});
    rebuild_actions_rows();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].address.verb == address.verb)
            m_selected = i;
    }
    return true;
}

std::optional<PaletteFire> PaletteModel::activate() {
    // Enter means different things in each view: it activates the selected row, submits the
    // parameter, or confirms.
    switch (m_view) {
    case PaletteView::Results:
    case PaletteView::Actions:
        if (!m_selected)
            return std::nullopt;
        return activate_row(*m_selected);
    case PaletteView::Parameter:
        return submit_parameter();
    case PaletteView::Confirm:
        return confirm();
    }
    return std::nullopt;
}

std::optional<PaletteFire> PaletteModel::activate_row(std::size_t index) {
    // Only rows of the Results and Actions views can be activated; the row becomes selected before
    // its action begins.
    if (index >= m_rows.size() ||
        (m_view != PaletteView::Results && m_view != PaletteView::Actions))
        return std::nullopt;
    m_selected = index;
    return begin(m_rows[index].address, m_view);
}

std::optional<PaletteFire> PaletteModel::begin(actions::ActionAddress const& address,
                                               PaletteView from) {
    // An unavailable action shows its message as a plain notice. Otherwise the pending action
    // records the view it came from, so back can return to it. An action with a parameter asks for
    // the text first; a destructive action asks for confirmation; any other action fires at once
    // with no text.
    auto resource = lookup(address.resource_id);
    auto const* spec = resource ? resource->action(address.verb) : nullptr;
    if (!spec) {
        set_notice(std::string(k_gone), true);
        return std::nullopt;
    }
    if (auto const& unavailable = spec->unavailability()) {
        // Shown, and nothing else happens.
        set_notice(unavailable->message, false);
        return std::nullopt;
    }
    m_subject = title_of(*resource);
    m_pending = Pending{address, from, std::nullopt};
    m_pending_label = spec->label();
    m_pending_parameter = spec->parameter();
    m_pending_text.reset();
    if (spec->parameter()) {
        enter_view(PaletteView::Parameter, {});
        return std::nullopt;
    }
    if (spec->is_destructive()) {
        enter_view(PaletteView::Confirm, {});
        return std::nullopt;
    }
    return fire(std::nullopt);
}

std::optional<PaletteFire> PaletteModel::submit_parameter() {
    // For a destructive action the entered text is kept in the pending action and the Confirm view
    // opens; back then puts the text back into the parameter input.
    if (m_view != PaletteView::Parameter || !m_pending)
        return std::nullopt;
    auto resource = lookup(m_pending->address.resource_id);
    auto const* spec = resource ? resource->action(m_pending->address.verb) : nullptr;
    if (!spec) {
        set_notice(std::string(k_gone), true);
        return std::nullopt;
    }
    if (spec->is_destructive()) {
        m_pending->text = m_input;
        m_pending_text = m_input;
        enter_view(PaletteView::Confirm, {});
        return std::nullopt;
    }
    return fire(m_input);
}

std::optional<PaletteFire> PaletteModel::confirm() {
    // The stored text is empty when the action takes no parameter, and fire then encodes it with
    // empty arguments.
    if (m_view != PaletteView::Confirm || !m_pending)
        return std::nullopt;
    return fire(m_pending->text);
}

// The resource is looked up again: what was shown may have changed while the user typed or
// read the confirmation.
std::optional<PaletteFire> PaletteModel::fire(std::optional<std::string> text) {
    auto resource = lookup(m_pending->address.resource_id);
    auto const* spec = resource ? resource->action(m_pending->address.verb) : nullptr;
    if (!spec) {
        set_notice(std::string(k_gone), true);
        return std::nullopt;
    }
    if (auto const& unavailable = spec->unavailability()) {
        set_notice(unavailable->message, false);
        return std::nullopt;
    }
    // An action with text is encoded with fire_text; any other is encoded with empty arguments. An
    // encoding error becomes an error notice and the view stays where it was. The label "action ·
    // title" is what the task row later shows.
    auto encoded = text ? spec->fire_text(*text) : spec->fire(actions::ActionArgs{});
    if (!encoded) {
        set_notice(encoded.error().message, true);
        return std::nullopt;
    }
    return PaletteFire{std::move(*encoded), spec->execution_setting(),
                       join_title(spec->label(), title_of(*resource))};
}

bool PaletteModel::back() {
    // Returns false only in the results view, where there is nothing to go back to.
    switch (m_view) {
    case PaletteView::Results:
        return false;
    case PaletteView::Actions:
        enter_view(PaletteView::Results, m_results_query);
        m_resource.reset();
        requery();
        return true;
    case PaletteView::Parameter:
    case PaletteView::Confirm: {
        if (m_view == PaletteView::Confirm && m_pending && m_pending->text) {
            std::string text = *m_pending->text;
            m_pending->text.reset();
            m_pending_text.reset();
            enter_view(PaletteView::Parameter, std::move(text));
            return true;
        }
        // Without a pending action, back returns to the results view. Returning to the Actions
        // view lists all the resource's actions again, because the input is empty.
        PaletteView const from = m_pending ? m_pending->from : PaletteView::Results;
        m_pending.reset();
        if (from == PaletteView::Actions && m_resource) {
            enter_view(PaletteView::Actions, {});
            rebuild_actions_rows();
        } else {
            enter_view(PaletteView::Results, m_results_query);
            requery();
        }
        return true;
    }
    }
    return false;
}

} // namespace dbc::ui
