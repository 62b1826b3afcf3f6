/*
 * Tests the JSON codec for DbAction and DbClientOperation payloads and the builders that produce
 * them. Encoding is checked against exact expected text, decoding against the lenient forms it
 * must accept and the refusals it must give with a readable message, and every variant must
 * survive encode, decode and re-encode unchanged. The builder tests check that a ConnectionProfile
 * becomes an AddConnection carrying names, paths and transport settings but never the password.
 * Most tests are tables of cases run in a loop under SCOPED_TRACE, so a failure names its case.
 */
#include "actions/model.hpp"
#include "actions/payload_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dbc;

// One fixed id text used in every case, so expected payloads can be built by plain concatenation
// around it.
constexpr char k_id[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Encoding writes no white space and emits members in declaration order. Port 70000 is written as
// is, past the 16-bit range. A std::nullopt schema is written as null rather than left out.
// UINT64_MAX is written in full as 18446744073709551615. An empty TransportFields ({}) adds no
// members, so the AddConnection object carries exactly the eight base fields.
TEST(PayloadEncode, WritesCompactJsonInFieldOrder) {
    struct Case {
        char const* name;
        std::string encoded;
        std::string expected;
    };
    // Each case encodes when the table is built, so the loop below only compares strings.
    Case const cases[] = {
        {"add connection",
         encode_payload(DbAction{db_action::AddConnection{
             k_id, "Local", "postgres", "db.local", 70000, "app", "me", "", {}}}),
         std::string(R"({"AddConnection":{"id":")") + k_id +
             R"(","name":"Local","engine":"postgres","host":"db.local","port":70000,)"
             R"("database":"app","user":"me","file_path":""}})"},
        {"focus catalog without schema",
         encode_payload(DbClientOperation{db_operation::FocusCatalog{k_id, std::nullopt}}),
         std::string(R"({"FocusCatalog":{"connection_id":")") + k_id + R"(","schema":null}})"},
        {"export csv with the largest generation",
         encode_payload(DbClientOperation{db_operation::ExportCsv{k_id, UINT64_MAX}}),
         std::string(R"({"ExportCsv":{"connection_id":")") + k_id +
             R"(","result_generation":18446744073709551615}})"},
        {"browse table",
         encode_payload(DbClientOperation{db_operation::BrowseTable{k_id, "main", "t"}}),
         std::string(R"({"BrowseTable":{"connection_id":")") + k_id +
             R"(","schema":"main","table":"t"}})"},
    };
    // SCOPED_TRACE attaches the case name to any failure raised inside this iteration.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encoded, c.expected);
    }
}

TEST(PayloadEncode, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    std::string const name = "a\"b\\c\nd\te\x01/f\x7f·\r\b\f";
    auto const payload = encode_payload(DbAction{db_action::RenameConnection{k_id, name}});
    EXPECT_EQ(payload, std::string(R"({"RenameConnection":{"id":")") + k_id +
                           R"(","name":"a\"b\\c\nd\te\u0001/f)" + "\x7f·" + R"(\r\b\f"}})");
    auto decoded = decode_action(payload);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::get<db_action::RenameConnection>(*decoded).name, name);
}

// The encoder repairs invalid UTF-8 instead of refusing it. The stray 0xff and the 0xc3 lead byte,
// whose next byte '(' is not a continuation byte, each become one U+FFFD, and the '(' is kept.
// This round trip is therefore lossy by design: the decoded name differs from the input.
TEST(PayloadEncode, InvalidUtf8BecomesReplacementCharacterAndStillDecodes) {
    std::string const name = "ok\xff\xc3("; // a stray byte and a truncated sequence
    auto const payload = encode_payload(DbAction{db_action::RenameConnection{k_id, name}});
    auto decoded = decode_action(payload);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::get<db_action::RenameConnection>(*decoded).name, "ok\uFFFD\uFFFD(");
}

