/*
 * Exercises the workspace document end to end: DbAction values are encoded, dispatched through a
 * LocalTransport onto a Document, and then checked with the connection, saved-query and editor
 * readers or by inspecting raw maps and change heads. A fixture owns the document, the action
 * registry and the transport. Its helpers dispatch an action, count the operations of the last
 * commit, and write connection maps by hand to mimic entries from other writers. Standalone tests
 * cover action descriptions, the shared workspace seed merging across two replicas, and storage in
 * a folder, which is scanned to show the password bytes are never written.
 */
#include "actions/model.hpp"
#include "actions/payload_json.hpp"
#include "doc/workspace_actions.hpp"
#include "doc/workspace_document.hpp"
#include "doc/workspace_seed.hpp"
#include "platform/actions/dispatch.hpp"
#include "platform/doc/persist.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace dbc;

// Two distinct well-formed ids in lower-case canonical text; read-back ids are compared against
// these exact strings.
constexpr char k_id[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char k_other_id[] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Builds an AddConnection with fixed Postgres settings, an empty password and default transport,
// so tests vary only the id, name and port.
db_action::AddConnection add(std::string id, std::string name, std::uint32_t port = 5432) {
    return {std::move(id), std::move(name), "postgres", "db.example", port, "app", "me", "", {}};
}

// A document with the DbAction decoder registered and a local transport onto it.
class WorkspaceDocument : public ::testing::Test {
protected:
    // Members are built in declaration order, so document and registry exist before transport is
    // constructed on them. The decoder must be registered before any dispatch can decode an
    // action.
    WorkspaceDocument() : transport(registry, document) {
        EXPECT_TRUE(register_db_action_decoder(registry));
    }

    actions::DispatchReceipt dispatch(DbAction const& action) {
        // The action goes through its encoded form, as a remote sender's would; on failure the
        // error is reported and a default-constructed receipt is returned so the test can
        // continue.
        auto receipt = actions::dispatch_by(transport, encode_action(action));
        EXPECT_TRUE(receipt) << receipt.error().display();
        return receipt ? *receipt : actions::DispatchReceipt{};
    }

    // Number of operations in the one change committed since `before`.
    std::size_t ops_since(std::vector<doc::ChangeHash> const& before) {
        // changes_since returns the changes not reachable from the given heads; exactly one is
        // expected, so a dispatch that commits twice or not at all fails here.
        auto changes = document.changes_since(before);
        EXPECT_EQ(changes.size(), 1u);
        if (changes.size() != 1)
            return 0;
        auto info = doc::inspect_change(changes[0]);
        EXPECT_TRUE(info);
        return info ? info->op_count : 0;
    }

    // A connection map written directly, the way a collaborator's older or foreign code
    // might have written it.
    doc::ObjId raw_connection(std::initializer_list<std::pair<std::string_view, doc::Scalar>> kv) {
        // The connections list is created only when absent. Each new map is appended at the end,
        // so entries keep the order they were written in, and each entry is committed as its own
        // change.
        auto list = root_list(document, k_connections_key);
        if (!list)
            list = *document.put_object(doc::ObjId::root(), k_connections_key, doc::ObjType::List);
        auto entry = *document.insert_object(*list, document.length(*list), doc::ObjType::Map);
        for (auto const& [key, value] : kv)
            EXPECT_TRUE(document.put(entry, key, value));
        EXPECT_TRUE(document.commit());
        return entry;
    }

    doc::Document document;
    actions::ActionRegistry registry;
    actions::LocalTransport transport;
};

TEST_F(WorkspaceDocument, AddConnectionWritesTheEntryAndReadsBack) {
    auto receipt = dispatch(add(k_id, "Prod · main"));
    EXPECT_TRUE(receipt.change);
    auto profiles = read_connections(document);
    ASSERT_EQ(profiles.size(), 1u);
    auto const& p = profiles[0];
    EXPECT_EQ(p.id.to_string(), k_id);
    EXPECT_EQ(p.name, "Prod · main");
    EXPECT_EQ(p.engine, EngineKind::Postgres);
    EXPECT_EQ(p.host, "db.example");
    EXPECT_EQ(p.port, 5432);
    EXPECT_EQ(p.database, "app");
    EXPECT_EQ(p.user, "me");
    EXPECT_EQ(p.file_path, "");
    EXPECT_EQ(p.password, "");
    // Connection state and the sample flag are not part of the action, so a fresh entry reads both
    // as false.
    EXPECT_FALSE(p.connected);
    EXPECT_FALSE(p.is_sample);

    auto list = root_list(document, k_connections_key);
    ASSERT_TRUE(list);
    auto entry = doc::object_of(document.get(*list, 0), doc::ObjType::Map);
    ASSERT_TRUE(entry);
    auto port = document.get(*entry, "port");
    ASSERT_TRUE(doc::scalar_of(port));
    EXPECT_EQ(*doc::scalar_of(port), doc::Scalar(std::int64_t{5432})); // a signed integer
    // An added connection stores exactly nine keys, so adding or dropping a stored field changes
    // this count.
    EXPECT_EQ(document.keys(*entry).size(), 9u);
}

TEST_F(WorkspaceDocument, TransportFieldsRoundTripAndOlderEntriesReadAsDefaults) {
    auto secure = add(k_id, "Secure");
    // Transport order is TLS mode, CA, client certificate and key, then SSH host, port, user and
    // identity, as the expected settings below show.
    secure.transport = {"verify-full", "/ca.pem", "/c.pem", "/k.pem",
                        "bastion",     2222,      "ops",    "/id"};
    dispatch(secure);
    // An entry as a build before these fields wrote it.
    raw_connection({{"id", std::string(k_other_id)},
                    {"name", std::string("Old")},
                    {"engine", std::string("postgres")},
                    {"host", std::string("db.example")},
                    {"port", std::int64_t{5432}},
                    {"removed", false}});
    // The raw entry lacks every transport key, so it stands for data written before those keys
    // existed.
    auto profiles = read_connections(document);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].tls, (TlsSettings{TlsMode::VerifyFull, "/ca.pem", "/c.pem", "/k.pem"}));
    EXPECT_EQ(profiles[0].ssh, (SshTunnelSettings{"bastion", 2222, "ops", "/id"}));
    EXPECT_EQ(profiles[1].tls, TlsSettings{});
    EXPECT_EQ(profiles[1].ssh, SshTunnelSettings{});
    // A missing SSH port reads as 22, not 0.
    EXPECT_EQ(profiles[1].ssh.port, 22);

    // An edit that drops the tunnel clears it; one without transport changes writes nothing.
    db_action::UpdateConnection update{k_id,  "Secure", "postgres", "db.example",    5432,
                                       "app", "me",     "",         secure.transport};
    // Clearing the SSH host disables the tunnel. The first dispatch writes that change; the
    // identical second dispatch finds nothing different and commits nothing.
    update.transport.ssh_host = "";
    EXPECT_TRUE(dispatch(update).change);
    EXPECT_FALSE(dispatch(update).change);
    profiles = read_connections(document);
    EXPECT_FALSE(profiles[0].ssh.enabled());
    // Dropping the tunnel leaves the TLS settings as they were.
    EXPECT_EQ(profiles[0].tls.mode, TlsMode::VerifyFull);
}

