/*
 * Opens SQLite connections, either to a profile's file or to an in-memory sample database filled
 * by a schema script and then a data script, and tears them down. open_impl turns on foreign keys,
 * sets a busy timeout and publishes the handle to the shared interrupt state. An InterruptHandle
 * copies that state with an execution number, so it can stop only the execution it was taken for.
 * Impl's destructor removes the count timer and the published handle before closing, so no
 * interrupt can reach a closed connection.
 */
#include "engines/sqlite/sample_database.hpp"
#include "engines/sqlite/sqlite_internal.hpp"

namespace dbc::sqlite {

namespace {

// Read-write, created when missing, URI file names; no library mutex: only one thread uses the
// connection at a time, and the interrupt path has its own lock.
constexpr int k_open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// A locked database is retried for up to this long before a statement fails as busy.
constexpr int k_busy_timeout_ms = 5000;

std::expected<std::unique_ptr<Connection::Impl>, std::string> open_impl(std::string const& path) {
    auto impl = std::make_unique<Connection::Impl>();
    int const rc = sqlite3_open_v2(path.c_str(), &impl->db, k_open_flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even on failure; its message is more specific than
        // the bare code, and the handle is still closed when impl is destroyed.
        std::string message = impl->db ? error_message(impl->db) : sqlite3_errstr(rc);
        return std::unexpected(std::move(message));
    }
    // Same effect as PRAGMA foreign_keys = ON, whatever the build's default.
    sqlite3_db_config(impl->db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_busy_timeout(impl->db, k_busy_timeout_ms);
    impl->interrupt->db = impl->db;
    return impl;
}

} // namespace

// Unlike InterruptHandle::interrupt, this stops whatever runs on the connection, with no execution
// check.
void interrupt_state(InterruptHandle::State& state) {
    std::lock_guard lock(state.mutex);
    if (state.db)
        sqlite3_interrupt(state.db);
}

void InterruptHandle::interrupt() const {
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    // Example: a handle taken while execution is 3 holds 4. It acts while execution is 3 or 4, and
    // does nothing once a fifth execution starts. While still at 3, the stored 4 makes the next
    // execute() refuse at its start.
    if (!m_state->db || m_state->execution.load() > m_execution)
        return;
    m_state->interrupted_execution.store(m_execution);
    sqlite3_interrupt(m_state->db);
}

Connection::Impl::~Impl() {
    // The timer may interrupt until it is gone; then nobody may reach the handle any more.
    count_timer.reset();
    {
        std::lock_guard lock(interrupt->mutex);
        interrupt->db = nullptr;
    }
    sqlite3_close_v2(db);
}

std::string error_message(sqlite3* db) {
    return sqlite3_errmsg(db);
}

// Prepares and runs one statement at a time from the tail SQLite reports; comment-only pieces
// prepare to no statement and are skipped.
std::expected<void, std::string> run_script(sqlite3* db, std::string_view script) {
    char const* next = script.data();
    char const* const end = script.data() + script.size();
    while (next < end) {
        Statement statement;
        char const* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), statement.out(), &tail) !=
            SQLITE_OK)
            return std::unexpected(error_message(db));
        if (tail == nullptr || tail <= next)
            break;
        next = tail;
        if (!statement)
            continue;
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(statement.get());
        if (rc != SQLITE_DONE)
            return std::unexpected(error_message(db));
    }
    return {};
}

std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile) {
    if (profile.file_path.empty())
        return std::unexpected(std::string("SQLite connection has no file path"));
    auto impl = open_impl(profile.file_path);
    if (!impl)
        return std::unexpected(impl.error());
    return Connection(std::move(*impl));
}

std::expected<Connection, std::string> Connection::open_sample() {
    auto impl = open_impl(":memory:");
    if (!impl)
        return std::unexpected(impl.error());
    // A failure drops the half-filled database with impl.
    if (auto done = run_script((*impl)->db, sample_schema_script()); !done)
        return std::unexpected(done.error());
    if (auto done = run_script((*impl)->db, sample_data_script()); !done)
        return std::unexpected(done.error());
    return Connection(std::move(*impl));
}

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

InterruptHandle Connection::interrupt_handle() const {
    // One past the current number: the handle targets the execute() that runs next or is already
    // running.
    return InterruptHandle(m_impl->interrupt, m_impl->interrupt->execution.load() + 1);
}

void Connection::set_count_limits(CountLimits limits) {
    m_impl->count_limits = limits;
}

} // namespace dbc::sqlite