// Every variant must decode to an equal value and re-encode to identical bytes. The inputs cover
// non-ASCII text, a zero port, an empty host, full transport fields, and transport fields where
// only the SSH host is set.
TEST(PayloadRoundTrip, EveryVariantDecodesToWhatWasEncoded) {
    std::vector<DbAction> const actions = {
        db_action::AddConnection{k_id, "Café · 東京 🚀", "sqlite", "", 0, "", "", "/tmp/a b.db", {}},
        db_action::RemoveConnection{k_id},
        db_action::RenameConnection{k_id, "Ünïcödé"},
        db_action::SaveQuery{k_id, "all", "SELECT '·' AS \"x\";\n"},
        db_action::RemoveQuery{k_id},
        db_action::UpdateConnection{
            k_id, "Edited", "mysql", "db.local", 3307, "shop", "ada", "", {}},
        db_action::RenameQuery{k_id, "Quiet hours"},
        db_action::AddConnection{
            k_id, "Secure", "postgres", "db.example.org", 5432, "app", "ada", "",
            db_action::TransportFields{"verify-full", "/ca.pem", "/c.pem", "/k.pem", "bastion",
                                       2222, "ops", "/home/ada/.ssh/id"}},
        db_action::UpdateConnection{
            k_id, "Tunnel only", "mysql", "10.0.0.5", 3306, "shop", "ada", "",
            db_action::TransportFields{"", "", "", "", "bastion", 0, "", ""}},
    };
    for (auto const& action : actions) {
        SCOPED_TRACE(variant_name(action));
        auto const payload = encode_payload(action);
        auto decoded = decode_action(payload);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, action);
        EXPECT_EQ(encode_payload(*decoded), payload); // byte for byte
    }
    // Covers each operation variant, including ClearHistory with no fields, both SetQueryHistory
    // values and the UINT64_MAX generation limit.
    std::vector<DbClientOperation> const operations = {
        db_operation::FocusCatalog{k_id, std::nullopt},
        db_operation::FocusCatalog{k_id, "públic"},
        db_operation::ShowResult{k_id, 7},
        db_operation::RunHistory{k_id, UINT64_MAX},
        db_operation::RunQuery{k_id, "SELECT 1"},
        db_operation::Connect{k_id},
        db_operation::BrowseTable{k_id, "main", "tracks"},
        db_operation::ExportCsv{k_id, 0},
        db_operation::EditConnection{k_id},
        db_operation::DuplicateConnection{k_id},
        db_operation::OpenSavedQuery{k_id},
        db_operation::UpdateSavedQuery{k_id},
        db_operation::OpenHistoryEntry{k_id},
        db_operation::RunHistoryEntry{k_id},
        db_operation::ClearHistory{},
        db_operation::SetQueryHistory{0},
        db_operation::SetQueryHistory{1},
        db_operation::LoadMoreRows{k_id, 7},
        db_operation::ImportCsv{k_id, "main", "we\"ird"},
        db_operation::CreateTableFromCsv{k_id, "públic"},
        db_operation::EditData{k_id, "set_null"},
        db_operation::QueryTab{"rename", "Monthly totals"},
    };
    for (auto const& operation : operations) {
        SCOPED_TRACE(variant_name(operation));
        auto const payload = encode_payload(operation);
        auto decoded = decode_operation(payload);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, operation);
        EXPECT_EQ(encode_payload(*decoded), payload);
    }
}

