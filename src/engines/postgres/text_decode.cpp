// Values of results fetched in the text format. The types the binary decoders know are read
// back into the same cells, so that a column looks the same whichever format its result came
// in; the rest is the server's own text.

#include "engines/postgres/decode.hpp"
#include "engines/real_text.hpp"

#include "engines/text.hpp"

#include <charconv>

namespace dbc::postgres {

namespace {

constexpr std::int64_t k_micros_per_second = 1'000'000;
constexpr std::int64_t k_micros_per_day = 86'400 * k_micros_per_second;
// Days from 1970-01-01 to 2000-01-01, PostgreSQL's epoch.
constexpr std::int64_t k_epoch_days = 10'957;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t const yoe = year - era * 400;
    std::int64_t const doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

// A cursor over a date or time text in the ISO style; every read fails softly, and a text
// that does not read is shown as the server wrote it.
class IsoReader {
public:
    explicit IsoReader(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_at == m_text.size(); }
    bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    bool take(char c) {
        if (!peek(c))
            return false;
        ++m_at;
        return true;
    }
    bool take(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    // Exactly `width` digits, or at least `width` when `at_least`.
    bool number(std::int64_t& value, std::size_t width, bool at_least = false) {
        std::size_t end = m_at;
        while (end < m_text.size() && m_text[end] >= '0' && m_text[end] <= '9')
            ++end;
        std::size_t const length = end - m_at;
        if (length < width || (!at_least && length != width) || length > 9)
            return false;
        value = 0;
        for (; m_at < end; ++m_at)
            value = value * 10 + (m_text[m_at] - '0');
        return true;
    }
    // ".ffffff" as microseconds; none when there is no point.
    bool fraction(std::int64_t& micros) {
        micros = 0;
        if (!take('.'))
            return true;
        std::size_t digits = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            if (++digits > 6)
                return false;
            micros = micros * 10 + (m_text[m_at++] - '0');
        }
        for (std::size_t i = digits; i < 6; ++i)
            micros *= 10;
        return digits > 0;
    }

    // hh:mm:ss[.ffffff] as microseconds since midnight.
    bool clock(std::int64_t& micros) {
        std::int64_t hours = 0, minutes = 0, seconds = 0, fraction_micros = 0;
        if (!number(hours, 2) || !take(':') || !number(minutes, 2) || !take(':') ||
            !number(seconds, 2) || !fraction(fraction_micros))
            return false;
        micros = ((hours * 60 + minutes) * 60 + seconds) * k_micros_per_second + fraction_micros;
        return micros <= k_micros_per_day;
    }

    // yyyy-mm-dd as days since 2000-01-01, the era read from the end of the text.
    bool date(std::int64_t& days) {
        std::int64_t year = 0, month = 0, day = 0;
        if (!number(year, 4, true) || !take('-') || !number(month, 2) || !take('-') ||
            !number(day, 2) || month < 1 || month > 12 || day < 1 || day > 31)
            return false;
        if (m_text.ends_with(" BC"))
            year = 1 - year;
        days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
               k_epoch_days;
        return true;
    }

    // ±hh[:mm[:ss]] as seconds east of UTC.
    bool offset(std::int64_t& seconds) {
        int sign = 0;
        if (take('+'))
            sign = 1;
        else if (take('-'))
            sign = -1;
        else
            return false;
        std::int64_t hours = 0, minutes = 0, secs = 0;
        if (!number(hours, 2))
            return false;
        if (take(':') && !number(minutes, 2))
            return false;
        if (take(':') && !number(secs, 2))
            return false;
        seconds = sign * ((hours * 60 + minutes) * 60 + secs);
        return true;
    }

    bool era_then_end() {
        take(" BC");
        return at_end();
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

bool is_infinity(std::string_view text) {
    return text == "infinity" || text == "-infinity";
}

// A time, or a timestamp with or without its zone, in the cell form of the binary decoder; the
// server's own text when it does not read as one (another DateStyle).
std::expected<Cell, std::string> read_time(std::string_view text) {
    IsoReader reader(text);
    std::int64_t micros = 0;
    if (!reader.clock(micros) || !reader.at_end())
        return Cell(std::string(text));
    auto out = time_text(micros);
    return out ? Cell(std::move(*out)) : Cell(std::string(text));
}

std::expected<Cell, std::string> read_timestamp(std::string_view text, bool with_zone) {
    if (is_infinity(text))
        return Cell(std::string(text));
    IsoReader reader(text);
    std::int64_t days = 0, clock = 0, offset = 0;
    if (!reader.date(days) || !reader.take(' ') || !reader.clock(clock) ||
        (with_zone && !reader.offset(offset)) || !reader.era_then_end())
        return Cell(std::string(text));
    std::int64_t const micros = days * k_micros_per_day + clock - offset * k_micros_per_second;
    auto out = with_zone ? timestamptz_text(micros) : timestamp_text(micros);
    return out ? Cell(std::move(*out)) : Cell(std::string(text));
}

// The byte count of a bytea text: hex ("\x0102") or the escape format ("a\000\\").
std::uint64_t bytea_length(std::string_view text) {
    if (text.starts_with("\\x"))
        return (text.size() - 2) / 2;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        if (text[i] != '\\')
            i += 1;
        else if (i + 1 < text.size() && text[i + 1] == '\\')
            i += 2;
        else
            i += 4;
    }
    return count;
}

template <class T> std::optional<T> parse_number(std::string_view text) {
    T value{};
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::expected<Cell, std::string> decode_text_value(PgType const* type,
                                                   std::optional<std::string_view> value) {
    if (!value)
        return Cell(CellNull{});
    std::string_view const text = *value;
    if (!is_valid_utf8(text))
        return std::unexpected(std::string("invalid UTF-8 text"));
    Oid const oid = type && type->kind != TypeKind::Array ? type->oid : 0;
    switch (oid) {
    case oids::Bool:
        if (text == "t" || text == "f")
            return Cell(std::string(text == "t" ? "true" : "false"));
        break;
    case oids::Int2:
    case oids::Int4:
    case oids::Int8:
        if (auto number = parse_number<std::int64_t>(text))
            return Cell(*number);
        break;
    case oids::Float4:
        // Widened to the double with the float's own shortest digits, as the binary decoder does.
        if (auto number = parse_number<float>(text))
            return Cell(widen_float(*number));
        break;
    case oids::Float8:
        if (auto number = parse_number<double>(text))
            return Cell(*number);
        break;
    case oids::Bytea:
        return Cell(CellBytes{bytea_length(text)});
    case oids::Json:
    case oids::Jsonb: {
        auto compact = compact_json(text);
        if (!compact)
            return std::unexpected(compact.error());
        return Cell(cap_text(std::move(*compact)));
    }
    case oids::Time:
        return read_time(text);
    case oids::Timestamp:
        return read_timestamp(text, false);
    case oids::Timestamptz:
        return read_timestamp(text, true);
    default:
        break;
    }
    return Cell(cap_text(std::string(text)));
}

} // namespace dbc::postgres
