#pragma once

#include <string>
#include <string_view>

namespace dbc::cli {

// DB_CLIENT_PASSWORD when set; otherwise asked for on the controlling terminal without echo;
// empty when there is no terminal. The password is never printed.
std::string read_password(std::string_view prompt);

} // namespace dbc::cli
