/*
 * Wraps libuuid for Uuid: it generates random values, parses and formats the 16 bytes as text, and
 * checks for the nil value.
 */
#include "engines/uuid.hpp"

#include <uuid/uuid.h>

namespace dbc {

Uuid Uuid::random() {
    Uuid id;
    uuid_generate_random(id.bytes.data());
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    // uuid_parse needs a terminated string and also accepts nothing but the 8-4-4-4-12 form.
    char buffer[37];
    text.copy(buffer, 36);
    buffer[36] = '\0';
    Uuid id;
    if (uuid_parse(buffer, id.bytes.data()) != 0)
        return std::nullopt;
    return id;
}

std::string Uuid::to_string() const {
    char buffer[37];
    uuid_unparse_lower(bytes.data(), buffer);
    // uuid_unparse_lower writes 36 characters and a terminator, and only the 36 characters go into
    // the string.
    return std::string(buffer, 36);
}

bool Uuid::is_nil() const {
    for (auto b : bytes)
        if (b != 0)
            return false;
    return true;
}

} // namespace dbc
