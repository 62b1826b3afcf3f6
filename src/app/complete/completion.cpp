/*
 * Produces ranked completion items for a caret. complete_at reads the statement's context, then a
 * Reader picks candidates for the slot and hands them to a Collector. In a relation slot the
 * candidates are relations and schemas. In an expression slot they are columns, aliases, functions
 * and keywords. The Collector keeps only names whose folded text match_tier accepts against the
 * folded prefix, builds items for those alone, and in take sorts and de-duplicates them down to
 * k_max_items. Each Reader method passes a small source number that orders kinds within a tier,
 * and inserted names are spelled through spell, which follows whether the user opened a quote.
 */
#include "app/complete/completion.hpp"

#include "app/complete/completion_words.hpp"
#include "engines/sql_text.hpp"

#include <algorithm>
#include <unordered_set>

namespace dbc::complete {

namespace {

// Candidates with their rank; items are made only for names that fit.
class Collector {
public:
    // The query must already be folded, since offer compares folded names against it.
    explicit Collector(std::string folded_query) : m_query(std::move(folded_query)) {}

    std::string const& query() const { return m_query; }

    template <class MakeItem>
    void offer(std::string_view name, std::uint8_t source, MakeItem&& make) {
        std::string const folded = fold(name);
        if (auto const tier = match_tier(folded, m_query))
            offer_ranked(*tier, folded == m_query, source, name.size(), make());
    }

    void offer_ranked(MatchTier tier, bool exact, std::uint8_t source, std::size_t length,
                      CompletionItem item) {
        // Stores not-exact rather than exact, so that false, the exact match, sorts first.
        m_ranked.push_back({tier, !exact, source, length, std::move(item)});
    }

    std::vector<CompletionItem> take() {
        // Keys, in order: tier, exact before inexact, lower source, shorter name, then label.
        // stable_sort keeps offer order for items that are equal on all of these.
        std::ranges::stable_sort(m_ranked, [](Ranked const& a, Ranked const& b) {
            if (a.tier != b.tier)
                return a.tier < b.tier;
            if (a.inexact != b.inexact)
                return a.inexact < b.inexact;
            if (a.source != b.source)
                return a.source < b.source;
            if (a.length != b.length)
                return a.length < b.length;
            return a.item.label < b.item.label;
        });
        std::vector<CompletionItem> items;
        std::unordered_set<std::string> seen;
        for (auto& r : m_ranked) {
            if (items.size() == k_max_items)
                break;
            // One entry per text and kind: the same column of two relations is offered once.
            if (!seen.insert(r.item.label + '\x1f' + r.item.insert).second)
                continue;
            items.push_back(std::move(r.item));
        }
        return items;
    }

private:
    struct Ranked {
        MatchTier tier;
        bool inexact;
        std::uint8_t source;
        std::size_t length;
        CompletionItem item;
    };
    std::string m_query;
    std::vector<Ranked> m_ranked;
};

bool needs_quotes(std::string_view name, EngineKind dialect) {
    // An empty name can only be written quoted.
    if (name.empty())
        return true;
    auto const letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    // The first character must be an ASCII letter, an underscore or a byte of 0x80 or above; a
    // leading digit or '$' forces quotes.
    if (!letter(name[0]))
        return true;
    for (char const c : name) {
        bool const digit = c >= '0' && c <= '9';
        // '$' may follow the first character bare, except in SQLite; any other punctuation forces
        // quotes. For example, order_id stays bare, while OrderId is quoted for PostgreSQL only.
        if (!letter(c) && !digit && !(c == '$' && dialect != EngineKind::Sqlite))
            return true;
        // PostgreSQL folds unquoted names to lower case.
        if (dialect == EngineKind::Postgres && c >= 'A' && c <= 'Z')
            return true;
    }
    // A name made only of plain characters still needs quotes when it is a reserved word of the
    // dialect.
    return is_reserved_word(name, dialect);
}

struct Reader {
    CompletionContext const& context;
    CatalogIndex const& index;
    EngineKind dialect;
    Collector& out;

    std::string spell(std::string_view name) const {
        // Once the user has opened a quote, every inserted name is quoted to match what is already
        // typed, even a name that could go bare.
        if (context.quoted)
            return quote_identifier(name, quote_style_for(dialect));
        return spell_name(name, dialect);
    }

    CompletionItem relation_item(IndexedRelation const& r, bool with_schema) const {
        // with_schema is true only when no schema was typed. A relation of the default schema is
        // never qualified, so its label and insert stay its bare name.
        bool const qualify = with_schema && index.default_schema() != r.schema;
        std::string const& schema = index.schemas()[r.schema];
        CompletionItem item;
        item.label = qualify ? schema + "." + r.name : r.name;
        item.insert = qualify ? spell(schema) + "." + spell(r.name) : spell(r.name);
        item.kind = r.kind == TableKind::Table ? ItemKind::Relation : ItemKind::View;
        item.detail = std::string(table_kind_label(r.kind));
        return item;
    }

