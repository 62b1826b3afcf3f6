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
        m_live_id = id;
        return Connected{std::move(name), std::move(catalog), id};
    }

    std::optional<WorkerResponse> serve(QueryRequest& request) {
        QueryKey key{request.connection_id, request.generation};
        auto link = ensure_link(request.reconnect);
        if (!link.usable)
            return QueryFinished{std::unexpected(std::move(link.error)),
                                 std::nullopt,
                                 key.connection_id,
                                 key.generation,
                                 link.change,
                                 /*held_as_write=*/false,
                                 /*error_offset=*/std::nullopt};
        // Refused once the handle stops: the query never starts.
        if (!m_cancel_slot.store(CancelEntry{CancelHandle(cancel_means(*m_live)), key}))
            return std::nullopt;
        ResultLimits limits = request.limits;
        limits.sink = request.sink.get();
        auto answer = guarded<GuardedOutcome>(
            [&] { return execute(*m_live, request.sql, request.guard, limits); });
        m_cancel_slot.withdraw(key);
        if (answer && std::holds_alternative<WouldWrite>(*answer)) {
            return QueryFinished{QueryResult{},
                                 std::nullopt,
                                 key.connection_id,
                                 key.generation,
                                 link.change,
                                 /*held_as_write=*/true,
                                 /*error_offset=*/std::nullopt};
        }
        Outcome outcome = answer ? Outcome(std::get<QueryResult>(std::move(*answer)))
                                 : Outcome(std::unexpected(std::move(answer.error())));
        std::optional<Catalog> refreshed;
        // A statement without result columns may have changed the schema.
        if (outcome && !outcome->returns_rows &&
            m_listing == CatalogListing::AfterConnectAndChanges) {
            auto listed = guarded<Catalog>([&] { return list_catalog(*m_live); });
            if (listed)
                refreshed = std::move(*listed);
        }
        std::optional<std::size_t> position;
        if (!outcome) {
            position = error_offset(*m_live);
            drop_if_lost(link.change);
        }
        return QueryFinished{
            std::move(outcome), std::move(refreshed),    key.connection_id, key.generation,
            link.change,        /*held_as_write=*/false, position};
    }

    std::optional<WorkerResponse> serve(BrowseRequest& request) {
        auto link = ensure_link(request.reconnect);
        if (!link.usable)
            return TableRows{std::unexpected(std::move(link.error)),
                             std::move(request.schema),
                             std::move(request.table),
                             request.connection_id,
                             request.offset,
                             link.change};
        auto outcome = guarded<QueryResult>([&] {
            return browse(*m_live, request.schema, request.table, request.limit, request.offset);
        });
        if (!outcome)
            drop_if_lost(link.change);
        return TableRows{std::move(outcome),       std::move(request.schema),
                         std::move(request.table), request.connection_id,
                         request.offset,           link.change};
    }

    std::optional<WorkerResponse> serve(ShutdownRequest&) { return std::nullopt; }

private:
    struct Link {
        // A live connection is there to serve the request; else `error` says why not.
        bool usable = false;
        std::string error;
        LinkChange change = LinkChange::None;
    };

    // Before a request that needs the server: a connection found lost is closed (the request
    // was not sent), and with a reconnect profile a connection of that profile is opened unless
    // one is live.
    Link ensure_link(std::optional<ConnectionProfile>& reconnect) {
        Link link;
        if (m_live) {
            if (auto reason = connection_lost(*m_live)) {
                m_live.reset();
                link.change = LinkChange::Lost;
                link.error = std::move(*reason);
            } else if (!reconnect || reconnect->id == m_live_id) {
                link.usable = true;
                // A profile that asked again finds the connection a request before it opened.
                link.change = reconnect ? LinkChange::Reconnected : LinkChange::None;
                return link;
            }
        }
        if (!reconnect) {
            if (link.change == LinkChange::None)
                link.error = no_live_connection_message;
            return link;
        }
        auto opened = guarded<DbConnection>([&] { return connect(*reconnect); });
        // The password copy is not needed any more.
        reconnect->password.clear();
        if (!opened) {
            m_live.reset();
            link.change = LinkChange::Lost;
            link.error = std::move(opened.error());
            return link;
        }
        m_live.reset();
        m_live = std::make_unique<DbConnection>(std::move(*opened));
        m_live_id = reconnect->id;
        link.usable = true;
        link.change = LinkChange::Reconnected;
        return link;
    }

    // After a failed request: the failure may be the connection's. Then it is closed, and the
    // next request with a reconnect profile opens a new one.
    void drop_if_lost(LinkChange& change) {
        if (!connection_lost(*m_live))
            return;
        m_live.reset();
        change = LinkChange::Lost;
    }

    CancelSlot& m_cancel_slot;
    CatalogListing m_listing;
    // At most one; closed by dropping it.
    std::unique_ptr<DbConnection> m_live;
    // The profile m_live was opened for.
    Uuid m_live_id;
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
        // Stopping: what is still queued is never served.
        if (cancel_slot->stopped())
            break;
        auto answer = std::visit([&](auto& r) { return worker.serve(r); }, *request);
        if (!answer)
            break;
        if (!sender.send(std::move(*answer)))
            break;
        notifier->notify();
    }
}

} // namespace dbc
