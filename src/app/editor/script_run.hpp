#pragma once

// Running the editor's whole text as a script: its statements (split by the dialect's lexer)
// one after another, each through the one confirmation check, stopping at the first that fails
// or does not run. A small state machine over what the session counts, so it can be read and
// tested without a window. UI thread only.

#include "app/editor/editor_statement.hpp"
#include "engines/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dbc {

// Every statement of the text, in order, with where it sits in the editor (scalar values).
std::vector<EditorStatement> script_statements(std::string_view text, EngineKind dialect);

// What the session has counted: a statement's end is told by which count moved.
struct RunMarks {
    // Results accepted (DbSession::results_accepted).
    std::uint64_t results = 0;
    // Failures recorded (QueryFailure::number of the last one).
    std::uint64_t failures = 0;

    friend bool operator==(RunMarks const&, RunMarks const&) = default;
};

class ScriptRun {
public:
    enum class State : std::uint8_t {
        // The current statement is to be sent.
        Ready,
        // It was sent (or is held for confirmation); its end has not been seen.
        Sent,
        // Every statement succeeded.
        Finished,
        // The current statement failed.
        Failed,
        // The current statement ended without a result or a failure: its confirmation was
        // declined, it was cancelled, or it could not be sent.
        Stopped,
    };
    // How the statement that was sent ended, once.
    enum class Outcome : std::uint8_t { Pending, Succeeded, Failed, NotRun };

    // At least one statement.
    explicit ScriptRun(std::vector<EditorStatement> statements);

    State state() const { return m_state; }
    bool done() const { return m_state != State::Ready && m_state != State::Sent; }
    std::size_t count() const { return m_statements.size(); }
    // 0-based: the statement to send, sent, or the one the run ended at.
    std::size_t index() const { return m_index; }
    EditorStatement const& current() const { return m_statements[m_index]; }

    // The current statement went to the session; `before` is what it counted just before.
    void sent(RunMarks before);
    // Looks at the session after its answers were applied. `busy`: a statement runs or waits
    // for confirmation. A success moves on to the next statement (or finishes).
    Outcome observe(RunMarks now, bool busy);

private:
    std::vector<EditorStatement> m_statements;
    std::size_t m_index = 0;
    State m_state = State::Ready;
    RunMarks m_before;
};

} // namespace dbc