    // Relations (of one schema, or all with names qualified outside the default schema): the
    // prefix run by binary search; the rest of the catalog is read only when that run does not
    // fill the list.
    void relations(std::optional<std::uint32_t> schema, std::uint8_t source) const {
        auto const& all = index.relations();
        // The query is already folded, so it serves as the folded prefix that prefix_range
        // expects.
        auto const [first, last] = index.prefix_range(out.query());
        auto const fits = [&](IndexedRelation const& r) { return !schema || r.schema == *schema; };
        // Order inside the run: exact name first, then shorter names, then folded name.
        auto const key = [&](std::size_t i) {
            IndexedRelation const& r = all[i];
            return std::tuple(r.folded != out.query(), r.name.size(), std::string_view(r.folded));
        };
        std::vector<std::size_t> run;
        for (std::size_t i = first; i < last; ++i)
            if (fits(all[i]))
                run.push_back(i);
        // Only the best k_max_items of the run are sorted and offered, which bounds the work on a
        // large catalog.
        std::size_t const keep = std::min(run.size(), k_max_items);
        std::ranges::partial_sort(run, run.begin() + static_cast<std::ptrdiff_t>(keep), {}, key);
        for (std::size_t k = 0; k < keep; ++k) {
            IndexedRelation const& r = all[run[k]];
            out.offer_ranked(MatchTier::Prefix, r.folded == out.query(), source, r.name.size(),
                             relation_item(r, !schema));
        }
        // take ranks the Prefix tier before every other tier, so once the run fills the list,
        // relations from the wider scan would only rank after it.
        if (run.size() >= k_max_items)
            return;
        std::vector<std::pair<MatchTier, std::size_t>> rest;
        // Scans the whole catalog outside the prefix run. Prefix-tier matches are left to the run
        // above, and only lower tiers are kept here.
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i >= first && i < last)
                continue;
            if (!fits(all[i]))
                continue;
            if (auto const tier = match_tier(all[i].folded, out.query());
                tier && *tier != MatchTier::Prefix)
                rest.emplace_back(*tier, i);
        }
        // Fills only the room the run left: with 30 relations in the run, at most 70 more are
        // offered.
        std::size_t const more = std::min(rest.size(), k_max_items - run.size());
        std::ranges::partial_sort(rest, rest.begin() + static_cast<std::ptrdiff_t>(more), {},
                                  [&](auto const& e) {
                                      return std::tuple(e.first, all[e.second].name.size(),
                                                        std::string_view(all[e.second].folded));
                                  });
        for (std::size_t k = 0; k < more; ++k) {
            IndexedRelation const& r = all[rest[k].second];
            out.offer_ranked(rest[k].first, false, source, r.name.size(),
                             relation_item(r, !schema));
        }
    }

    void schemas(std::uint8_t source) const {
        for (std::uint32_t i = 0; i < index.schemas().size(); ++i) {
            // The default schema is not offered, because its relations are completed without it.
            if (index.default_schema() == i)
                continue;
            std::string const& name = index.schemas()[i];
            out.offer(name, source, [&] {
                return CompletionItem{name, spell(name), ItemKind::Schema, "schema"};
            });
        }
    }

    void columns(IndexedRelation const& r, std::uint8_t source) const {
        for (auto const& column : r.columns)
            out.offer(column.name, source, [&] {
                return CompletionItem{column.name, spell(column.name), ItemKind::Column,
                                      column.data_type};
            });
    }

    void columns(RelationUse const& use, std::uint8_t source) const {
        // A named catalog relation lists its catalog columns, and an unknown name lists nothing. A
        // subquery or WITH query lists the names read from its select list, plus the columns of
        // each relation that a `*` brought in.
        if (!use.name.empty() && !use.common_table) {
            if (auto const* r = index.find_relation(use.schema, use.name))
                columns(*r, source);
            return;
        }
        for (auto const& name : use.columns)
            out.offer(name, source, [&] {
                return CompletionItem{name, spell(name), ItemKind::Column, use.alias};
            });
        for (auto const& source_name : use.star_sources)
            if (auto const* r = index.find_relation(source_name.schema, source_name.name))
                columns(*r, source);
    }

