// libFuzzer target for the payload decoders: any input either decodes or is refused with
// a message; a decoded value encodes to a payload that decodes to the same value.
//
// Built with g++ (the code needs std::expected, which clang 14 cannot compile from
// libstdc++ 12) and linked with clang's libFuzzer archive. g++ instruments with
// -fsanitize-coverage=trace-pc,trace-cmp; libFuzzer takes the comparisons but no longer
// the trace-pc callback, so the link redirects that callback (-Wl,--wrap) to the one
// below, which folds each caller address into 8-bit counters libFuzzer reads.

#include "actions/payload_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(std::uintptr_t const* begin, std::uintptr_t const* end);

namespace {

constexpr std::size_t k_counters = 1 << 16;
alignas(64) std::array<std::uint8_t, k_counters> g_counters{};
std::array<std::uintptr_t, k_counters * 2> g_pcs{}; // (pc, flags) pairs, one per counter

} // namespace

extern "C" void __wrap___sanitizer_cov_trace_pc() {
    auto const pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++g_counters[(pc ^ (pc >> 16)) & (k_counters - 1)];
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (std::size_t i = 0; i < k_counters; ++i)
        g_pcs[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(g_counters.data(), g_counters.data() + k_counters);
    __sanitizer_cov_pcs_init(g_pcs.data(), g_pcs.data() + g_pcs.size());
    return 0;
}

// g++ also traces floating-point comparisons, which libFuzzer does not take.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const payload(reinterpret_cast<char const*>(data), size);

    if (auto action = dbc::decode_action(payload)) {
        auto const encoded = dbc::encode_payload(*action);
        auto again = dbc::decode_action(encoded);
        if (!again || !(*again == *action) || dbc::encode_payload(*again) != encoded)
            std::abort();
    } else if (action.error().empty()) {
        std::abort();
    }

    if (auto operation = dbc::decode_operation(payload)) {
        auto const encoded = dbc::encode_payload(*operation);
        auto again = dbc::decode_operation(encoded);
        if (!again || !(*again == *operation) || dbc::encode_payload(*again) != encoded)
            std::abort();
    } else if (operation.error().empty()) {
        std::abort();
    }
    return 0;
}