TEST_F(WorkspaceDocument, ReappliedActionsWriteNothing) {
    // Order matters: rename and remove need the added connection, and RemoveQuery needs the saved
    // query, so each action runs on the state the previous one left.
    DbAction const actions[] = {
        add(k_id, "a"),
        db_action::RenameConnection{k_id, "b"},
        db_action::RemoveConnection{k_id},
        db_action::SaveQuery{k_other_id, "q", "SELECT 1"},
        db_action::RemoveQuery{k_other_id},
    };
    for (auto const& action : actions) {
        SCOPED_TRACE(variant_name(action));
        EXPECT_TRUE(dispatch(action).change);
        // Heads are captured between the two dispatches, so the second is shown to add no change
        // at all, not just to report none.
        auto const heads = document.heads();
        EXPECT_FALSE(dispatch(action).change);
        EXPECT_EQ(document.heads(), heads);
    }
}

TEST_F(WorkspaceDocument, RevivalKeepsTheEarlierFields) {
    dispatch(add(k_id, "original", 5432));
    dispatch(db_action::RemoveConnection{k_id});
    EXPECT_TRUE(read_connections(document).empty());
    auto const before = document.heads();
    // Re-adding a removed id revives the old entry: only the removed flag is written, and the new
    // name and port 3306 are ignored.
    dispatch(add(k_id, "replacement", 3306));
    EXPECT_EQ(ops_since(before), 1u); // only "removed"
    auto profiles = read_connections(document);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "original");
    EXPECT_EQ(profiles[0].port, 5432);
}

