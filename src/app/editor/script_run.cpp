/*
 * script_statements splits the text into statements with their editor positions. ScriptRun walks
 * through them, one at a time, as a small state machine. Each statement must go through sent,
 * which stores the session's counts and is only allowed in Ready, and then through observe.
 * observe compares the counts once the session is idle.
 */
#include "app/editor/script_run.hpp"

#include "engines/statement_range.hpp"

#include <cassert>

namespace dbc {

std::vector<EditorStatement> script_statements(std::string_view text, EngineKind dialect) {
    std::vector<EditorStatement> out;
    std::size_t scalar = 0;
    std::size_t counted_to = 0;
    // scalar is the scalar position of byte counted_to, carried forward across statements. The
    // ranges must come in order and without overlap.
    for (StatementRange const& range : statement_ranges(text, dialect)) {
        // Counted forward from the last statement, so the whole text is read once.
        scalar += scalars_before(text.substr(counted_to), range.begin - counted_to);
        std::string_view const sql = text.substr(range.begin, range.end - range.begin);
        std::size_t const length = scalars_before(sql, sql.size());
        out.push_back(EditorStatement{std::string(sql), scalar, scalar + length});
        scalar += length;
        counted_to = range.end;
    }
    return out;
}

ScriptRun::ScriptRun(std::vector<EditorStatement> statements)
    : m_statements(std::move(statements)) {
    assert(!m_statements.empty() && "a script run needs a statement");
}

void ScriptRun::sent(RunMarks before) {
    assert(m_state == State::Ready && "only the statement that is ready is sent");
    m_before = before;
    m_state = State::Sent;
}

// The checks run in this order. While busy, the result is Pending. If the failure count moved, the
// statement failed, even if results moved too. If the result count is unchanged, it did not run.
// Anything else is a success. After that the state is no longer Sent, so each outcome is reported
// only once.
ScriptRun::Outcome ScriptRun::observe(RunMarks now, bool busy) {
    if (m_state != State::Sent || busy)
        return Outcome::Pending;
    if (now.failures != m_before.failures) {
        m_state = State::Failed;
        return Outcome::Failed;
    }
    if (now.results == m_before.results) {
        m_state = State::Stopped;
        return Outcome::NotRun;
    }
    if (m_index + 1 < m_statements.size()) {
        ++m_index;
        m_state = State::Ready;
    } else {
        m_state = State::Finished;
    }
    return Outcome::Succeeded;
}

} // namespace dbc
