/*
 * Asks the window's modal questions, whether to trust an unknown SSH host key and what to do with
 * an open transaction before leaving it, through the one ChoiceSheet, and records in
 * Questions::asking which question is open. Each opener saves the editor's focus, takes it away,
 * opens the sheet and sets asking. apply_question_answers runs each update and straight after a
 * sheet event or semantic action; it takes the sheet's answer and acts on whichever variant
 * alternative is held. A transaction answer runs COMMIT or ROLLBACK, keeps the sheet busy, and
 * runs the stored proceed only once session state shows the transaction ended. finish closes the
 * sheet, clears asking and restores focus.
 */
#include "app/ui/questions.hpp"

#include "app/connections.hpp"
#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace dbc::view {

namespace {

// Choice ids the sheet hands back as answers. Answers are matched against these strings, and both
// sheets share k_cancel.
constexpr char const* k_accept = "accept";
constexpr char const* k_cancel = "cancel";
constexpr char const* k_commit = "commit";
constexpr char const* k_rollback = "rollback";

// Position of the profile with this id in session.profiles, found by linear search, or nullopt
// once it is no longer listed. The index is the form active_index takes and profiles[] is read
// with.
std::optional<std::size_t> listed_index(DbClientApp const& app, Uuid const& id) {
    auto const& profiles = app.session.profiles;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](ConnectionProfile const& p) { return p.id == id; });
    if (it == profiles.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - profiles.begin());
}

// Focus is saved only while no question is open. A second question opened over the first would
// otherwise save false, because the first call already unfocused the editor.
void take_focus(DbClientApp& app) {
    if (!app.questions.is_open())
        app.questions.editor_had_focus = app.editor.editor().focused();
    app.editor.editor().set_focused(false);
    app.input.editor_focused = false;
}

// Resets asking to monostate, so the Transaction alternative, with its proceed callback, is
// destroyed here. Focus goes back only if the editor had it before the question opened.
void finish(DbClientApp& app) {
    app.questions.sheet.close();
    app.questions.asking = std::monostate{};
    if (app.questions.editor_had_focus) {
        app.editor.editor().set_focused(true);
        app.input.editor_focused = true;
    }
}

// Host and port for the question text, e.g. host db1 and port 22 give "db1 (port 22)".
std::string host_place(UnknownHostKey const& key) {
    return fmt::format("{} (port {})", key.host, key.port);
}

// "ED25519 SHA256:…" as "ED25519 key, fingerprint SHA256:…".
std::string fingerprint_line(std::string_view fingerprint) {
    auto const space = fingerprint.find(' ');
    // Without a space there is no key type to split off, so the whole text follows "Fingerprint".
    if (space == std::string_view::npos)
        return fmt::format("Fingerprint {}", fingerprint);
    return fmt::format("{} key, fingerprint {}", fingerprint.substr(0, space),
                       fingerprint.substr(space + 1));
}

void answer_host_key(DbClientApp& app, Questions::HostKey const& asked, std::string_view choice) {
    auto const index = listed_index(app, asked.connection_id);
    // Cancel, or a profile removed meanwhile, closes the question. The failure status is only set
    // while the profile is still listed, since its name comes from there.
    if (choice == k_cancel || !index) {
        finish(app);
        if (index)
            app.session.status = AppStatus::failed(
                fmt::format("Not connected to {}: the SSH host key of {} was not accepted",
                            isolated_name(app.session.profiles[*index].name), asked.key.host));
        return;
    }
    auto stored = accept_host_key(known_hosts_file(), asked.key);
    // A storage failure leaves the sheet open with the error, so the same question can be accepted
    // again or cancelled.
    if (!stored) {
        app.questions.sheet.set_error(
            fmt::format("The host key could not be stored: {}", stored.error()));
        return;
    }
    // The sheet is closed before the profile is made active and connected again.
    finish(app);
    app.session.active_index = *index;
    connect_active(app.session);
}