TEST_F(WorkspaceDocument, SaveQueryUpdateWritesOnlyWhatChanged) {
    dispatch(db_action::SaveQuery{k_id, "report", "SELECT 1"});
    auto const before = document.heads();
    // Same id and name with new SQL, so only the sql field is written.
    dispatch(db_action::SaveQuery{k_id, "report", "SELECT 2"});
    EXPECT_EQ(ops_since(before), 1u);
    auto queries = read_saved_queries(document);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], (SavedQuery{*Uuid::parse(k_id), "report", "SELECT 2"}));

    dispatch(db_action::RemoveQuery{k_id});
    EXPECT_TRUE(read_saved_queries(document).empty());
    // Contrast with connections, where a revival keeps the earlier name.
    dispatch(db_action::SaveQuery{k_id, "renamed", "SELECT 2"});
    queries = read_saved_queries(document);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].name, "renamed"); // revived with the new name
}

TEST_F(WorkspaceDocument, UnknownIdsAndAbsentListsChangeNothing) {
    DbAction const actions[] = {
        db_action::RemoveConnection{k_id},
        db_action::RenameConnection{k_id, "x"},
        db_action::RemoveQuery{k_id},
    };
    for (auto const& action : actions) {
        SCOPED_TRACE(variant_name(action));
        EXPECT_FALSE(dispatch(action).change);
    }
    // Edits that find no target must not create the lists they would search.
    EXPECT_FALSE(root_list(document, k_connections_key));
    EXPECT_FALSE(root_list(document, k_saved_queries_key));

    dispatch(add(k_id, "a"));
    auto const heads = document.heads();
    // Upper-case id text does not find the entry: ids compare exactly.
    std::string upper = k_id;
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Readers accept upper-case id text, as ConnectionIdsAndFlagsAreReadLeniently shows, but edits
    // match the stored text exactly.
    EXPECT_FALSE(dispatch(db_action::RenameConnection{upper, "x"}).change);
    EXPECT_FALSE(dispatch(db_action::RemoveConnection{k_other_id}).change);
    EXPECT_EQ(document.heads(), heads);
}

TEST_F(WorkspaceDocument, RootValuesThatAreNotListsAreReplacedOnlyByCreatingActions) {
    // The root keys hold a string and an integer instead of lists, so readers see nothing and
    // non-creating actions must leave these values in place.
    ASSERT_TRUE(document.put(doc::ObjId::root(), k_connections_key, std::string("junk")));
    ASSERT_TRUE(document.put(doc::ObjId::root(), k_saved_queries_key, std::int64_t{3}));
    ASSERT_TRUE(document.commit());
    EXPECT_TRUE(read_connections(document).empty());

    EXPECT_FALSE(dispatch(db_action::RemoveConnection{k_id}).change);
    EXPECT_FALSE(dispatch(db_action::RenameConnection{k_id, "n"}).change);
    EXPECT_FALSE(dispatch(db_action::RemoveQuery{k_id}).change);
    // The junk string is still present, so neither the removes nor the rename replaced it.
    auto const kept = document.get(doc::ObjId::root(), k_connections_key);
    ASSERT_TRUE(doc::string_of(kept));

    // Creating actions replace the non-list values with lists, after which each reader finds its
    // one entry.
    dispatch(add(k_id, "a"));
    dispatch(db_action::SaveQuery{k_id, "q", "s"});
    EXPECT_EQ(read_connections(document).size(), 1u);
    EXPECT_EQ(read_saved_queries(document).size(), 1u);
}

