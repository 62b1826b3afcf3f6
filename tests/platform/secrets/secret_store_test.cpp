// The desktop keyring for real: with_keyring.sh runs these inside a private D-Bus session with a
// throwaway gnome-keyring-daemon, where passwords are stored, found, replaced and removed by
// connection id, directly and through the keyring's own thread. The "WithoutService" cases run
// with a session bus address that leads nowhere, as on a desktop without a keyring.

#include "platform/secrets/keyring.hpp"
#include "platform/secrets/secret_store.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace dbc::secrets {
namespace {

// Waits for the keyring's wakes (no clock: the test's timeout guards a hang).
struct Wakes {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t count = 0;

    // The callback captures this and fires on the keyring's thread. In each test Keyring is
    // declared after Wakes, so it is destroyed first and never calls into a dead object.
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            cv.notify_all();
        };
    }
    // Blocks until at least n callbacks have fired in total. The predicate form covers wakes that
    // came before the wait and spurious wakeups.
    void wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return count >= n; });
    }
};

// After each step both ids are looked up, so every step shows its effect on one connection and
// none on the other. Clearing an id with nothing stored succeeds, and storing again replaces the
// password instead of adding one. A password with non-ASCII characters and both kinds of quote
// must come back unchanged. An empty lookup is a success holding no value, not an error.
TEST(SecretStore, StoresFindsReplacesAndRemovesByConnectionId) {
    auto store = make_desktop_secret_store();
    ASSERT_TRUE(store->available()) << store->available().error();
    std::string const a = "3f0c6f0e-1a7b-4c55-9a8e-0d3b3a8f1c01";
    std::string const b = "3f0c6f0e-1a7b-4c55-9a8e-0d3b3a8f1c02";

    struct Step {
        char const* name;
        enum { Store, Clear } op;
        std::string const* id;
        char const* password;           // Store only
        std::optional<std::string> a_after;
        std::optional<std::string> b_after;
    };
    Step const steps[] = {
        {"nothing kept at first", Step::Clear, &b, nullptr, std::nullopt, std::nullopt},
        {"stored", Step::Store, &a, "first secret", "first secret", std::nullopt},
        {"replaced, not added", Step::Store, &a, "s3cr€t 'quoted' \"too\"",
         "s3cr€t 'quoted' \"too\"", std::nullopt},
        {"another connection apart", Step::Store, &b, "other", "s3cr€t 'quoted' \"too\"",
         "other"},
        {"removed", Step::Clear, &a, nullptr, std::nullopt, "other"},
        {"removing again succeeds", Step::Clear, &a, nullptr, std::nullopt, "other"},
        {"the last one removed", Step::Clear, &b, nullptr, std::nullopt, std::nullopt},
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(s.name);
        auto const done = s.op == Step::Store ? store->store(*s.id, "Database Client: test",
                                                             s.password)
                                              : store->clear(*s.id);
        ASSERT_TRUE(done) << done.error();
        auto const found_a = store->lookup(a);
        ASSERT_TRUE(found_a) << found_a.error();
        EXPECT_EQ(*found_a, s.a_after);
        auto const found_b = store->lookup(b);
        ASSERT_TRUE(found_b) << found_b.error();
        EXPECT_EQ(*found_b, s.b_after);
    }
}

// Five jobs are queued without waiting, and the test waits for five wakes before taking the
// answers, which arrive in submission order. Answer 2 is the lookup after the store. Answer 4 is
// the lookup after the clear, which must name the id and carry no password.
TEST(Keyring, AnswersArriveInOrderFromItsOwnThread) {
    Wakes wakes;
    Keyring keyring(make_desktop_secret_store(), wakes.callback());
    std::string const id = "9d2b1c1e-0000-4000-8000-000000000001";
    keyring.probe();
    keyring.store(id, "Database Client: thread", "via thread");
    keyring.lookup(id);
    keyring.clear(id);
    keyring.lookup(id);
    wakes.wait_for(5);
    auto const answers = keyring.take_answers();
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(keyring.outstanding(), 0u);
    for (auto const& a : answers)
        EXPECT_FALSE(a.error) << *a.error;
    EXPECT_EQ(answers[0].job, KeyringJob::Probe);
    EXPECT_EQ(answers[2].job, KeyringJob::Lookup);
    EXPECT_EQ(answers[2].password, std::optional<std::string>("via thread"));
    EXPECT_EQ(answers[4].password, std::nullopt);
    EXPECT_EQ(answers[4].connection_id, id);
}

// Direct calls return errors instead of blocking. A probe through Keyring still answers, with its
// error set, so a caller waiting on wakes is never left hanging.
TEST(WithoutService, EveryCallFailsWithAReasonAndNothingHangs) {
    auto store = make_desktop_secret_store();
    auto const available = store->available();
    ASSERT_FALSE(available);
    EXPECT_TRUE(available.error().starts_with("No keyring service (Secret Service) is available"))
        << available.error();
    EXPECT_FALSE(store->lookup("9d2b1c1e-0000-4000-8000-000000000002"));
    EXPECT_FALSE(store->store("9d2b1c1e-0000-4000-8000-000000000002", "x", "y"));

    Wakes wakes;
    Keyring keyring(make_desktop_secret_store(), wakes.callback());
    keyring.probe();
    wakes.wait_for(1);
    auto const answers = keyring.take_answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].error);
}

} // namespace
} // namespace dbc::secrets