// The COMMIT or ROLLBACK for the live connection's transaction; the sheet stays open and busy
// until its answer.
void end_transaction(DbClientApp& app, Questions::Transaction& asked, bool commit) {
    auto& session = app.session;
    // query_generation is snapshotted so an unchanged counter after run_query shows the statement
    // never started. failures_before keeps the last failure's number, so a newer failure can be
    // told apart when the answer comes.
    std::uint64_t const before = session.query_generation;
    asked.failures_before = session.last_failure ? session.last_failure->number : 0;
    asked.committing = commit;
    run_query(session, commit ? "COMMIT" : "ROLLBACK", WriteGuard::RunAnything, RunSource::Palette);
    if (session.query_generation == before || !session.running_query) {
        // Refused before it reached the worker (another statement runs): the status says why.
        app.questions.sheet.set_error(session.status.text());
        return;
    }
    // ending keeps the running query's key; follow_transaction_end waits until running_query no
    // longer equals it.
    asked.ending = session.running_query;
    app.questions.sheet.set_busy(commit ? "Committing…" : "Rolling back…");
}

// The COMMIT or ROLLBACK answered: proceeds when it ended the transaction, else shows the error.
void follow_transaction_end(DbClientApp& app, Questions::Transaction& asked) {
    auto& session = app.session;
    // Nothing to follow yet: no statement was sent, or the one sent is still the running query.
    if (!asked.ending || session.running_query == asked.ending)
        return;
    asked.ending.reset();
    std::uint64_t const failures = session.last_failure ? session.last_failure->number : 0;
    // All three must hold. E.g. failures_before 3 and a last failure numbered 4 means the
    // statement failed, even if the transaction state reads None.
    bool const ended = session.connected && session.transaction == TransactionState::None &&
                       failures == asked.failures_before;
    if (!ended) {
        // On failure ending is already reset and asking still holds the Transaction, so the sheet
        // shows the error and the user can answer again.
        std::string reason = session.status.kind() == AppStatus::Kind::Failed
                                 ? session.status.text()
                                 : std::string("The transaction is still open");
        app.questions.sheet.set_error(
            fmt::format("{} failed: {}", asked.committing ? "Commit" : "Roll back", reason));
        return;
    }
    // proceed is moved out before finish, because finish destroys the Transaction that holds it.
    // It then runs with the sheet closed and asking empty, so it can open another question itself.
    auto proceed = std::move(asked.proceed);
    finish(app);
    if (proceed)
        proceed();
}

} // namespace

// Each factory gives the words that end the sentence "… before {what}" in the transaction
// question.
Leaving Leaving::closing_the_window() {
    return {"closing the window"};
}

Leaving Leaving::connecting_to(std::string_view name) {
    return {fmt::format("connecting to {}", isolated_name(name))};
}

Leaving Leaving::removing(std::string_view name) {
    return {fmt::format("removing {}", isolated_name(name))};
}

Leaving Leaving::changing(std::string_view name) {
    return {fmt::format("connecting {} again with the changed settings", isolated_name(name))};
}

void ask_about_host_key_if_wanted(DbClientApp& app) {
    // std::exchange consumes the request, so it is asked at most once. When the profile is gone or
    // a transaction question is open, the request is dropped rather than kept for later.
    auto request = std::exchange(app.session.host_key_wanted, std::nullopt);
    if (!request || !listed_index(app, request->connection_id))
        return;
    // A transaction question in the middle of its COMMIT is not pushed aside.
    if (std::holds_alternative<Questions::Transaction>(app.questions.asking))
        return;
    UnknownHostKey const& key = request->key;
    ui::SheetQuestion question;
    question.id = k_host_key_sheet_id;
    question.title = k_host_key_title;
    question.paragraphs.push_back(fmt::format(
        "The SSH server {} is not known yet. Accept its key only when it matches the one the "
        "server's administrator gave you:",
        host_place(key)));
    // One paragraph per fingerprint the worker reported.
    for (auto const& fingerprint : key.fingerprints)
        question.paragraphs.push_back(fingerprint_line(fingerprint));
    question.paragraphs.push_back(
        "Accepting keeps the key for Database Client alone; a different key later is refused.");
    question.choices = {{k_cancel, "Cancel", ui::ButtonStyle::Neutral},
                        {k_accept, k_host_key_accept, ui::ButtonStyle::Primary}};
    question.safe = k_cancel;
    take_focus(app);
    app.questions.sheet.open(std::move(question));
    // The key is moved out of the local request only after its last use for the paragraphs above.
    app.questions.asking = Questions::HostKey{request->connection_id, std::move(request->key)};
}

