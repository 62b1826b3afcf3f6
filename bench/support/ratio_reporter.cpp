/*
 * Records each benchmark's real time per iteration as runs are reported, keyed by function name,
 * then prints ours-to-peer ratios from those records.
 */
#include "support/ratio_reporter.hpp"

#include <fmt/format.h>

namespace dbc::bench {

void RatioReporter::ReportRuns(std::vector<Run> const& runs) {
    // Errored runs and aggregates are skipped. A later repetition overwrites an earlier one under
    // the same name. Example: 0.5 s over 1000 iterations is stored as 500000 ns.
    for (auto const& run : runs)
        if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            m_ns[run.run_name.function_name] =
                run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::print_ratio(char const* label, std::string const& ours,
                                std::string const& peer) const {
    auto o = m_ns.find(ours);
    auto p = m_ns.find(peer);
    if (o == m_ns.end() || p == m_ns.end()) {
        fmt::print("{}: not measured\n", label);
        return;
    }
    // Example: 2.0 ms against 4.0 ms gives 0.5.
    double const ratio = o->second / p->second;
    // A ratio of 0.45678 shows as "0.46" in TwoDecimals and "0.457" in ThreeSignificant.
    std::string const shown = m_digits == RatioDigits::TwoDecimals ? fmt::format("{:.2f}", ratio)
                                                                   : fmt::format("{:.3g}", ratio);
    fmt::print("{}: {:.3f} ms vs {:.3f} ms, ratio {}\n", label, o->second / 1e6, p->second / 1e6,
               shown);
}

double RatioReporter::ms(std::string const& name) const {
    auto found = m_ns.find(name);
    // -1 stands for a name with no recorded run.
    return found == m_ns.end() ? -1.0 : found->second / 1e6;
}

} // namespace dbc::bench
