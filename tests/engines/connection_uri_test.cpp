#include "engines/connection_uri.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

TEST(ConnectionUri, ReadsTheFieldsOfEachScheme) {
    struct Case {
        char const* name;
        char const* text;
        ConnectionUri expected;
    };
    Case const cases[] = {
        {"everything",
         "postgres://ada:s3cret@db.example.org:6543/app?sslmode=verify-full",
         {EngineKind::Postgres, "ada", "s3cret", "db.example.org", 6543, "app", TlsMode::VerifyFull,
          "", "", ""}},
        {"postgresql scheme, no port",
         "postgresql://ada@db/app",
         {EngineKind::Postgres, "ada", "", "db", std::nullopt, "app", std::nullopt, "", "", ""}},
        {"host only",
         "postgres://db.example.org",
         {EngineKind::Postgres, "", "", "db.example.org", std::nullopt, "", std::nullopt, "", "",
          ""}},
        {"mysql with its ssl-mode",
         "mysql://root:pw@127.0.0.1:3307/shop?ssl-mode=REQUIRED",
         {EngineKind::Mysql, "root", "pw", "127.0.0.1", 3307, "shop", TlsMode::Require, "", "",
          ""}},
        {"mariadb scheme, verify identity",
         "mariadb://u@h/d?ssl-mode=VERIFY_IDENTITY",
         {EngineKind::Mysql, "u", "", "h", std::nullopt, "d", TlsMode::VerifyFull, "", "", ""}},
        {"scheme in upper case, spaces around",
         "  POSTGRES://u@h/d  ",
         {EngineKind::Postgres, "u", "", "h", std::nullopt, "d", std::nullopt, "", "", ""}},
        {"percent-escapes in user, password and database",
         "postgres://ad%40a:p%3Aw%2Fd@h/my%20db",
         {EngineKind::Postgres, "ad@a", "p:w/d", "h", std::nullopt, "my db", std::nullopt, "", "",
          ""}},
        {"an unescaped @ in the password",
         "postgres://u:p@ss@h/d",
         {EngineKind::Postgres, "u", "p@ss", "h", std::nullopt, "d", std::nullopt, "", "", ""}},
        {"IPv6 address with port",
         "postgres://u@[::1]:5433/d",
         {EngineKind::Postgres, "u", "", "::1", 5433, "d", std::nullopt, "", "", ""}},
        {"certificate files and other parameters",
         "postgres://h/d?application_name=x&sslrootcert=%2Fca.pem&sslcert=/c.pem&sslkey=/k.pem"
         "&sslmode=verify-ca",
         {EngineKind::Postgres, "", "", "h", std::nullopt, "d", TlsMode::VerifyCa, "/ca.pem",
          "/c.pem", "/k.pem"}},
        {"user and database as parameters",
         "postgres://h?user=u&dbname=d",
         {EngineKind::Postgres, "u", "", "h", std::nullopt, "d", std::nullopt, "", "", ""}},
        {"libpq's allow reads as prefer",
         "postgres://h?sslmode=allow",
         {EngineKind::Postgres, "", "", "h", std::nullopt, "", TlsMode::Prefer, "", "", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(looks_like_connection_uri(c.text));
        auto parsed = parse_connection_uri(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ConnectionUri, RefusesWhatItCannotRead) {
    struct Case {
        char const* name;
        char const* text;
        char const* error_part;
    };
    Case const cases[] = {
        {"port out of range", "postgres://h:70000/d", "not a port number"},
        {"port zero", "postgres://h:0/d", "not a port number"},
        {"letters in port", "mysql://h:33a6/d", "not a port number"},
        {"several hosts", "postgres://a:1,b:2/d", "several hosts"},
        {"unknown TLS mode", "postgres://h/d?sslmode=sometimes", "TLS mode"},
        {"broken escape", "postgres://u%4@h/d", "%-escape"},
        {"escape that is not hex", "postgres://u%zz@h/d", "%-escape"},
        {"unclosed IPv6 address", "postgres://[::1/d", "\"]\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_connection_uri(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
    }
}

TEST(ConnectionUri, OnlyTheFourSchemesCount) {
    for (char const* text : {"localhost", "db.example.org", "http://h/", "postgres:/h",
                             "sqlite://x", "mysqlx://h", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(looks_like_connection_uri(text));
        EXPECT_FALSE(parse_connection_uri(text).has_value());
    }
}

TEST(TransportSettings, DefaultModeAndLinkLabel) {
    struct Case {
        char const* host;
        bool loopback;
    };
    Case const hosts[] = {{"", true},
                          {"localhost", true},
                          {"127.0.0.1", true},
                          {"127.1.2.3", true},
                          {"::1", true},
                          {"/run/postgresql", true},
                          {"10.0.0.1", false},
                          {"db.example.org", false},
                          {"127.0.0.1.evil", false},
                          {"localhost.example", false}};
    for (auto const& c : hosts) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
    }
    struct Label {
        LinkSecurity security;
        char const* text;
    };
    Label const labels[] = {
        {{false, "", false}, ""},
        {{true, "TLSv1.3", false}, "TLS 1.3"},
        {{true, "TLSv1.2", false}, "TLS 1.2"},
        {{true, "", false}, "TLS"},
        {{false, "", true}, "SSH"},
        {{true, "TLSv1.3", true}, "SSH · TLS 1.3"},
    };
    for (auto const& l : labels) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(link_security_label(l.security), l.text);
    }
}

} // namespace
} // namespace dbc