bool ask_before_leaving_transaction(DbClientApp& app, Leaving leaving,
                                    std::function<void()> proceed) {
    auto& session = app.session;
    auto const* profile = session.active_profile();
    // No question without an active profile, a live connection and a transaction in progress.
    if (profile == nullptr || !session.connected || session.transaction == TransactionState::None)
        return false;
    // Already asked: the answer given there decides.
    if (std::holds_alternative<Questions::Transaction>(app.questions.asking))
        return true;
    bool const failed = session.transaction == TransactionState::Failed;
    std::string const& what = leaving.what;
    ui::SheetQuestion question;
    question.id = k_transaction_sheet_id;
    question.title = k_open_transaction_title;
    // For a failed transaction only Roll back and Cancel are offered; a Commit answer cannot
    // occur.
    if (failed) {
        question.paragraphs.push_back(
            fmt::format("The transaction on {} failed; it can only be rolled back. Roll it back "
                        "before {}, or cancel to keep it.",
                        isolated_name(profile->name), what));
        question.choices = {{k_rollback, "Roll back", ui::ButtonStyle::Destructive},
                            {k_cancel, "Cancel", ui::ButtonStyle::Neutral}};
    } else {
        question.paragraphs.push_back(
            fmt::format("{} holds changes that are not committed. Commit or roll them back "
                        "before {}, or cancel to keep the transaction open.",
                        isolated_name(profile->name), what));
        question.choices = {{k_commit, "Commit", ui::ButtonStyle::Primary},
                            {k_rollback, "Roll back", ui::ButtonStyle::Destructive},
                            {k_cancel, "Cancel", ui::ButtonStyle::Neutral}};
    }
    question.safe = k_cancel;
    take_focus(app);
    app.questions.sheet.open(std::move(question));
    // Nothing sent yet: end_transaction fills ending, committing and failures_before when an
    // answer arrives.
    app.questions.asking = Questions::Transaction{std::move(proceed), std::nullopt, false, 0};
    return true;
}

void apply_question_answers(DbClientApp& app) {
    auto& questions = app.questions;
    // A sent COMMIT or ROLLBACK is followed before a new answer is taken, so its result closes the
    // sheet or shows its error first.
    if (auto* asked = std::get_if<Questions::Transaction>(&questions.asking))
        follow_transaction_end(app, *asked);
    auto const answer = questions.sheet.take_answer();
    if (!answer)
        return;
    if (auto const* asked = std::get_if<Questions::HostKey>(&questions.asking)) {
        // Copied because answer_host_key calls finish, which replaces asking and would destroy
        // what a reference points at.
        Questions::HostKey const copy = *asked;
        answer_host_key(app, copy, *answer);
        return;
    }
    if (auto* asked = std::get_if<Questions::Transaction>(&questions.asking)) {
        if (*answer == k_cancel) {
            finish(app);
            return;
        }
        // Any answer other than cancel or commit is taken as rollback.
        end_transaction(app, *asked, *answer == k_commit);
    }
}

bool handle_question_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    // While the sheet is open every event goes to it and true is returned, so nothing behind the
    // modal sheet gets the event.
    if (!app.questions.is_open())
        return false;
    app.questions.sheet.handle_event(event, ctx);
    // Answered by a key or a click: carried out now rather than at the next frame.
    apply_question_answers(app);
    return true;
}

void draw_question(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                   ui::Theme const& theme) {
    // The sheet is laid out against the whole window rectangle.
    app.questions.sheet.draw(scene, text, theme, app.layout.layout.window);
}

ui::a11y::AccessNode question_accessibility(DbClientApp const& app) {
    return app.questions.sheet.accessibility();
}

ui::ActionResult question_action(DbClientApp& app, std::string_view id,
                                 ui::SemanticAction const& action) {
    auto const result = app.questions.sheet.semantic_action(id, action);
    // Answers are only applied when the sheet handled the action.
    if (result == ui::ActionResult::Handled)
        apply_question_answers(app);
    return result;
}

} // namespace dbc::view