TEST_F(WorkspaceDocument, ReadersFollowTheReadRulesOnMalformedEntries) {
    struct Case {
        char const* name;
        std::initializer_list<std::pair<std::string_view, doc::Scalar>> entry;
        std::uint16_t port;
        EngineKind engine;
    };
    // Each case holds one raw field. The port keeps its low 16 bits, so 70000 becomes 70000 −
    // 65536 = 4464 and −1 becomes 65535, while a port of any other type reads as 0. Engine text
    // must be an exact lower-case name, and anything else falls back to Postgres.
    Case const cases[] = {
        {"port above 16 bits keeps the low bits",
         {{"port", std::int64_t{70000}}},
         4464,
         EngineKind::Postgres},
        {"unsigned port", {{"port", std::uint64_t{70000}}}, 4464, EngineKind::Postgres},
        {"negative port", {{"port", std::int64_t{-1}}}, 65535, EngineKind::Postgres},
        {"port as text", {{"port", std::string("5432")}}, 0, EngineKind::Postgres},
        {"port as double", {{"port", 5432.0}}, 0, EngineKind::Postgres},
        {"capitalised engine", {{"engine", std::string("SQLite")}}, 0, EngineKind::Postgres},
        {"sqlite", {{"engine", std::string("sqlite")}}, 0, EngineKind::Sqlite},
        {"mysql", {{"engine", std::string("mysql")}}, 0, EngineKind::Mysql},
        {"engine not a string", {{"engine", true}}, 0, EngineKind::Postgres},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        doc::Document fresh;
        // Swapping in a fresh document gives each case an empty list. The transport still refers
        // to the member, and the previous document is destroyed with fresh at the end of the
        // iteration.
        std::swap(document, fresh);
        raw_connection(c.entry);
        auto profiles = read_connections(document);
        ASSERT_EQ(profiles.size(), 1u);
        EXPECT_EQ(profiles[0].port, c.port);
        EXPECT_EQ(profiles[0].engine, c.engine);
        // No case writes a name, so the name reads as empty.
        EXPECT_EQ(profiles[0].name, "");
    }
}

TEST_F(WorkspaceDocument, ConnectionIdsAndFlagsAreReadLeniently) {
    // The four list elements test one rule each: an upper-case id with a non-string name and the
    // text "true" for removed; an unparsable id; a removed entry; and a non-map element.
    raw_connection({{"id", std::string("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                    {"name", std::int64_t{7}},
                    {"removed", std::string("true")},
                    {"is_sample", true}});
    raw_connection({{"id", std::string("not-a-uuid")}, {"name", std::string("fresh id")}});
    raw_connection({{"id", std::string(k_other_id)}, {"removed", true}});
    // A list element that is not a map is skipped.
    auto list = *root_list(document, k_connections_key);
    ASSERT_TRUE(document.insert(list, document.length(list), std::string("stray")));
    ASSERT_TRUE(document.commit());

    // Only two come back: the entry with removed true is hidden and the stray string is skipped,
    // while the text "true" does not count as removed.
    auto first = read_connections(document);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id.to_string(), k_id); // upper-case text parses
    EXPECT_EQ(first[0].name, "");
    EXPECT_TRUE(first[0].is_sample);
    EXPECT_FALSE(first[1].is_sample);
    EXPECT_EQ(first[1].name, "fresh id");
    auto second = read_connections(document);
    EXPECT_NE(first[1].id, second[1].id); // a fresh random id at every read
    EXPECT_FALSE(first[1].id.is_nil());
}

TEST_F(WorkspaceDocument, DuplicateIdsAreListedAndEditsReachTheFirst) {
    // Two entries share one id. Readers list both, while rename and remove act only on the first
    // in list order.
    raw_connection({{"id", std::string(k_id)}, {"name", std::string("first")}});
    raw_connection({{"id", std::string(k_id)}, {"name", std::string("second")}});
    dispatch(db_action::RenameConnection{k_id, "renamed"});
    auto profiles = read_connections(document);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].name, "renamed");
    EXPECT_EQ(profiles[1].name, "second");
    dispatch(db_action::RemoveConnection{k_id});
    profiles = read_connections(document);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "second");
}

