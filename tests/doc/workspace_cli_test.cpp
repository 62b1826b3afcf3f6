// Runs the built db-client-workspace, including several writers on one folder at once.

#include "engines/uuid.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CliRun {
    // Holds -1 when the process did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes. Each embedded quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

// Reads the whole file as bytes. A missing file gives an empty string.
std::string slurp(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own root named by a random UUID. SetUp does not create the workspace folder,
// so only a writing command brings it into being.
class WorkspaceCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(cli)) << "build the db-client-workspace target first: " << cli;
        root = fs::temp_directory_path() / ("dbc-workspace-cli-" + dbc::Uuid::random().to_string());
        fs::create_directories(root);
        folder = root / "workspace";
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the CLI through the shell as: binary, folder, then each argument, all quoted. stdout
    // and stderr go to files named by tag under root, so runs made at the same time must pass
    // different tags.
    CliRun run(std::vector<std::string> const& args, std::string const& tag = "run") {
        auto const out = root / (tag + ".out");
        auto const err = root / (tag + ".err");
        std::string command = shell_quote(cli.string()) + " " + shell_quote(folder.string());
        for (auto const& arg : args)
            command += " " + shell_quote(arg);
        command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
        int const raw = std::system(command.c_str());
        CliRun result;
        // std::system returns a wait status. The exit code counts only when the process exited
        // normally.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    nlohmann::json read_json(std::string const& command) {
        auto const r = run({command});
        EXPECT_EQ(r.status, 0) << r.err;
        // Parses without exceptions. Bad output becomes a discarded JSON value that fails the
        // comparisons that follow.
        return nlohmann::json::parse(r.out, nullptr, false);
    }

    // DBC_BINARY_DIR must be defined at build time.
    fs::path const cli = fs::path(DBC_BINARY_DIR) / "src" / "cli" / "db-client-workspace";
    fs::path root;
    fs::path folder;
};

// Three threads each start ten add-connection processes on the same folder at once. Each thread
// counts its own failures, so no counter is shared. Thirty distinct names and thirty connections
// mean no write was lost.
TEST_F(WorkspaceCli, ConcurrentWritersBothKeepEveryChange) {
    constexpr int k_writers = 3;
    constexpr int k_per_writer = 10;
    std::vector<std::thread> writers;
    std::vector<int> failures(k_writers, 0);
    for (int w = 0; w < k_writers; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < k_per_writer; ++i) {
                auto const name = "writer-" + std::to_string(w) + "-" + std::to_string(i);
                auto const r = run({"add-connection", "--name", name, "--engine", "sqlite",
                                    "--file-path", "/tmp/" + name + ".db"},
                                   name);
                failures[w] += r.status != 0;
            }
        });
    }
    for (auto& t : writers)
        t.join();
    for (int w = 0; w < k_writers; ++w)
        EXPECT_EQ(failures[w], 0) << "writer " << w;

    auto const connections = read_json("connections");
    ASSERT_TRUE(connections.is_array());
    std::set<std::string> names;
    for (auto const& c : connections)
        names.insert(c.at("name").get<std::string>());
    EXPECT_EQ(names.size(), std::size_t{k_writers * k_per_writer});
    EXPECT_EQ(connections.size(), std::size_t{k_writers * k_per_writer});
    // Every reader merges the same set of changes into the same heads.
    EXPECT_EQ(read_json("heads"), read_json("heads"));
}

TEST_F(WorkspaceCli, ConvenienceFormsEditTheDocument) {
    auto added = run({"add-connection", "--name", "Prod · main", "--engine", "mysql", "--host",
                      "db", "--port", "3307", "--database", "shop", "--user", "me"});
    ASSERT_EQ(added.status, 0) << added.err;
    // add-connection prints the new id as the first line of stdout.
    std::string const id = added.out.substr(0, added.out.find('\n'));
    ASSERT_TRUE(dbc::Uuid::parse(id)) << added.out;

    auto connections = read_json("connections");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0], (nlohmann::json{{"id", id},
                                              {"name", "Prod · main"},
                                              {"engine", "mysql"},
                                              {"host", "db"},
                                              {"port", 3307},
                                              {"database", "shop"},
                                              {"user", "me"},
                                              {"file_path", ""},
                                              {"is_sample", false}}));

    ASSERT_EQ(run({"rename-connection", id, "Renamed"}).status, 0);
    EXPECT_EQ(read_json("connections")[0]["name"], "Renamed");
    ASSERT_EQ(run({"remove-connection", id}).status, 0);
    EXPECT_TRUE(read_json("connections").empty());

    // "--" ends the options, so the SQL that begins with "--" is read as an argument.
    auto saved = run({"save-query", "--", "commented", "-- all\nSELECT 1"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    auto queries = read_json("queries");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["sql"], "-- all\nSELECT 1");
    ASSERT_EQ(run({"remove-query", queries[0]["id"].get<std::string>()}).status, 0);
    EXPECT_TRUE(read_json("queries").empty());

    ASSERT_EQ(run({"set-editor", "SELECT 'é';\n"}).status, 0);
    // editor prints the text exactly, including the non-ASCII character and the trailing newline.
    EXPECT_EQ(run({"editor"}).out, "SELECT 'é';\n");
}