TEST(PayloadDecode, AcceptsTheLenientForms) {
    struct Case {
        char const* name;
        char const* payload;
        DbClientOperation expected;
    };
    Case const cases[] = {
        {"schema absent", R"({"FocusCatalog":{"connection_id":"c"}})",
         db_operation::FocusCatalog{"c", std::nullopt}},
        {"schema null", R"({"FocusCatalog":{"connection_id":"c","schema":null}})",
         db_operation::FocusCatalog{"c", std::nullopt}},
        {"members reordered", R"({"BrowseTable":{"table":"t","connection_id":"c","schema":"s"}})",
         db_operation::BrowseTable{"c", "s", "t"}},
        {"extra members of any shape",
         R"({"RunQuery":{"x":1,"connection_id":"c","y":{"z":[1,{"w":null}]},"sql":"q","v":[]}})",
         db_operation::RunQuery{"c", "q"}},
        {"array of three", R"({"BrowseTable":["c","s","t"]})",
         db_operation::BrowseTable{"c", "s", "t"}},
        {"array with null schema", R"({"FocusCatalog":["c",null]})",
         db_operation::FocusCatalog{"c", std::nullopt}},
        {"white space between tokens",
         " { \"ShowResult\" : { \"connection_id\" : \"c\" , "
         "\"result_generation\" : 3 } } ",
         db_operation::ShowResult{"c", 3}},
        {"escaped characters", R"({"Connect":{"connection_id":"\u00e9\ud83d\ude80\/"}})",
         db_operation::Connect{"é🚀/"}},
        {"minus zero", R"({"RunHistory":{"connection_id":"c","generation":-0}})",
         db_operation::RunHistory{"c", 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_operation(c.payload);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.expected);
    }
}

// 70000 decodes without loss, so the port field holds at least 32 bits, not 16.
TEST(PayloadDecode, PortIsThirtyTwoBits) {
    auto decoded = decode_action(std::string(R"({"AddConnection":{"id":")") + k_id +
                                 R"(","name":"n","engine":"postgres","host":"h","port":70000,)"
                                 R"("database":"d","user":"u","file_path":""}})");
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::get<db_action::AddConnection>(*decoded).port, 70000u);
}