TEST_F(WorkspaceDocument, SavedQueriesWithoutValidIdsAreSkipped) {
    // The first map has an unparsable id and is dropped. The second has a valid id, no name and a
    // non-string sql, and reads with both as empty strings.
    auto list = *document.put_object(doc::ObjId::root(), k_saved_queries_key, doc::ObjType::List);
    auto bad = *document.insert_object(list, 0, doc::ObjType::Map);
    ASSERT_TRUE(document.put(bad, "id", std::string("nope")));
    ASSERT_TRUE(document.put(bad, "sql", std::string("SELECT 0")));
    auto good = *document.insert_object(list, 1, doc::ObjType::Map);
    ASSERT_TRUE(document.put(good, "id", std::string(k_id)));
    ASSERT_TRUE(document.put(good, "sql", std::int64_t{1}));
    ASSERT_TRUE(document.commit());
    auto queries = read_saved_queries(document);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], (SavedQuery{*Uuid::parse(k_id), "", ""}));
}

TEST_F(WorkspaceDocument, EditorSkeletonIsEnsuredAndReplaced) {
    // With no editor key at all, the reader returns empty text.
    EXPECT_EQ(read_editor_text(document), "");
    // replace_editor_text has to cope with a non-map value under the editor key and build the
    // structure it needs.
    ASSERT_TRUE(document.put(doc::ObjId::root(), k_editor_key, std::string("not a map")));
    ASSERT_TRUE(replace_editor_text(document, "SELECT 1;"));
    EXPECT_EQ(read_editor_text(document), "SELECT 1;");
    // Non-ASCII text survives the replacement unchanged.
    ASSERT_TRUE(replace_editor_text(document, "SELECT 'é' FROM t;"));
    EXPECT_EQ(read_editor_text(document), "SELECT 'é' FROM t;");
    ASSERT_TRUE(document.commit());

    // After the commit, ensure_editor_text returns the existing text object, and has_pending shows
    // it made no write.
    auto const text = *ensure_editor_text(document);
    EXPECT_FALSE(document.has_pending()); // an existing skeleton is left alone
    EXPECT_EQ(document.text(text), "SELECT 'é' FROM t;");

    auto editor =
        *doc::object_of(document.get(doc::ObjId::root(), k_editor_key), doc::ObjType::Map);
    // With a map under the sql key, the reader falls back to empty text; ensure still succeeds,
    // and the text still reads empty.
    ASSERT_TRUE(document.put_object(editor, k_editor_sql_key, doc::ObjType::Map));
    EXPECT_EQ(read_editor_text(document), "");
    ASSERT_TRUE(ensure_editor_text(document));
    EXPECT_EQ(read_editor_text(document), "");
}

