/*
 * Computes the splices that turn one string into another. It first cuts off the common UTF-16
 * prefix and suffix. It then turns the middle into Unicode scalar values and runs a Myers shortest
 * edit script over them. The script's steps are grouped into contiguous hunks and mapped back to
 * UTF-16 offsets of the original text. When the script would need more edits than the budget
 * allows, the whole middle becomes one hunk. Every splice is positioned in `before` coordinates,
 * so the length changes of earlier splices are not folded into later ones.
 */
#include "platform/ui/widgets/text/text_diff.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace dbc::ui::text_edit {
namespace {

// One step of an edit script over scalar values: delete before[at], or insert `c` before
// before[at].
struct Step {
    bool insert = false;
    // Index into the original `a`; earlier steps do not shift it.
    int at = 0;
    char32_t c = 0;
};

// Myers' O((N+M)·D) difference, giving up beyond `max_d` edits.
std::optional<std::vector<Step>> shortest_edit(std::u32string_view a, std::u32string_view b,
                                               int max_d) {
    // v[offset + k] holds the furthest x reached on diagonal k = x - y. It spans k from -limit-1
    // to limit+1, so the k±1 reads at the edges stay in range.
    int const n = static_cast<int>(a.size());
    int const m = static_cast<int>(b.size());
    // n + m edits always bridge any two strings, so the budget never needs to exceed that.
    int const limit = std::min(n + m, max_d);
    int const offset = limit + 1;
    std::vector<int> v(static_cast<std::size_t>(2 * limit + 3), 0);
    std::vector<std::vector<int>> trace;
    for (int d = 0; d <= limit; ++d) {
        // trace[d] is v as round d begins, which is what the walk back reads for round d.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            // Either step down from diagonal k+1 (an insertion, same x) or right from k-1 (a
            // deletion, x+1), keeping whichever reached further.
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                        ? v[offset + k + 1]
                        : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            // Finished only when both strings are fully consumed.
            if (x < n || y < m)
                continue;
            // Walk back through the rounds to recover the steps.
            std::vector<Step> steps;
            for (int back = d; back > 0; --back) {
                std::vector<int> const& pv = trace[back];
                int const kk = x - y;
                bool const down =
                    kk == -back || (kk != back && pv[offset + kk - 1] < pv[offset + kk + 1]);
                int const prev_k = down ? kk + 1 : kk - 1;
                int const prev_x = pv[offset + prev_k];
                int const prev_y = prev_x - prev_k;
                while (x > prev_x && y > prev_y) {
                    --x;
                    --y;
                }
                // After backing over the snake, a down move inserted b[prev_y] before a[x], and a
                // right move deleted a[prev_x].
                if (down)
                    steps.push_back(Step{true, x, b[prev_y]});
                else
                    steps.push_back(Step{false, prev_x, 0});
                x = prev_x;
                y = prev_y;
            }
            // The steps were gathered from the end backwards.
            std::reverse(steps.begin(), steps.end());
            return steps;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<Splice16> diff_text(QString const& before, QString const& after, int max_edits) {
    std::vector<Splice16> out;
    // Identical texts give no splices.
    if (before == after)
        return out;
    // Common prefix and suffix on UTF-16 units first (cheap on long texts), backed off so
    // that neither ends inside a surrogate pair.
    qsizetype const shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    if (prefix > 0 && before[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // The bound stops the suffix from overlapping the prefix: for "aa" → "aaa" the prefix is 2 and
    // the suffix stays 0.
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && before[before.size() - suffix].isLowSurrogate())
        --suffix;

    QString const mid_before = before.mid(prefix, before.size() - prefix - suffix);
    QString const mid_after = after.mid(prefix, after.size() - prefix - suffix);
    QList<uint> const a32 = mid_before.toUcs4();
    QList<uint> const b32 = mid_after.toUcs4();
    std::u32string const a(a32.begin(), a32.end());
    std::u32string const b(b32.begin(), b32.end());

    // Scalar position in the middle of `before` -> UTF-16 position in `before`.
    std::vector<int> utf16_at(a.size() + 1, static_cast<int>(prefix));
    // For prefix 1 and a = [x, U+1F600], utf16_at is 1, 2, 4.
    for (std::size_t i = 0; i < a.size(); ++i)
        utf16_at[i + 1] = utf16_at[i] + (a[i] > 0xFFFF ? 2 : 1);

    struct Hunk {
        int at = 0; // scalar position in the middle of `before`
        int removed = 0;
        std::u32string inserted;
    };
    std::vector<Hunk> hunks;
    if (auto steps = shortest_edit(a, b, max_edits)) {
        for (Step const& s : *steps) {
            // A step joins the current hunk when it starts where that hunk's removed run ends. For
            // "abc" → "axc" the middle "b" → "x" gives delete a[0] then insert 'x' at 1, which is
            // one hunk {0, 1, "x"}.
            if (hunks.empty() || hunks.back().at + hunks.back().removed != s.at)
                hunks.push_back(Hunk{s.at, 0, {}});
            if (s.insert)
                hunks.back().inserted.push_back(s.c);
            else
                ++hunks.back().removed;
        }
    } else {
        // Over budget: replace the whole middle at once.
        hunks.push_back(Hunk{0, static_cast<int>(a.size()), b});
    }

    for (Hunk const& h : hunks) {
        // In the example above this gives from 1 and to 2, so the splice is {1, 1, "x", "b"}.
        int const from = utf16_at[static_cast<std::size_t>(h.at)];
        int const to = utf16_at[static_cast<std::size_t>(h.at + h.removed)];
        out.push_back(Splice16{
            from, to - from,
            QString::fromUcs4(h.inserted.data(), static_cast<qsizetype>(h.inserted.size())),
            before.mid(from, to - from)});
    }
    return out;
}

} // namespace dbc::ui::text_edit
