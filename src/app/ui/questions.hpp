#pragma once

// The window's own questions about the live connection, asked in one modal sheet: whether to
// trust an SSH host key seen for the first time, and what to do with an open transaction before
// the window closes or another connection is opened. UI thread only.

#include "platform/ui/a11y.hpp"
#include "platform/ui/choice_sheet.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "worker/known_hosts.hpp"
#include "worker/query_key.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr char const* k_host_key_title = "Unknown SSH host key";
inline constexpr char const* k_host_key_accept = "Accept and connect";
inline constexpr char const* k_open_transaction_title = "This connection has an open transaction";

// Node ids: the dialogs, and their buttons as "{dialog}.{choice}".
inline constexpr char const* k_host_key_sheet_id = "db.hostkey";
inline constexpr char const* k_transaction_sheet_id = "db.transaction";

class Questions {
public:
    // An SSH host key the worker met and the user has not accepted.
    struct HostKey {
        Uuid connection_id;
        UnknownHostKey key;
    };
    // Commit or roll back first, then `proceed`.
    struct Transaction {
        std::function<void()> proceed;
        // The COMMIT or ROLLBACK sent, until its answer.
        std::optional<QueryKey> ending;
        bool committing = false;
        std::uint64_t failures_before = 0;
    };

    bool is_open() const { return sheet.is_open(); }

    ui::ChoiceSheet sheet;
    std::variant<std::monostate, HostKey, Transaction> asking;
    bool editor_had_focus = false;
};

// After the worker's answers: asks about the SSH host key the last connect attempt stopped at
// (the profile must still be listed). Accept stores the key in known_hosts_file() and connects
// again; Cancel leaves the connection failed and says so.
void ask_about_host_key_if_wanted(DbClientApp& app);

// Why the live connection must end, as the question says it ("closing the window").
struct Leaving {
    std::string what;

    static Leaving closing_the_window();
    static Leaving connecting_to(std::string_view name);
    static Leaving removing(std::string_view name);
    static Leaving changing(std::string_view name);
};

// While the live connection holds an open (or failed) transaction: asks whether to commit it
// (not offered for a failed one), roll it back, or cancel, and returns true; `proceed` runs once
// the COMMIT or ROLLBACK succeeded on the worker. An error stays on the sheet and nothing
// proceeds; Cancel proceeds with nothing. False, and nothing asked, without such a transaction.
bool ask_before_leaving_transaction(DbClientApp& app, Leaving leaving,
                                    std::function<void()> proceed);

// Every update: carries out the answer given since the last one and follows the COMMIT or
// ROLLBACK sent.
void apply_question_answers(DbClientApp& app);

bool handle_question_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);
void draw_question(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                   ui::Theme const& theme);
ui::a11y::AccessNode question_accessibility(DbClientApp const& app);
ui::ActionResult question_action(DbClientApp& app, std::string_view id,
                                 ui::SemanticAction const& action);

} // namespace dbc::view