TEST_F(WorkspaceDocument, UndecodablePayloadChangesNothing) {
    dispatch(add(k_id, "a"));
    auto const heads = document.heads();
    // A payload naming an unknown variant fails with a Decode error before anything is applied, so
    // heads and pending state stay untouched.
    auto result = actions::dispatch_by(
        transport, actions::EncodedAction{"db_client.action", R"({"Drop":{"id":"x"}})"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, actions::ActionError::Kind::Decode);
    EXPECT_NE(result.error().message.find("unknown variant \"Drop\""), std::string::npos);
    EXPECT_EQ(document.heads(), heads);
    EXPECT_FALSE(document.has_pending());
    EXPECT_FALSE(register_db_action_decoder(registry)); // a second registration is refused
}

TEST(DescribeDbAction, LabelsByVariantWithTheApplicationAsSource) {
    // The label comes from the variant, the value is the JSON that encode_payload produces, and
    // the source names the application.
    auto const description = describe_db_action(db_action::RenameConnection{k_id, "n"});
    EXPECT_EQ(description.label, "Rename connection");
    EXPECT_EQ(description.value_json,
              encode_payload(DbAction{db_action::RenameConnection{k_id, "n"}}));
    EXPECT_EQ(description.source, (actions::ActionSource{"org.vask.Database", "Database"}));
    EXPECT_EQ(describe_db_action(add(k_id, "a")).label, "Add connection");
}

// Sends each replica's whole history to the other, since empty heads select every change;
// afterwards both hold the same set of changes.
void exchange(doc::Document& a, doc::Document& b) {
    ASSERT_TRUE(a.apply_changes(b.changes_since({})));
    ASSERT_TRUE(b.apply_changes(a.changes_since({})));
}

TEST(WorkspaceSeed, ConcurrentFirstWritersKeepEveryEntry) {
    doc::Document a;
    doc::Document b;
    // Each replica applies the seed on its own. Equal heads show that the seed change is
    // identical, so both replicas' later inserts go into shared objects and all of them survive
    // the exchange.
    ASSERT_TRUE(apply_workspace_seed(a));
    ASSERT_TRUE(apply_workspace_seed(b));
    ASSERT_TRUE(apply_workspace_seed(b)); // once only
    EXPECT_EQ(a.heads(), b.heads());      // the same change on both replicas
    ASSERT_TRUE(apply_db_action(a, add(k_id, "from a")));
    ASSERT_TRUE(apply_db_action(a, db_action::SaveQuery{k_id, "qa", "SELECT 1"}));
    ASSERT_TRUE(replace_editor_text(a, "SELECT 1"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(apply_db_action(b, add(k_other_id, "from b")));
    ASSERT_TRUE(apply_db_action(b, db_action::SaveQuery{k_other_id, "qb", "SELECT 2"}));
    ASSERT_TRUE(replace_editor_text(b, "SELECT 2"));
    ASSERT_TRUE(b.commit());
    exchange(a, b);
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(read_connections(a).size(), 2u);
    EXPECT_EQ(read_saved_queries(b).size(), 2u);
    // Each side inserted 8 characters, so 16 merged characters show that neither insertion was
    // lost, and both replicas read them in the same order.
    EXPECT_EQ(read_editor_text(a), read_editor_text(b));
    EXPECT_EQ(read_editor_text(a).size(), 16u); // both insertions kept
}

TEST(WorkspaceSeed, ListsOfOlderDocumentsStayVisible) {
    doc::Document older;
    // The connection is written before any seed and creates its own list; applying the seed
    // afterwards must not hide that list.
    ASSERT_TRUE(apply_db_action(older, add(k_id, "kept")));
    ASSERT_TRUE(older.commit());
    ASSERT_TRUE(apply_workspace_seed(older));
    auto profiles = read_connections(older);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "kept");
}

TEST(WorkspaceStorage, NoPasswordReachesTheFolder) {
    // The test's random seed plus a random id keep repeated or parallel runs in separate folders.
    auto const folder = std::filesystem::temp_directory_path() /
                        ("dbc-workspace-password-" +
                         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                         Uuid::random().to_string());
    constexpr char k_secret[] = "hunter2-secret-Pa55";
    // The profile carries a real password, and add_connection_action builds the dispatched action
    // from it.
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Mysql);
    profile.name = "with secret";
    profile.password = k_secret;
    profile.user = "root";
    {
        // The inner scope ends the stored document's lifetime, so the scan and the reopen below
        // see the folder after it is closed.
        auto stored = open_workspace_document(folder);
        ASSERT_TRUE(stored) << stored.error();
        // A freshly opened workspace already contains the seed change.
        EXPECT_TRUE((*stored)->document().has_change(workspace_seed_hash()));
        actions::ActionRegistry registry;
        ASSERT_TRUE(register_db_action_decoder(registry));
        actions::LocalTransport transport(registry, (*stored)->document());
        ASSERT_TRUE(actions::dispatch_by(transport, encode_action(add_connection_action(profile))));
        ASSERT_TRUE(replace_editor_text((*stored)->document(), "SELECT 1"));
        ASSERT_TRUE((*stored)->document().commit());
    }
    // found_name proves the scanned bytes contain the stored data, so an empty or unreadable
    // folder cannot pass the password check.
    bool found_name = false;
    for (auto const& file : std::filesystem::recursive_directory_iterator(folder)) {
        if (!file.is_regular_file())
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::string const bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find(k_secret), std::string::npos) << file.path();
        found_name = found_name || bytes.find("with secret") != std::string::npos;
    }
    EXPECT_TRUE(found_name); // the scan did see the stored change
    {
        // Reopening through the generic persistence layer shows the profile keeps its id but comes
        // back with an empty password.
        auto reopened = persist::open(folder);
        ASSERT_TRUE(reopened) << reopened.error();
        auto profiles = read_connections((*reopened)->document());
        ASSERT_EQ(profiles.size(), 1u);
        EXPECT_EQ(profiles[0].id, profile.id);
        EXPECT_EQ(profiles[0].password, "");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
