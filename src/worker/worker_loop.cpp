#include "worker/worker_loop.hpp"

#include "engines/connection.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dbc {

void WorkerHandle::AnswerNotifier::set(std::function<void()> callback) {
    std::shared_ptr<std::function<void()> const> next;
    if (callback)
        next = std::make_shared<std::function<void()> const>(std::move(callback));
    std::lock_guard lock(m_mutex);
    m_callback.swap(next);
}

void WorkerHandle::AnswerNotifier::notify() const {
    std::shared_ptr<std::function<void()> const> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (callback)
        (*callback)();
}

namespace {

// The engines report errors as values; this only keeps an unexpected exception (an allocation
// failure) from ending the thread and turns it into the answer's error text.
template <typename T, typename Call> std::expected<T, std::string> guarded(Call call) {
    try {
        return call();
    } catch (std::exception const& e) {
        return std::unexpected(std::string(e.what()));
    }
}

class Worker {
public:
    Worker(CancelSlot& cancel_slot, CatalogListing listing)
        : m_cancel_slot(cancel_slot), m_listing(listing) {}

    std::optional<WorkerResponse> serve(ConnectRequest& request) {
        std::string name = request.profile.name;
        Uuid id = request.profile.id;
        PasswordNeed need = PasswordNeed::None;
        auto opened = guarded<DbConnection>([&] { return connect(request.profile, &need); });
        // The password copy is not needed any more.
        request.profile.password.clear();
        if (!opened) {
            m_live.reset();
            return ConnectFailed{std::move(name), std::move(opened.error()), id, need};
        }
        // A catalog that cannot be listed reads as empty; the connection still counts.
        Catalog catalog;
        if (m_listing == CatalogListing::AfterConnectAndChanges) {
            auto listed = guarded<Catalog>([&] { return list_catalog(*opened); });
            if (listed)
                catalog = std::move(*listed);
        }
        // The previous connection closes only now that the new one is open.
        m_live.reset();
        m_live = std::make_unique<DbConnection>(std::move(*opened));
        return Connected{std::move(name), std::move(catalog), id};
    }

    std::optional<WorkerResponse> serve(QueryRequest& request) {
        QueryKey key{request.connection_id, request.generation};
        if (!m_live)
            return QueryFinished{std::unexpected(std::string(no_live_connection_message)),
                                 std::nullopt, key.connection_id, key.generation};
        m_cancel_slot.store(CancelEntry{CancelHandle(cancel_means(*m_live)), key});
        auto outcome = guarded<QueryResult>([&] { return execute(*m_live, request.sql); });
        m_cancel_slot.withdraw(key);
        std::optional<Catalog> refreshed;
        // A statement without result columns may have changed the schema.
        if (outcome && !outcome->returns_rows &&
            m_listing == CatalogListing::AfterConnectAndChanges) {
            auto listed = guarded<Catalog>([&] { return list_catalog(*m_live); });
            if (listed)
                refreshed = std::move(*listed);
        }
        return QueryFinished{std::move(outcome), std::move(refreshed), key.connection_id,
                             key.generation};
    }

    std::optional<WorkerResponse> serve(BrowseRequest& request) {
        if (!m_live)
            return TableRows{std::unexpected(std::string(no_live_connection_message)),
                             std::move(request.schema), std::move(request.table),
                             request.connection_id, request.offset};
        auto outcome = guarded<QueryResult>([&] {
            return browse(*m_live, request.schema, request.table, request.limit, request.offset);
        });
        return TableRows{std::move(outcome), std::move(request.schema), std::move(request.table),
                         request.connection_id, request.offset};
    }

    std::optional<WorkerResponse> serve(ShutdownRequest&) { return std::nullopt; }

private:
    CancelSlot& m_cancel_slot;
    CatalogListing m_listing;
    // At most one; closed by dropping it.
    std::unique_ptr<DbConnection> m_live;
};

} // namespace

void run_worker(channel::Receiver<WorkerRequest> requests,
                channel::Sender<WorkerResponse> responses, std::shared_ptr<CancelSlot> cancel_slot,
                std::shared_ptr<WorkerHandle::AnswerNotifier const> notifier,
                CatalogListing listing) {
    // Destroyed in reverse order: the live connection closes first, then the request channel
    // (requests still queued are discarded and later sends refused), and only then the response
    // channel, so that a settle that sees the worker gone also sees its requests refused.
    auto sender = std::move(responses);
    auto receiver = std::move(requests);
    Worker worker(*cancel_slot, listing);
    while (auto request = receiver.receive()) {
        auto answer = std::visit([&](auto& r) { return worker.serve(r); }, *request);
        if (!answer)
            break;
        if (!sender.send(std::move(*answer)))
            break;
        notifier->notify();
    }
}

} // namespace dbc
