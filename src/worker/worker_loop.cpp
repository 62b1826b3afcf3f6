#include "worker/worker_loop.hpp"

#include "engines/connection.hpp"
#include "worker/catalog_listing.hpp"
#include "worker/live_link.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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
        auto opened = open_live_link(request.profile, known_hosts_file());
        // The password copy is not needed any more.
        request.profile.password.clear();
        if (!opened) {
            m_live.reset();
            return ConnectFailed{std::move(name), std::move(opened.error().error), id,
                                 opened.error().need, std::move(opened.error().unknown_key)};
        }
        // The previous connection closes only now that the new one is open.
        end_job();
        m_live.reset();
        m_live = std::move(*opened);
        m_live_id = id;
        Connected answer{std::move(name), {}, id};
        answer.security = m_live->security;
        // A catalog that cannot be listed reads as empty; the connection still counts.
        if (m_listing == CatalogListing::AfterConnectAndChanges) {
            if (auto names = start_listing(id)) {
                answer.catalog = std::move(*names);
                answer.listing = m_job->listing();
                answer.catalog_follows = true;
            }
        }
        return answer;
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
        if (!m_cancel_slot.store(CancelEntry{CancelHandle(cancel_means(m_live->connection)), key}))
            return std::nullopt;
        ResultLimits limits = request.limits;
        limits.sink = request.sink.get();
        auto answer = guarded<GuardedOutcome>(
            [&] { return execute(m_live->connection, request.sql, request.guard, limits); });
        m_cancel_slot.withdraw(key);
        if (request.after_rows) {
            bool const succeeded = answer && std::holds_alternative<QueryResult>(*answer);
            auto finished = guarded<void>([&] { return request.after_rows(succeeded); });
            if (succeeded && !finished)
                answer = std::unexpected(std::move(finished.error()));
        }
        if (answer && std::holds_alternative<WouldWrite>(*answer)) {
            QueryFinished held{QueryResult{},  std::nullopt, key.connection_id,
                               key.generation, link.change,  /*held_as_write=*/true};
            held.transaction = live_transaction();
            return held;
        }
        Outcome outcome = answer ? Outcome(std::get<QueryResult>(std::move(*answer)))
                                 : Outcome(std::unexpected(std::move(answer.error())));
        std::optional<Catalog> refreshed;
        // A statement without result columns may have changed the schema.
        if (outcome && !outcome->returns_rows &&
            m_listing == CatalogListing::AfterConnectAndChanges)
            refreshed = start_listing(m_live_id);
        std::optional<std::size_t> position;
        if (!outcome) {
            position = error_offset(m_live->connection);
            drop_if_lost(link.change);
        }
        QueryFinished finished{
            std::move(outcome), std::move(refreshed),    key.connection_id, key.generation,
            link.change,        /*held_as_write=*/false, position};
        if (finished.catalog && m_job) {
            finished.listing = m_job->listing();
            finished.catalog_follows = true;
        }
        finished.transaction = live_transaction();
        return finished;
    }

    std::optional<WorkerResponse> serve(BrowseRequest& request) {
        auto link = ensure_link(request.reconnect);
        if (!link.usable) {
            TableRows rows{std::unexpected(std::move(link.error)),
                           std::move(request.schema),
                           std::move(request.table),
                           request.connection_id,
                           request.offset,
                           link.change};
            rows.view_request = request.view_request;
            return rows;
        }
        if (request.spec) {
            auto page =
                guarded<BrowsePage>([&] { return browse(m_live->connection, *request.spec); });
            if (!page)
                drop_if_lost(link.change);
            TableRows rows{page ? Outcome(std::move(page->rows)) : std::unexpected(page.error()),
                           std::move(request.schema),
                           std::move(request.table),
                           request.connection_id,
                           request.offset,
                           link.change};
            if (page) {
                rows.first_anchor = std::move(page->first_anchor);
                rows.last_anchor = std::move(page->last_anchor);
                rows.total = page->total;
                rows.row_ids = std::move(page->row_ids);
            }
            rows.view_request = request.view_request;
            rows.transaction = live_transaction();
            return rows;
        }
        auto outcome = guarded<QueryResult>([&] {
            return browse(m_live->connection, request.schema, request.table, request.limit,
                          request.offset);
        });
        if (!outcome)
            drop_if_lost(link.change);
        TableRows rows{std::move(outcome),       std::move(request.schema),
                       std::move(request.table), request.connection_id,
                       request.offset,           link.change};
        rows.transaction = live_transaction();
        return rows;
    }

    std::optional<WorkerResponse> serve(ApplyEditsRequest& request) {
        auto link = ensure_link(request.reconnect);
        EditsApplied answer{std::unexpected(ApplyFailure{0, link.error, false, std::nullopt}),
                            request.connection_id, request.apply, link.change};
        if (!link.usable)
            return answer;
        // As guarded(): an unexpected exception (an allocation failure) becomes the error; a
        // transaction it interrupted stays open, and the answer's transaction state says so.
        try {
            answer.outcome = apply_edits(m_live->connection, request.statements);
        } catch (std::exception const& e) {
            answer.outcome = std::unexpected(ApplyFailure{0, e.what(), false, std::nullopt});
        }
        if (!answer.outcome)
            drop_if_lost(answer.link);
        answer.transaction = live_transaction();
        return answer;
    }

    std::optional<WorkerResponse> serve(ShutdownRequest&) { return std::nullopt; }

    // A listing's later steps wait: the connection is live and a listing unfinished.
    bool has_listing_step() const { return m_job.has_value(); }

    // The next step of the open listing; the listing ends when the connection it was made for
    // is no longer the live one.
    WorkerResponse listing_step() {
        if (!m_live || m_live_id != m_job->connection_id()) {
            RowCounts last = m_job->abandon();
            m_job.reset();
            return last;
        }
        WorkerResponse answer = guarded<WorkerResponse>([&] {
                                    return m_job->step(m_live->connection);
                                }).value_or(m_job->abandon());
        if (ends_listing(answer))
            m_job.reset();
        else if (connection_lost(m_live->connection)) {
            // Counted again by no one: the listing ends with what arrived.
            m_live.reset();
        }
        return answer;
    }

    void count_first(CountFirstRequest const& hint) {
        if (m_job && m_job->connection_id() == hint.connection_id)
            m_job->count_first(hint.relations);
    }

    // The empty last step of a listing ended early, to send before anything else.
    std::optional<RowCounts> take_abandoned() { return std::exchange(m_abandoned, std::nullopt); }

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
            if (auto reason = connection_lost(m_live->connection)) {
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
        auto opened = open_live_link(*reconnect, known_hosts_file());
        // The password copy is not needed any more.
        reconnect->password.clear();
        if (!opened) {
            m_live.reset();
            link.change = LinkChange::Lost;
            link.error = std::move(opened.error().error);
            return link;
        }
        m_live.reset();
        m_live = std::move(*opened);
        m_live_id = reconnect->id;
        link.usable = true;
        link.change = LinkChange::Reconnected;
        return link;
    }

    TransactionState live_transaction() {
        return m_live ? transaction_state(m_live->connection) : TransactionState::None;
    }

    // After a failed request: the failure may be the connection's. Then it is closed, and the
    // next request with a reconnect profile opens a new one.
    void drop_if_lost(LinkChange& change) {
        if (!connection_lost(m_live->connection))
            return;
        m_live.reset();
        change = LinkChange::Lost;
    }

    // Lists the names of the live connection's catalog and opens a listing for the rest;
    // nothing when the names cannot be listed.
    std::optional<Catalog> start_listing(Uuid const& id) {
        end_job();
        auto names = guarded<Catalog>([&] { return list_relations(m_live->connection); });
        if (!names)
            return std::nullopt;
        m_job.emplace(id, ++m_listings, *names);
        return std::move(*names);
    }

    // An open listing ends, unfinished: its empty last step is sent before the answer at hand.
    void end_job() {
        if (!m_job)
            return;
        m_abandoned = m_job->abandon();
        m_job.reset();
    }

    CancelSlot& m_cancel_slot;
    CatalogListing m_listing;
    std::optional<CatalogListingJob> m_job;
    std::optional<RowCounts> m_abandoned;
    // Listings started so far; each is numbered by it.
    std::uint64_t m_listings = 0;
    // At most one; closed by dropping it.
    std::unique_ptr<LiveLink> m_live;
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
    auto deliver = [&](WorkerResponse answer) {
        if (!sender.send(std::move(answer)))
            return false;
        notifier->notify();
        return true;
    };
    while (true) {
        // Requests first; a listing's next step only while none waits.
        std::optional<WorkerRequest> request;
        if (worker.has_listing_step()) {
            channel::Received const got = receiver.try_receive(request);
            if (got == channel::Received::Closed)
                break;
            if (got == channel::Received::Empty) {
                if (cancel_slot->stopped() || !deliver(worker.listing_step()))
                    break;
                continue;
            }
        } else {
            request = receiver.receive();
            if (!request)
                break;
        }
        // Stopping: what is still queued is never served.
        if (cancel_slot->stopped())
            break;
        if (auto const* hint = std::get_if<CountFirstRequest>(&*request)) {
            worker.count_first(*hint);
            continue;
        }
        auto answer = std::visit(
            [&](auto& r) -> std::optional<WorkerResponse> {
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, CountFirstRequest>)
                    return std::nullopt; // taken above, never answered
                else
                    return worker.serve(r);
            },
            *request);
        if (auto abandoned = worker.take_abandoned(); abandoned && !deliver(std::move(*abandoned)))
            break;
        if (!answer || !deliver(std::move(*answer)))
            break;
    }
}

} // namespace dbc
