/*
 * Reads a password from the environment, or else from the controlling terminal. Echo is turned off
 * for the read, and the saved terminal settings are restored afterwards.
 */
#include "cli/password.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace dbc::cli {

namespace {

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t const n = ::write(fd, text.data(), text.size());
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::string read_password(std::string_view prompt) {
    if (char const* env = std::getenv("DB_CLIENT_PASSWORD"))
        return env;
    int const tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return {};
    write_all(tty, prompt);
    termios saved{};
    bool const have_termios = ::tcgetattr(tty, &saved) == 0;
    if (have_termios) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after Enter while the typed
        // characters stay hidden.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::string password;
    char c = 0;
    // Reads one byte at a time until a newline, end of input or a failed read. The newline is not
    // kept.
    while (::read(tty, &c, 1) == 1 && c != '\n')
        password += c;
    if (have_termios)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    return password;
}

} // namespace dbc::cli
