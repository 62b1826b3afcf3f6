// Values on a real MariaDB server next to what its own client (mariadb -B) prints for them:
// where the two differ, the table says how and why.

#include "mysql_server.hpp"
#include "support/peer_client.hpp"

#include "engines/connection.hpp"

namespace dbc::test {
namespace {

class MysqlValues : public MysqlServer {
protected:
    // Runs the mariadb client in batch mode without column names against the same scratch
    // database. The password goes through MYSQL_PWD rather than the arguments. Returns nullopt
    // when the env file cannot be loaded, and at() throws if a key is missing.
    std::optional<std::string> mariadb_prints(std::string const& sql) {
        auto const env = load_server_env();
        if (!env)
            return std::nullopt;
        // The database named here must match the scratch name the test creates.
        return peer_output({"mariadb", "-B", "-N", "-h", env->at("DBC_TEST_MYSQL_HOST"), "-P",
                            env->at("DBC_TEST_MYSQL_PORT"), "-u", env->at("DBC_TEST_MYSQL_USER"),
                            "dbc_values_peer", "-e", sql},
                           {"MYSQL_PWD=" + env->at("DBC_TEST_MYSQL_PASSWORD")});
    }
};

TEST_F(MysqlValues, ShowEachValueAsTheServerMeansIt) {
    // Row 1 holds the edge values and row 2 the small, empty or zero ones, so each case picks one
    // by id.
    mysql::Connection connection = scratch(
        "dbc_values_peer",
        {"CREATE TABLE v (id INT PRIMARY KEY, b1 BIT(1), b10 BIT(10), bin BINARY(4), "
         "vb VARBINARY(8), bl BLOB, tx TEXT, f FLOAT, d DOUBLE, t TIME, dec_ DECIMAL(6,2))",
         "INSERT INTO v VALUES (1, b'1', b'1000000001', 'ab', 'é', x'c3a9', 'é', 0.1, 1e308, "
         "'-838:59:59.000000', -5.50), "
         "(2, b'0', 65, x'00ff0102', '', 'text', '', 1234567, 1e-10, '12:00:00', 0)"});
    struct Case {
        char const* name;
        char const* sql;
        char const* ours;
        // What mariadb -B prints when it differs from ours.
        char const* peer;
    };
    // ours is what cell_display_text shows. Binary values show as a byte count in guillemets. A
    // null peer means the client prints the same as ours.
    Case const cases[] = {
        {"bit(1) as its literal; the client prints the raw byte", "SELECT b1 FROM v WHERE id=1",
         "b'1'", "\x01"},
        {"bit(1) clear", "SELECT b1 FROM v WHERE id=2", "b'0'", "\\0"},
        {"bit(10) with every digit", "SELECT b10 FROM v WHERE id=1", "b'1000000001'", "\x02\x01"},
        {"bit(10) small number", "SELECT b10 FROM v WHERE id=2", "b'0001000001'", "\\0A"},
        {"binary(4) is bytes even when it reads as text", "SELECT bin FROM v WHERE id=1",
         "«4 bytes»", "ab\\0\\0"},
        {"varbinary holding utf-8 is bytes", "SELECT vb FROM v WHERE id=1", "«2 bytes»", "é"},
        {"empty varbinary is bytes", "SELECT vb FROM v WHERE id=2", "«0 bytes»", ""},
        {"blob is bytes", "SELECT bl FROM v WHERE id=2", "«4 bytes»", "text"},
        {"binary literal is bytes", "SELECT x'c3a9'", "«2 bytes»", "é"},
        {"text stays text", "SELECT tx FROM v WHERE id=1", "é", nullptr},
        {"float keeps the server's digits", "SELECT f FROM v WHERE id=1", "0.1", nullptr},
        {"float rounded by the server, integral", "SELECT f FROM v WHERE id=2", "1234570.0",
         "1234570"},
        {"huge double in exponent form", "SELECT d FROM v WHERE id=1", "1e+308", "1e308"},
        {"tiny double", "SELECT d FROM v WHERE id=2", "1e-10", "0.0000000001"},
        {"double division", "SELECT 1/3e0", "0.3333333333333333", nullptr},
        {"negative time", "SELECT t FROM v WHERE id=1", "-838:59:59", nullptr},
        {"decimal exactly", "SELECT dec_ FROM v WHERE id=1", "-5.50", nullptr},
        {"null", "SELECT NULL", "NULL", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell is read through this program's own connection and rendered with
        // cell_display_text.
        EXPECT_EQ(cell_display_text(first_cell(connection, c.sql)), c.ours);
        // The client's output is compared with peer, or with ours when peer is null. If the env
        // file does not load, the nullopt here fails the check.
        EXPECT_EQ(mariadb_prints(c.sql), std::string(c.peer ? c.peer : c.ours));
    }
}

} // namespace
} // namespace dbc::test
