#pragma once

// A console reporter that keeps each benchmark's real time per iteration, so that a run can
// end with ratios of ours against its peers.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace dbc::bench {

enum class RatioDigits { TwoDecimals, ThreeSignificant };

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(RatioDigits digits) : m_digits(digits) {}

    void ReportRuns(std::vector<Run> const& runs) override;

    // ours / peer: below 1 means ours is faster.
    void print_ratio(char const* label, std::string const& ours, std::string const& peer) const;

    // Milliseconds per iteration; -1 when the benchmark did not run or failed.
    double ms(std::string const& name) const;

private:
    RatioDigits m_digits;
    std::map<std::string, double> m_ns;
};

} // namespace dbc::bench
