/*
 * A gtest fixture gives MariaDB tests their connections. SetUp reads the server's host, port,
 * credentials and database through DBC_REQUIRE_SERVER_ENV into one connection profile, and reads a
 * TLS flag from the server env file. Tests open connections from that profile. scratch drops,
 * recreates and selects a database, then runs setup statements in it. The statement helpers record
 * a gtest failure instead of aborting and return an empty result or a null cell, so the test can
 * go on. The PrintTo overloads give readable gtest output when catalog records differ.
 */
#pragma once

// Connections to the throwaway MariaDB server of scripts/test-servers, and scratch databases
// (named dbc_…, which the test user may create) filled by a few statements.

#include "engines/mysql/mysql_connection.hpp"
#include "servers/server_env.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dbc {

// Readable failure output for the catalog records.
inline void PrintTo(ColumnInfo const& c, std::ostream* out) {
    *out << "{" << c.name << " " << c.data_type << (c.not_null ? " not_null" : "")
         << (c.default_value ? " default=" + *c.default_value : std::string())
         << (c.primary_key ? " pk" : "") << " class=" << static_cast<int>(c.type_class) << "}";
}
// These overloads sit in namespace dbc next to the record types so that gtest finds them by
// argument-dependent lookup.
inline void PrintTo(ForeignKeyInfo const& k, std::ostream* out) {
    *out << "{" << k.column << " -> " << k.referenced_table << "." << k.referenced_column << "}";
}
inline void PrintTo(IndexInfo const& i, std::ostream* out) {
    *out << "{" << i.name << (i.unique ? " unique" : "") << " ("
         << ::testing::PrintToString(i.columns) << ")}";
}
// PrintToString on the member vectors finds the overloads above for each element, so nested
// records print in the same form.
inline void PrintTo(TableInfo const& t, std::ostream* out) {
    *out << "{" << t.name << (t.kind == TableKind::View ? " view" : "")
         << " columns=" << ::testing::PrintToString(t.columns)
         << " keys=" << ::testing::PrintToString(t.foreign_keys)
         << " indexes=" << ::testing::PrintToString(t.indexes)
         << " count=" << (t.row_count ? std::to_string(*t.row_count) : std::string("none")) << "}";
}
inline void PrintTo(SchemaInfo const& s, std::ostream* out) {
    *out << "{" << s.name << " " << ::testing::PrintToString(s.tables) << "}";
}

} // namespace dbc

namespace dbc::test {

class MysqlServer : public ::testing::Test {
protected:
    void SetUp() override {
        DBC_REQUIRE_SERVER_ENV(host, "DBC_TEST_MYSQL_HOST");
        DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
        DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_MYSQL_USER");
        DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_MYSQL_PASSWORD");
        DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_MYSQL_DATABASE");
        m_profile = ConnectionProfile::create(EngineKind::Mysql);
        m_profile.host = host;
        m_profile.port = static_cast<std::uint16_t>(std::stoi(port));
        m_profile.user = user;
        m_profile.password = password;
        m_profile.database = database;
        auto env = load_server_env();
        // TLS counts as on only when the env file loads, holds the key and its value is exactly
        // "1".
        m_tls = env && env->contains("DBC_TEST_MYSQL_TLS") && env->at("DBC_TEST_MYSQL_TLS") == "1";
    }

    ConnectionProfile const& profile() const { return m_profile; }
    bool server_has_tls() const { return m_tls; }

    mysql::Connection connect(ConnectionProfile const& profile) {
        auto connection = mysql::Connection::open(profile);
        if (!connection)
            ADD_FAILURE() << "connect failed: " << connection.error();
        return std::move(connection.value());
    }
    mysql::Connection connect() { return connect(m_profile); }

    // A fresh database `name` (created again when it exists) made current on a new connection,
    // after running `statements` in it.
    mysql::Connection scratch(std::string const& name,
                              std::initializer_list<std::string_view> statements) {
        mysql::Connection connection = connect();
        // Dropping first makes each run start from an empty database, even when an earlier run
        // left one behind.
        run(connection, "DROP DATABASE IF EXISTS `" + name + "`");
        run(connection, "CREATE DATABASE `" + name + "`");
        // USE makes the new database current, so the setup statements and the test's own
        // statements need no qualified names.
        run(connection, "USE `" + name + "`");
        for (std::string_view statement : statements)
            run(connection, statement);
        return connection;
    }

    static QueryResult run(mysql::Connection& connection, std::string_view sql) {
        auto result = connection.execute(sql);
        if (!result) {
            ADD_FAILURE() << sql << " failed: " << result.error();
            // The failure is already recorded; an empty result lets the caller's checks run on.
            return QueryResult{};
        }
        return std::move(*result);
    }

    // The first cell of the first row, as a cell.
    static Cell first_cell(mysql::Connection& connection, std::string_view sql) {
        QueryResult result = run(connection, sql);
        if (result.rows.empty() || result.rows.front().empty()) {
            ADD_FAILURE() << sql << " returned no value";
            // The test is already marked failed; CellNull gives the caller something to compare.
            return CellNull{};
        }
        return result.rows.front().front();
    }

private:
    ConnectionProfile m_profile;
    bool m_tls = false;
};

} // namespace dbc::test
