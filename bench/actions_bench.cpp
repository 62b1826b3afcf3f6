// Payload codec and search catalog. The decoder is measured next to nlohmann::json's DOM
// parse of the same payload (the peer), the catalog at the sizes a large catalog
// publishes: its entries are replaced whenever the resource index is rebuilt.

#include "actions/payload_json.hpp"
#include "platform/search/catalog.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

std::string const& add_connection_payload() {
    static std::string const payload = dbc::encode_payload(
        dbc::DbAction{dbc::db_action::AddConnection{"0f8fad5b-d9cb-469f-a165-70867728950e",
                                                    "Production · main",
                                                    "postgres",
                                                    "db.internal.example",
                                                    5432,
                                                    "shop",
                                                    "reporting",
                                                    "",
                                                    {}}});
    return payload;
}

void BM_DecodeAction(benchmark::State& state) {
    for (auto _ : state) {
        auto decoded = dbc::decode_action(add_connection_payload());
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeAction);

void BM_PeerJsonParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(add_connection_payload());
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_PeerJsonParse);

void BM_EncodeAction(benchmark::State& state) {
    auto const action = *dbc::decode_action(add_connection_payload());
    for (auto _ : state) {
        auto encoded = dbc::encode_payload(action);
        benchmark::DoNotOptimize(encoded);
    }
}
BENCHMARK(BM_EncodeAction);

// Entries shaped like the resource index's: tables of several schemas and their columns.
std::vector<search::SearchEntry> catalog_entries(std::size_t count) {
    std::vector<search::SearchEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto const schema = fmt::format("schema_{}", i % 7);
        auto const table = fmt::format("invoice_line_{}", i / 20);
        auto const column = fmt::format("unit_price_{}", i % 20);
        entries.push_back({fmt::format("column/{}/{}/{}", schema, table, column), "Database",
                           column, fmt::format("{}.{} · numeric", schema, table),
                           fmt::format("{} {} {} numeric", schema, table, column)});
    }
    return entries;
}

// A rebuild: every replacement differs from the one before (one renamed entry).
void BM_CatalogRebuild(benchmark::State& state) {
    auto const entries = catalog_entries(static_cast<std::size_t>(state.range(0)));
    auto renamed = entries;
    renamed.front().title += " renamed";
    search::SearchCatalog catalog;
    bool flip = false;
    for (auto _ : state) {
        auto copy = (flip = !flip) ? entries : renamed;
        auto replaced = catalog.replace_entries(std::move(copy));
        benchmark::DoNotOptimize(replaced);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CatalogRebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A republish of the same entries (a keystroke changed only the document heads).
void BM_CatalogRepublish(benchmark::State& state) {
    auto const entries = catalog_entries(static_cast<std::size_t>(state.range(0)));
    search::SearchCatalog catalog;
    (void)catalog.replace_entries(entries);
    for (auto _ : state) {
        auto copy = entries;
        auto replaced = catalog.replace_entries(std::move(copy));
        benchmark::DoNotOptimize(replaced);
    }
}
BENCHMARK(BM_CatalogRepublish)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CatalogQuery(benchmark::State& state) {
    search::SearchCatalog catalog;
    (void)catalog.replace_entries(catalog_entries(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto page = catalog.query_page("invoice price", 20);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_CatalogQuery)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
