#include "worker/worker_loop.hpp"

#include "engines/connection.hpp"
#include "worker/catalog_listing.hpp"
#include "worker/live_link.hpp"
#include "worker/paged_rows.hpp"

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

// How a paused result waits for the next request: the loop's channel and its way of answering.
struct LoopEnds {
    channel::Receiver<WorkerRequest>& requests;
    std::function<bool(WorkerResponse)> deliver;
};

class Worker {
public:
    Worker(CancelSlot& cancel_slot, CatalogListing listing, LoopEnds ends)
        : m_cancel_slot(cancel_slot), m_listing(listing), m_ends(std::move(ends)) {}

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
        CancelHandle const cancel_handle(cancel_means(m_live->connection));
        // Refused once the handle stops: the query never starts.
        if (!m_cancel_slot.store(CancelEntry{cancel_handle, key}))
            return std::nullopt;
        ResultLimits limits = request.limits;
        limits.sink = request.sink.get();
        std::optional<PagedRows> paged;
        Stopwatch const clock;
        if (request.keep_open && !request.sink && limits.max_rows != 0) {
            paged.emplace(limits.max_rows, [&](ResultRows page) {
                return pause(key, cancel_handle, *paged, std::move(page), clock, link.change);
            });
            limits.max_rows = 0;
            limits.sink = &*paged;
        }
        auto answer = guarded<GuardedOutcome>(
            [&] { return execute(m_live->connection, request.sql, request.guard, limits); });
        m_cancel_slot.withdraw(key);
        if (paged && paged->pages_handed() > 0)
            return end_of_paged(key, *paged, answer, link.change);
        if (paged && answer) {
            if (auto* result = std::get_if<QueryResult>(&*answer)) {
                // Every row fitted in the first page: the result is whole, as without paging.
                result->rows = paged->take_page();
                result->streamed_rows = 0;
                result->truncated = false;
            }
        }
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
            refreshed = start_listing(m_live_id, request.sql);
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

    std::optional<WorkerResponse> serve(ImportCsvRequest& request) {
        auto link = ensure_link(request.reconnect);
        CsvImported answer{std::unexpected(CsvImportFailure{link.error, false, std::nullopt}),
                           request.connection_id,
                           request.import,
                           link.change,
                           TransactionState::None,
                           std::nullopt};
        if (!link.usable)
            return answer;
        CsvImportProgress fallback;
        CsvImportProgress& progress = request.progress ? *request.progress : fallback;
        // As guarded(): an unexpected exception (an allocation failure) becomes the error.
        try {
            answer.outcome = import_csv(m_live->connection, request.plan, progress);
        } catch (std::exception const& e) {
            answer.outcome = std::unexpected(CsvImportFailure{e.what(), false, std::nullopt});
        }
        if (!answer.outcome)
            drop_if_lost(answer.link);
        if (answer.outcome && request.plan.create_sql &&
            m_listing == CatalogListing::AfterConnectAndChanges) {
            answer.catalog = start_listing(m_live_id, *request.plan.create_sql);
            if (answer.catalog && m_job) {
                answer.listing = m_job->listing();
                answer.catalog_follows = true;
            }
        }
        answer.transaction = live_transaction();
        return answer;
    }

    std::optional<WorkerResponse> serve(ShutdownRequest&) { return std::nullopt; }

    // Reached only when no result of that query is open: it was closed, or never cut.
    std::optional<WorkerResponse> serve(MoreRowsRequest& request) {
        MoreRows none;
        none.error = result_closed_message;
        none.connection_id = request.connection_id;
        none.generation = request.generation;
        none.transaction = live_transaction();
        return none;
    }

