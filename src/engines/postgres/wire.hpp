#pragma once

// Big-endian integers of the PostgreSQL wire format. Callers check the length first.

#include <cstdint>
#include <cstring>
#include <string>

namespace dbc::postgres {

inline std::uint16_t read_u16(char const* p) {
    auto const* b = reinterpret_cast<unsigned char const*>(p);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

inline std::int16_t read_i16(char const* p) {
    return static_cast<std::int16_t>(read_u16(p));
}

inline std::uint32_t read_u32(char const* p) {
    auto const* b = reinterpret_cast<unsigned char const*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

inline std::int32_t read_i32(char const* p) {
    return static_cast<std::int32_t>(read_u32(p));
}

inline std::uint64_t read_u64(char const* p) {
    return (std::uint64_t{read_u32(p)} << 32) | read_u32(p + 4);
}

inline std::int64_t read_i64(char const* p) {
    return static_cast<std::int64_t>(read_u64(p));
}

inline float read_f32(char const* p) {
    std::uint32_t const bits = read_u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double read_f64(char const* p) {
    std::uint64_t const bits = read_u64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes `value` in decimal at `out`, padded with leading zeros to at least `width` digits, and
// answers the end. Room for 20 digits (or `width`) is the caller's to give.
inline char* write_digits(char* out, std::uint64_t value, int width) {
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < width)
        buffer[n++] = '0';
    while (n > 0)
        *out++ = buffer[--n];
    return out;
}

// Appends `value` in decimal, padded with leading zeros to at least `width` digits (at most 20).
inline void append_digits(std::string& out, std::uint64_t value, int width) {
    char buffer[24];
    out.append(buffer, write_digits(buffer, value, width));
}

} // namespace dbc::postgres