// Each refusal must contain the expected text and must not leak the JSON library's raw
// "[json.exception" wording.
TEST(PayloadDecode, RefusesWithTheReadersMessage) {
    // Port is the last member and left open, so each port case appends its value and the two
    // closing braces.
    std::string const add_prefix =
        R"({"AddConnection":{"id":"i","name":"n","engine":"e","host":"h","database":"d",)"
        R"("user":"u","file_path":"f","port":)";
    struct Case {
        char const* name;
        std::string payload;
        bool operation;
        std::string message_part;
    };
    // Actions and operations are separate variant sets: RunQuery is unknown to decode_action. A
    // field given twice is refused even when the first value is null. Wrong JSON kinds are
    // reported as "invalid type" (the string "5432", the fraction 1.5), while right-kind numbers
    // out of range are reported as "invalid value". Examples are -1 and 2^32 = 4294967296 for the
    // 32-bit port, and 2^64 for the generation. The array form must have exactly the field count.
    // The top level must be an object with exactly one member. Malformed JSON and invalid UTF-8
    // inside an input string are parse errors.
    Case const cases[] = {
        {"unknown variant", R"({"DropEverything":{"id":"x"}})", false,
         R"(unknown variant "DropEverything", expected one of "AddConnection")"},
        {"operation variant given as action", R"({"RunQuery":{"connection_id":"c","sql":"q"}})",
         false, R"(unknown variant "RunQuery")"},
        {"missing field", R"({"RenameConnection":{"id":"x"}})", false,
         R"(missing field "name" in RenameConnection)"},
        {"missing generation", R"({"ShowResult":{"connection_id":"c"}})", true,
         R"(missing field "result_generation" in ShowResult)"},
        {"field given twice", R"({"RemoveQuery":{"id":"a","id":"b"}})", false,
         R"(duplicate field "id" in RemoveQuery)"},
        {"schema given twice",
         R"({"FocusCatalog":{"connection_id":"c","schema":null,"schema":"s"}})", true,
         R"(duplicate field "schema" in FocusCatalog)"},
        {"text as number", R"({"RemoveQuery":{"id":5}})", false,
         R"(invalid type: integer 5 for field "id" of RemoveQuery, expected a string)"},
        {"text as object", R"({"RemoveQuery":{"id":{}}})", false,
         R"(invalid type: object for field "id" of RemoveQuery)"},
        {"null where text is required", R"({"BrowseTable":["c",null,"t"]})", true,
         R"(invalid type: null for field "schema" of BrowseTable)"},
        {"port as text", add_prefix + R"("5432"}})", false,
         R"(invalid type: string "5432" for field "port" of AddConnection)"},
        {"port above 32 bits", add_prefix + "4294967296}}", false,
         R"(invalid value: integer 4294967296 for field "port" of AddConnection)"},
        {"negative port", add_prefix + "-1}}", false, R"(invalid value: integer -1)"},
        {"fractional port", add_prefix + "1.5}}", false, R"(invalid type: floating point 1.5)"},
        {"generation above 64 bits",
         R"({"RunHistory":{"connection_id":"c","generation":18446744073709551616}})", true,
         R"(invalid value: integer 18446744073709551616 for field "generation")"},
        {"array of two", R"({"BrowseTable":["c","s"]})", true,
         R"(invalid length 2 for BrowseTable, expected an array of 3 fields)"},
        {"array of four", R"({"BrowseTable":["c","s","t",["x"]]})", true,
         R"(invalid length 4 for BrowseTable)"},
        {"fields as text", R"({"Connect":"c"})", true,
         R"(invalid type: string "c" for Connect, expected an object or an array)"},
        {"top level array", R"([{"Connect":{"connection_id":"c"}}])", true,
         R"(invalid type: array, expected an object naming one variant)"},
        {"top level string", R"("Connect")", true, R"(invalid type: string "Connect")"},
        {"empty object", "{}", true, "invalid length: empty object"},
        {"two variants", R"({"Connect":{"connection_id":"c"},"Connect":{"connection_id":"d"}})",
         true, R"(a second member "Connect" follows Connect)"},
        {"unterminated", R"({"Connect":{"connection_id":"c"})", true, "parse error at line 1"},
        {"trailing garbage", R"({"Connect":{"connection_id":"c"}}x)", true, "parse error"},
        {"empty payload", "", true, "parse error"},
        {"invalid utf-8 in a string", "{\"Connect\":{\"connection_id\":\"\xff\"}}", true,
         "parse error"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The flag picks the decoder, because the same text may be valid for one and unknown to
        // the other.
        if (c.operation) {
            auto decoded = decode_operation(c.payload);
            ASSERT_FALSE(decoded);
            error = decoded.error();
        } else {
            auto decoded = decode_action(c.payload);
            ASSERT_FALSE(decoded);
            error = decoded.error();
        }
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
        EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
    }
}

// The builder copies the name untrimmed and the engine as lowercase text. The password never
// appears in the encoded payload. encode_action and encode_operation also label the payload with
// distinct type names.
TEST(PayloadBuilders, ProfileBecomesAddConnectionWithoutPassword) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Mysql);
    profile.name = " spaced name ";
    profile.password = "s3cret-password";
    profile.port = 65535;
    auto const action = add_connection_action(profile);
    auto const& add = std::get<db_action::AddConnection>(action);
    EXPECT_EQ(add.id, profile.id.to_string());
    EXPECT_EQ(add.engine, "mysql");
    EXPECT_EQ(add.name, " spaced name "); // copied as it is, not trimmed
    EXPECT_EQ(add.port, 65535u);
    auto const encoded = encode_action(action);
    EXPECT_EQ(encoded.type_name, "db_client.action");
    EXPECT_EQ(encoded.payload.find("s3cret"), std::string::npos);
    EXPECT_EQ(encode_operation(run_query_operation(profile.id, "SELECT 1")).type_name,
              "db_client.operation");
}