    // A request that came while a result was paused and closed it; served before any other.
    std::optional<WorkerRequest> take_waiting() { return std::exchange(m_waiting, std::nullopt); }
    // The request was answered while it was served (its first page went before the statement
    // ended): the loop sends nothing more for it.
    bool take_answered() { return std::exchange(m_answered, false); }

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
        if (m_job->details_listed() && m_marks.connection_id == m_job->connection_id())
            m_marks.details_complete = true;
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
    // A page of an open result is full and the statement has more rows: the page is answered
    // (the first as the query's answer, later ones as MoreRows), then the worker waits for the
    // next request. A MoreRowsRequest of this query continues the statement; anything else
    // closes it and is served once it has ended. Answers the next page's size, or nothing to
    // close. While it waits, the query's cancel entry is withdrawn: a cancellation stops a
    // fetch, never a request that comes later.
    std::optional<std::size_t> pause(QueryKey const& key, CancelHandle const& cancel_handle,
                                     PagedRows const& paged, ResultRows page,
                                     Stopwatch const& clock, LinkChange link) {
        m_cancel_slot.withdraw(key);
        WorkerResponse answer;
        if (paged.pages_handed() == 0) {
            QueryResult result = paged.header();
            result.rows = std::move(page);
            result.truncated = true;
            result.elapsed_ms = clock.elapsed_ms();
            QueryFinished first{std::move(result), std::nullopt, key.connection_id,
                                key.generation,    link,         /*held_as_write=*/false};
            first.transaction = live_transaction();
            first.stream_open = true;
            answer = std::move(first);
        } else {
            MoreRows more;
            more.rows = std::move(page);
            more.connection_id = key.connection_id;
            more.generation = key.generation;
            more.open = true;
            more.transaction = live_transaction();
            answer = std::move(more);
        }
        if (!m_ends.deliver(std::move(answer)))
            return std::nullopt;
        while (true) {
            std::optional<WorkerRequest> next = m_ends.requests.receive();
            if (!next || m_cancel_slot.stopped())
                return std::nullopt;
            if (auto const* hint = std::get_if<CountFirstRequest>(&*next)) {
                count_first(*hint);
                continue;
            }
            if (auto const* more = std::get_if<MoreRowsRequest>(&*next)) {
                if (more->connection_id == key.connection_id &&
                    more->generation == key.generation) {
                    if (!m_cancel_slot.store(CancelEntry{cancel_handle, key}))
                        return std::nullopt;
                    return more->rows;
                }
            }
            m_waiting = std::move(next);
            return std::nullopt;
        }
    }

    // The statement of a paged result ended after its first page was answered: closed by
    // another request (nothing more to answer), or during a fetch, whose answer is its last
    // rows and, when it failed or was cancelled, its error.
    std::optional<WorkerResponse> end_of_paged(QueryKey const& key, PagedRows& paged,
                                               std::expected<GuardedOutcome, std::string>& answer,
                                               LinkChange link) {
        if (!answer && m_live)
            drop_if_lost(link);
        if (paged.closed()) {
            m_answered = true;
            return std::nullopt;
        }
        MoreRows last;
        last.rows = paged.take_page();
        if (!answer)
            last.error = std::move(answer.error());
        last.connection_id = key.connection_id;
        last.generation = key.generation;
        last.link = link == LinkChange::Lost ? LinkChange::Lost : LinkChange::None;
        last.transaction = live_transaction();
        return last;
    }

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
    // nothing when the names cannot be listed. After `statement` (a refresh), the details step
    // lists only the relations that may have changed, when the listing before this one of the
    // same connection listed its details.
    std::optional<Catalog> start_listing(Uuid const& id,
                                         std::optional<std::string_view> statement = std::nullopt) {
        end_job();
        auto names = guarded<Catalog>([&] { return list_relations(m_live->connection); });
        if (!names) {
            m_marks = {};
            return std::nullopt;
        }
        std::optional<std::vector<RelationRef>> only;
        if (statement && m_marks.connection_id == id && m_marks.details_complete)
            only = relations_to_refresh(m_marks.by_key, *names, *statement);
        m_marks = ListedMarks{id, marks_of(*names), false};
        m_job.emplace(id, ++m_listings, *names, std::move(only));
        return std::move(*names);
    }

    // An open listing ends, unfinished: its empty last step is sent before the answer at hand.
    void end_job() {
        if (!m_job)
            return;
        m_abandoned = m_job->abandon();
        m_job.reset();
    }

    // The change marks of the last names listing, and whether the app has every relation's
    // details from that listing or the ones before it.
    struct ListedMarks {
        Uuid connection_id;
        RelationMarks by_key;
        bool details_complete = false;
    };

    CancelSlot& m_cancel_slot;
    CatalogListing m_listing;
    LoopEnds m_ends;
    std::optional<WorkerRequest> m_waiting;
    bool m_answered = false;
    ListedMarks m_marks;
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
    auto deliver = [&](WorkerResponse answer) {
        if (!sender.send(std::move(answer)))
            return false;
        notifier->notify();
        return true;
    };
    Worker worker(*cancel_slot, listing, LoopEnds{receiver, deliver});
    while (true) {
        // Requests first; a listing's next step only while none waits.
        std::optional<WorkerRequest> request = worker.take_waiting();
        if (request) {
            // Taken while a paused result waited; served now that it is closed.
        } else if (worker.has_listing_step()) {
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
        if (!answer && worker.take_answered())
            continue;
        if (!answer || !deliver(std::move(*answer)))
            break;
    }
}

} // namespace dbc
