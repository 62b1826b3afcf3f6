#pragma once

// Dispatching actions through the local transport: decode with the registry, apply to
// the document inside a transaction, commit. The commit hands the change to the
// document's commit sink, which is how storage replicates it to collaborators.
// UI thread only, like the document.

#include "platform/actions/action.hpp"
#include "platform/actions/context.hpp"
#include "platform/actions/registry.hpp"
#include "platform/doc/document.hpp"

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>

namespace actions {

struct DispatchReceipt {
    // The committed change; nothing when the action wrote nothing (re-applying an edit
    // that is already in place) or was transient.
    std::optional<doc::ChangeHash> change;
    std::string debug_text;
};

// One past dispatch, kept for diagnostics.
struct DispatchRecord {
    std::string type_name;
    std::string debug_text;
    ActionContext context;
    std::optional<doc::ChangeHash> change;
};

class LocalTransport {
public:
    static constexpr std::size_t k_record_limit = 64;

    // Both must outlive the transport.
    LocalTransport(ActionRegistry const& registry, doc::Document& document);

    ActionRegistry const& registry() const { return *m_registry; }
    doc::Document& document() { return *m_document; }

    // Decodes `action` and applies it. Before applying, operations already waiting in the
    // document's open transaction are committed on their own, so that a failed apply
    // rolls back only its own writes. On an apply error the document is unchanged. A
    // commit error (the change could not be stored yet) is returned as Kind::Commit; the
    // change is applied and the storage writes it later.
    std::expected<DispatchReceipt, ActionError> deliver(EncodedAction const& action,
                                                        ActionContext const& context);

    // The most recent dispatches, oldest first, at most k_record_limit.
    std::deque<DispatchRecord> const& records() const { return m_records; }

private:
    void remember(DispatchRecord record);

    ActionRegistry const* m_registry;
    doc::Document* m_document;
    std::deque<DispatchRecord> m_records;
};

// Applies an already decoded action to `document` the way deliver() does.
std::expected<DispatchReceipt, ActionError> apply_typed(doc::Document& document,
                                                        TypedAction const& action);

// Dispatches with the default local context.
std::expected<DispatchReceipt, ActionError> dispatch_by(LocalTransport& transport,
                                                        EncodedAction const& action);
std::expected<DispatchReceipt, ActionError> dispatch_by_with_context(LocalTransport& transport,
                                                                     EncodedAction const& action,
                                                                     ActionContext const& context);

} // namespace actions