// Each call makes a fresh id even when the name and SQL are identical. The id parses as a Uuid
// whose to_string gives the same text back, so it is in canonical form.
TEST(PayloadBuilders, NewSavedQueriesGetDistinctUuids) {
    auto const a = std::get<db_action::SaveQuery>(new_saved_query_action("a", "SELECT 1"));
    auto const b = std::get<db_action::SaveQuery>(new_saved_query_action("a", "SELECT 1"));
    EXPECT_NE(a.id, b.id);
    auto parsed = Uuid::parse(a.id);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->to_string(), a.id);
}

} // namespace

namespace {

// Decoding stays compatible both ways. The eight base fields alone give default (empty, port 0)
// transport fields. Any subset of transport members may appear in any order. Unknown members are
// skipped. The array form takes from 8 to 16 elements, the base fields plus optional transport
// fields.
TEST(PayloadTransportFields, OlderAndNewerPayloadsStillDecode) {
    std::string const id = k_id;
    // The eight base members without braces, so cases can append more members after them.
    std::string const eight = R"("id":")" + id +
                              R"(","name":"n","engine":"postgres","host":"h","port":5432,)"
                              R"("database":"d","user":"u","file_path":"")";
    struct Case {
        char const* name;
        std::string payload;
        db_action::TransportFields expected;
    };
    Case const cases[] = {
        {"written before the transport fields existed", R"({"AddConnection":{)" + eight + "}}", {}},
        {"the eight fields as an array",
         R"({"AddConnection":[")" + id + R"(","n","postgres","h",5432,"d","u",""]})",
         {}},
        {"some transport fields, in any order",
         R"({"AddConnection":{)" + eight + R"(,"ssh_port":22,"tls_mode":"require"}})",
         {"require", "", "", "", "", 22, "", ""}},
        {"a field a newer build added is skipped",
         R"({"AddConnection":{)" + eight + R"(,"tls_mode":"disable","proxy":{"kind":"x"}}})",
         {"disable", "", "", "", "", 0, "", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_action(c.payload);
        ASSERT_TRUE(decoded) << decoded.error();
        auto const& add = std::get<db_action::AddConnection>(*decoded);
        EXPECT_EQ(add.host, "h");
        EXPECT_EQ(add.transport, c.expected);
    }
    // A known transport member of the wrong type is still refused, and the message names that
    // member.
    auto wrong = decode_action(R"({"AddConnection":{)" + eight + R"(,"ssh_port":"22"}})");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find(R"(field "ssh_port")"), std::string::npos) << wrong.error();
    auto short_array = decode_action(R"({"AddConnection":[")" + id + R"(","n"]})");
    ASSERT_FALSE(short_array);
    EXPECT_NE(short_array.error().find("expected an array of 8 to 16 fields"), std::string::npos)
        << short_array.error();
}

// TlsMode::VerifyCa is written as the text "verify-ca". Paths, the SSH host, port and user are
// copied into the transport fields, and the password stays out of the payload. An SQLite profile
// gets empty transport fields even though its file path is set.
TEST(PayloadTransportFields, AProfileCarriesPathsAndNamesButNoSecret) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.password = "s3cret-password";
    profile.tls = {TlsMode::VerifyCa, "/ca.pem", "/c.pem", "/k.pem"};
    profile.ssh = {"bastion", 2200, "ops", "/id"};
    auto const action = add_connection_action(profile);
    EXPECT_EQ(std::get<db_action::AddConnection>(action).transport,
              (db_action::TransportFields{"verify-ca", "/ca.pem", "/c.pem", "/k.pem", "bastion",
                                          2200, "ops", "/id"}));
    EXPECT_EQ(encode_action(action).payload.find("s3cret"), std::string::npos);
    ConnectionProfile sqlite = ConnectionProfile::create(EngineKind::Sqlite);
    sqlite.file_path = "/tmp/a.db";
    EXPECT_EQ(std::get<db_action::AddConnection>(add_connection_action(sqlite)).transport,
              db_action::TransportFields{});
}

} // namespace