TEST_F(WorkspaceCli, RefusedInputChangesNothing) {
    // Reading from a folder that does not exist exits 1 and creates nothing.
    auto missing = run({"connections"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("there is no workspace folder at"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder)); // reading created nothing
    ASSERT_EQ(run({"add-connection", "--name", "kept"}).status, 0);
    auto const heads = read_json("heads");
    struct Case {
        char const* name;
        std::vector<std::string> args;
        int status;
        char const* message;
    };
    // Errors in apply input exit 1, and argument errors exit 2. Every case writes nothing to
    // stdout and leaves the heads unchanged.
    Case const cases[] = {
        {"unknown variant", {"apply", R"({"DropAll":{}})"}, 1, "unknown variant \"DropAll\""},
        {"missing field",
         {"apply", R"({"RenameConnection":{"id":"x"}})"},
         1,
         "missing field \"name\" in RenameConnection"},
        {"malformed", {"apply", "{"}, 1, "parse error"},
        {"password option",
         {"add-connection", "--name", "n", "--password", "p"},
         2,
         "unknown option --password"},
        {"id that is not a UUID", {"remove-connection", "abc"}, 2, "ID must be a UUID"},
        {"port above 16 bits",
         {"add-connection", "--name", "n", "--port", "70000"},
         2,
         "--port must be a number from 0 to 65535"},
        {"unknown command", {"drop"}, 2, "unknown command \"drop\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(read_json("heads"), heads);
    // apply accepts port 70000 where --port refuses it. The stored value is 4464, which is 70000 −
    // 65536, the low 16 bits.
    auto applied = run({"apply", R"({"AddConnection":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                                 R"("name":"wide","engine":"postgres","host":"h","port":70000,)"
                                 R"("database":"d","user":"u","file_path":""}})"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    auto const connections = read_json("connections");
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1]["port"], 4464);
}

} // namespace

namespace {

TEST_F(WorkspaceCli, StatsCountChangesFilesAndBytes) {
    ASSERT_EQ(run({"add-connection", "--name", "one"}).status, 0);
    ASSERT_EQ(run({"set-editor", "SELECT 1"}).status, 0);
    auto const stats = read_json("stats");
    // The seed, the connection and the editor text.
    EXPECT_EQ(stats["changes"], 3);
    EXPECT_EQ(stats["waiting_changes"], 0);
    EXPECT_EQ(stats["log_files"], 3); // the seed's and one per writing run
    EXPECT_EQ(stats["snapshot_files"], 0);
    std::uintmax_t bytes = 0;
    // bytes_on_disk must equal the summed sizes of the files in changes.
    for (auto const& e : fs::directory_iterator(folder / "changes"))
        bytes += e.file_size();
    EXPECT_EQ(stats["bytes_on_disk"], bytes);
    EXPECT_EQ(stats["heads"], read_json("heads"));
}

TEST_F(WorkspaceCli, ACutLogIsReportedOnStderrAndTheRestIsRead) {
    ASSERT_EQ(run({"add-connection", "--name", "kept"}).status, 0);
    ASSERT_EQ(run({"add-connection", "--name", "cut"}).status, 0);
    // The newest log loses its last bytes, as after a crash while it was copied.
    fs::path newest;
    fs::file_time_type newest_time;
    for (auto const& e : fs::directory_iterator(folder / "changes")) {
        if (newest.empty() || e.last_write_time() > newest_time) {
            newest = e.path();
            newest_time = e.last_write_time();
        }
    }
    // After cutting 5 bytes, reading still exits 0 with a warning on stderr. Only the complete
    // earlier connection is listed.
    fs::resize_file(newest, fs::file_size(newest) - 5);
    auto const r = run({"connections"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ends in an incomplete record"), std::string::npos) << r.err;
    auto const connections = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["name"], "kept");
}

} // namespace

namespace {

TEST_F(WorkspaceCli, CompactReplacesTheLogsWithOneSnapshot) {
    for (char const* name : {"one", "two", "three"})
        ASSERT_EQ(run({"add-connection", "--name", name}).status, 0);
    auto const connections = read_json("connections");
    auto const heads = read_json("heads");
    // Just written: kept by default, since a writer elsewhere might still be adding to them.
    auto kept = run({"compact"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(nlohmann::json::parse(kept.out)["logs_removed"], 0);
    // With --keep-recent 0 the four logs become one snapshot. Connections and heads read the same
    // afterwards, a new write still works, and a value that is not a number exits 2.
    auto done = run({"compact", "--keep-recent", "0"});
    ASSERT_EQ(done.status, 0) << done.err;
    auto const summary = nlohmann::json::parse(done.out);
    EXPECT_EQ(summary["changes"], 4);
    EXPECT_EQ(summary["logs_removed"], 4); // the seed's and three writers'
    auto const stats = read_json("stats");
    EXPECT_EQ(stats["log_files"], 0);
    EXPECT_EQ(stats["snapshot_files"], 1);
    EXPECT_EQ(read_json("connections"), connections);
    EXPECT_EQ(read_json("heads"), heads);
    // Editing goes on as before.
    ASSERT_EQ(run({"add-connection", "--name", "four"}).status, 0);
    EXPECT_EQ(read_json("connections").size(), 4u);
    EXPECT_EQ(run({"compact", "--keep-recent", "soon"}).status, 2);
}

} // namespace
