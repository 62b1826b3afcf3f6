/*
 * Runs actions against the document. apply_typed first commits any pending writes, then applies
 * the action, rolls back on failure and commits unless the action is transient.
 * LocalTransport::deliver decodes through the registry before calling apply_typed, and keeps a
 * bounded history of successful dispatches. dispatch_by and dispatch_by_with_context only forward
 * to deliver.
 */
#include "platform/actions/dispatch.hpp"

namespace actions {

LocalTransport::LocalTransport(ActionRegistry const& registry, doc::Document& document)
    : m_registry(&registry), m_document(&document) {}

std::expected<DispatchReceipt, ActionError> apply_typed(doc::Document& document,
                                                        TypedAction const& action) {
    // Earlier uncommitted writes (editor splices) become their own change first. Their
    // storage error, if any, is the storage's to retry; it does not concern this action.
    if (document.has_pending())
        (void)document.commit();

    DispatchReceipt receipt;
    receipt.debug_text = action.debug_text();
    if (auto applied = action.apply(document); !applied) {
        document.rollback();
        return std::unexpected(ActionError::apply(applied.error()));
    }
    // A transient action's writes stay open in the transaction. The next apply_typed call commits
    // them first as their own change.
    if (action.is_transient())
        return receipt;
    auto committed = document.commit();
    // A commit error does not roll the writes back, so the caller gets an error for a change that
    // stays applied.
    if (!committed)
        return std::unexpected(ActionError::commit(committed.error()));
    receipt.change = *committed;
    return receipt;
}

std::expected<DispatchReceipt, ActionError> LocalTransport::deliver(EncodedAction const& action,
                                                                    ActionContext const& context) {
    auto typed = m_registry->decode(action);
    if (!typed)
        return std::unexpected(typed.error());
    auto receipt = apply_typed(*m_document, **typed);
    // Only successful dispatches are recorded; decode, apply and commit errors leave the history
    // unchanged.
    if (receipt)
        remember({action.type_name, receipt->debug_text, context, receipt->change});
    return receipt;
}

void LocalTransport::remember(DispatchRecord record) {
    m_records.push_back(std::move(record));
    // Records drop off the front, oldest first, so at most k_record_limit remain after each
    // insertion.
    while (m_records.size() > k_record_limit)
        m_records.pop_front();
}

std::expected<DispatchReceipt, ActionError> dispatch_by(LocalTransport& transport,
                                                        EncodedAction const& action) {
    return transport.deliver(action, ActionContext{});
}

std::expected<DispatchReceipt, ActionError> dispatch_by_with_context(LocalTransport& transport,
                                                                     EncodedAction const& action,
                                                                     ActionContext const& context) {
    return transport.deliver(action, context);
}

} // namespace actions