    void words(std::span<std::string_view const> list, ItemKind kind, std::uint8_t source) const {
        // Typed in lower case, inserted in lower case.
        bool const lower =
            std::ranges::any_of(context.prefix, [](char c) { return c >= 'a' && c <= 'z'; }) &&
            std::ranges::none_of(context.prefix, [](char c) { return c >= 'A' && c <= 'Z'; });
        for (std::string_view const word : list)
            out.offer(word, source, [&] {
                std::string insert(word);
                if (kind == ItemKind::Keyword && lower)
                    insert = fold(insert);
                return CompletionItem{std::string(word), std::move(insert), kind,
                                      std::string(item_kind_label(kind))};
            });
    }

    RelationUse const* use_named(std::string_view qualifier) const {
        // Aliases are searched first, then unaliased relations by name. After FROM orders o, the
        // qualifier o finds that use. The qualifier orders finds none here, because that use has
        // an alias, so expression_slot then looks orders up in the catalog.
        std::string const folded = fold(qualifier);
        for (auto const& use : context.relations)
            if (!use.alias.empty() && fold(use.alias) == folded)
                return &use;
        for (auto const& use : context.relations)
            if (use.alias.empty() && fold(use.name) == folded &&
                (!context.qualifier_schema || fold(use.schema) == fold(*context.qualifier_schema)))
                return &use;
        return nullptr;
    }

    void relation_slot() const {
        // After a dot, only the relations of the schema named there are offered; an unknown schema
        // offers nothing.
        if (context.qualifier) {
            if (auto const schema = index.find_schema(*context.qualifier))
                relations(*schema, 0);
            return;
        }
        // The statement's own WITH queries first among the relations that fit as well.
        for (auto const& table : context.common_tables)
            out.offer(table.name, 0, [&] {
                return CompletionItem{table.name, spell(table.name), ItemKind::Relation,
                                      "WITH query"};
            });
        relations(std::nullopt, 0);
        schemas(1);
    }

    void expression_slot() const {
        if (context.qualifier) {
            // A qualifier is tried, in order, as an alias or relation of the statement, then as a
            // catalog relation (with the schema before it, if any), and last as a schema whose
            // relations are offered.
            if (auto const* use = use_named(*context.qualifier)) {
                columns(*use, 0);
                return;
            }
            std::string const schema = context.qualifier_schema.value_or("");
            if (auto const* r = index.find_relation(schema, *context.qualifier)) {
                columns(*r, 0);
                return;
            }
            // Only a single-part qualifier can name a schema; s.q. names a relation or nothing.
            if (!context.qualifier_schema)
                if (auto const s = index.find_schema(*context.qualifier))
                    relations(*s, 0);
            return;
        }
        // Without a qualifier, sources 0 to 3 rank columns, then aliases, then functions, then
        // keywords within each tier.
        for (auto const& use : context.relations)
            columns(use, 0);
        for (auto const& use : context.relations)
            if (!use.alias.empty())
                out.offer(use.alias, 1, [&] {
                    return CompletionItem{use.alias, spell(use.alias), ItemKind::Alias,
                                          use.name.empty() ? "subquery" : use.name};
                });
        words(engine_functions(dialect), ItemKind::Function, 2);
        words(engine_keywords(dialect), ItemKind::Keyword, 3);
    }
};

} // namespace

std::string_view item_kind_label(ItemKind kind) {
    switch (kind) {
    case ItemKind::Column:
        return "column";
    case ItemKind::Alias:
        return "alias";
    case ItemKind::Relation:
        return "table";
    case ItemKind::View:
        return "view";
    case ItemKind::Schema:
        return "schema";
    case ItemKind::Function:
        return "function";
    case ItemKind::Keyword:
        return "keyword";
    }
    // A kind outside the enumerators gets an empty label.
    return "";
}

std::string spell_name(std::string_view name, EngineKind dialect) {
    if (needs_quotes(name, dialect))
        return quote_identifier(name, quote_style_for(dialect));
    return std::string(name);
}

Completion complete_at(std::string_view sql, std::size_t caret, CatalogIndex const& index,
                       EngineKind dialect) {
    // A caret past the end is treated as at the end, so the offsets returned stay within sql.
    caret = std::min(caret, sql.size());
    CompletionContext const context = completion_context(sql, caret, dialect);
    Completion out;
    out.caret = caret;
    out.replace_begin = context.replace_begin;
    out.prefix = context.prefix;
    out.qualified = context.qualifier.has_value();
    // Where nothing can be completed, such as inside a string literal, the replace range and
    // prefix are still returned, with no items.
    if (context.slot == CompletionSlot::None)
        return out;
    // The prefix is folded once here, and every candidate is folded and matched against it.
    Collector collector(fold(context.prefix));
    Reader reader{context, index, dialect, collector};
    if (context.slot == CompletionSlot::Relation)
        reader.relation_slot();
    else
        reader.expression_slot();
    out.items = collector.take();
    return out;
}

} // namespace dbc::complete
