/*
 * Tests the file-picker request path and the frame waker. Each case installs a ScriptedBackend
 * with set_portal_backend, sends the same save request and polls the returned receiver until
 * something other than pending arrives. It then checks that the answer kind is right and comes
 * only once, that the global frame waker fired, and that every request field, including the thread
 * name, reached the backend. Further tests cover a request with no backend installed and how
 * FrameWaker copies follow the original.
 */
#include "platform/ui/frame_waker.hpp"
#include "platform/ui/portal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace dbc::ui;

namespace {

// Answers every request as its test case says and remembers what it was asked.
class ScriptedBackend final : public PortalBackend {
public:
    // Drop returns from pick without calling any reply method, so the reply is destroyed
    // unanswered and the receiver must report it as disconnected.
    enum class Answer { Path, Cancel, Error, Drop };
    explicit ScriptedBackend(Answer a) : m_answer(a) {}

    void pick(PickRequest const& request, PickReply reply) override {
        {
            // pick may run on the request's own thread, so the fields are written under the same
            // mutex the test takes before reading them.
            std::lock_guard lock(mutex);
            title = request.title();
            accept = request.accept_label();
            suggested = request.suggested_name();
            filters = request.filters();
            char name[32] = {};
            // Records the name of the thread that ran pick, so the test can check that thread_name
            // was applied.
            pthread_getname_np(pthread_self(), name, sizeof name);
            thread = name;
        }
        switch (m_answer) {
        case Answer::Path:
            reply.path("/tmp/out.csv");
            break;
        case Answer::Cancel:
            reply.cancelled();
            break;
        case Answer::Error:
            reply.error("portal broke");
            break;
        case Answer::Drop:
            break; // the reply dies unanswered
        }
    }

    std::mutex mutex;
    std::string title, accept, suggested, thread;
    std::vector<FileFilter> filters;

private:
    Answer m_answer;
};

// Polls up to 2000 times with 5 ms sleeps, roughly 10 s, and returns the first non-pending result,
// or PickPending if none arrives in time.
PickPoll wait_for_answer(PickReceiver& rx) {
    for (int i = 0; i < 2000; ++i) {
        PickPoll p = rx.try_recv();
        if (!std::holds_alternative<PickPending>(p)) {
            return p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return PickPending{};
}

// The thread name is longer than the 15 bytes Linux keeps, so the truncated name checked below is
// predictable.
PickReceiver send_export() {
    return PickRequest::save("Export query results", "Export CSV", "query-results.csv")
        .filter(FileFilter("CSV (comma-separated values)").glob("*.csv"))
        .thread_name("db-client-export-csv")
        .send();
}

} // namespace

TEST(Portal, DeliversEachKindOfAnswerOnceAndWakesTheWindow) {
    std::atomic<int> wakes{0};
    set_global_frame_waker(FrameWaker([&] { ++wakes; }));
    struct Case {
        char const* name;
        ScriptedBackend::Answer answer;
        // The expected alternative's position in the PickPoll variant: 1 path, 2 cancelled, 3
        // error, 4 disconnected.
        std::size_t index; // in PickPoll
    };
    Case const cases[] = {
        {"path", ScriptedBackend::Answer::Path, 1},
        {"cancel", ScriptedBackend::Answer::Cancel, 2},
        {"error", ScriptedBackend::Answer::Error, 3},
        {"dropped", ScriptedBackend::Answer::Drop, 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot of the counter, so each case must cause at least one wake of its own.
        int const before = wakes;
        auto backend = std::make_shared<ScriptedBackend>(c.answer);
        set_portal_backend(backend);
        PickReceiver rx = send_export();
        PickPoll const answer = wait_for_answer(rx);
        EXPECT_EQ(answer.index(), c.index);
        // Once an answer has been taken, the next poll must report disconnected; in the dropped
        // case, disconnected is both the answer and this result.
        EXPECT_TRUE(std::holds_alternative<PickDisconnected>(rx.try_recv())) << "only once";
        EXPECT_GT(wakes.load(), before);
        if (auto const* p = std::get_if<PickedPath>(&answer)) {
            EXPECT_EQ(p->path, "/tmp/out.csv");
        }
        if (auto const* e = std::get_if<PickError>(&answer)) {
            EXPECT_EQ(e->message, "portal broke");
        }
        // The lock is held to the end of the iteration and covers every read of the recorded
        // fields.
        std::lock_guard lock(backend->mutex);
        EXPECT_EQ(backend->title, "Export query results");
        EXPECT_EQ(backend->accept, "Export CSV");
        EXPECT_EQ(backend->suggested, "query-results.csv");
        ASSERT_EQ(backend->filters.size(), 1u);
        EXPECT_EQ(backend->filters[0].globs, std::vector<std::string>{"*.csv"});
        // Linux keeps the first 15 bytes of a thread name.
        EXPECT_EQ(backend->thread, "db-client-expor");
    }
    // Clears both globals so later tests start with no backend and a default waker.
    set_portal_backend(nullptr);
    set_global_frame_waker(FrameWaker());
}

TEST(Portal, WithoutABackendTheRequestFails) {
    // Cleared explicitly so the result does not depend on which test ran earlier.
    set_portal_backend(nullptr);
    PickReceiver rx = send_export();
    PickPoll const answer = wait_for_answer(rx);
    ASSERT_TRUE(std::holds_alternative<PickError>(answer));
    EXPECT_EQ(std::get<PickError>(answer).message, "no file dialog is available");
}

TEST(FrameWaker, CopiesFollowRetargetAndDisconnect) {
    int wakes = 0, window_wakes = 0;
    FrameWaker waker([&] { ++wakes; });
    // The copy keeps following the original: wake one goes to the first lambda, wake two goes to
    // the retargeted lambda, and wake three does nothing, giving 1 and 1.
    FrameWaker copy = waker; // handed out before the window existed
    copy.wake();
    waker.retarget([&] { ++window_wakes; });
    copy.wake();
    waker.disconnect();
    copy.wake();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(window_wakes, 1);
    EXPECT_FALSE(copy.connected());
    FrameWaker().wake(); // a default waker does nothing
}
