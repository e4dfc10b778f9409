/*
 * Writes numbers as text by appending to a caller's string. For a double, append_double_text deals
 * with NaN, infinity, sign and zero first, then has decompose split the positive rest into digits
 * and a decimal exponent, and lays those digits out in plain or exponent notation. Integers go
 * straight through std::to_chars.
 */
#include "json/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velmora::json {
namespace {

// The shortest round-trip digits of a positive finite double (no sign, no point, no leading
// zero) and the decimal exponent of the first digit, taken from std::to_chars' scientific form
// ("1.5e-07"). Works on a stack buffer: numbers are a large part of the page state.
struct Decimal {
    std::array<char, 24> digits{};
    int count = 0;
    int exponent = 0;
};

// 1234.5 is written by to_chars as "1.2345e+03" and comes back as digits "12345", count 5 and
// exponent 3. Dropping the point here lets the caller place it anew.
Decimal decompose(double value) {
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    Decimal decimal;
    const char* p = buffer.data();
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') {
            decimal.digits[static_cast<std::size_t>(decimal.count++)] = *p;
        }
    }
    if (p != end) {
        ++p;  // 'e'
        const bool negative = *p == '-';
        ++p;  // the exponent's sign, always written
        int exponent = 0;
        // The sign was stepped over by hand because from_chars does not accept a '+'.
        std::from_chars(p, end, exponent);
        decimal.exponent = negative ? -exponent : exponent;
    }
    return decimal;
}

}  // namespace

void append_double_text(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Composed on the stack and appended once: sign, up to 17 digits, up to 21 zeros, point,
    // exponent.
    std::array<char, 64> text{};
    // The write position shared by put, put_zeros and the final to_chars call; none of them checks
    // the buffer's bounds, so a longer layout needs a larger buffer.
    std::size_t n = 0;
    auto put = [&](char c) { text[n++] = c; };
    auto put_zeros = [&](int count) {
        for (int i = 0; i < count; ++i) {
            put('0');
        }
    };
    if (std::signbit(value)) {
        put('-');
        value = -value;
    }
    // Both zeros end here, the negative one as "-0.0", so decompose is given only positive finite
    // values.
    if (value == 0.0) {
        out.append(text.data(), n);
        out += "0.0";
        return;
    }
    const Decimal decimal = decompose(value);
    const int exponent = decimal.exponent;
    const int count = decimal.count;
    const char* digits = decimal.digits.data();

    if (exponent >= -5 && exponent <= 15) {
        // 0.00015 has digits "15" and exponent -4: "0." is followed by three zeros and then the
        // digits.
        if (exponent < 0) {
            put('0');
            put('.');
            put_zeros(-exponent - 1);
            for (int i = 0; i < count; ++i) {
                put(digits[i]);
            }
        } else if (count <= exponent + 1) {
            // A whole value: 1200 has digits "12" and exponent 3, so two zeros fill it up before
            // ".0".
            for (int i = 0; i < count; ++i) {
                put(digits[i]);
            }
            put_zeros(exponent + 1 - count);
            put('.');
            put('0');
        } else {
            // The point falls inside the digits: with "12345" and exponent 3 it goes before index
            // 4, giving "1234.5".
            for (int i = 0; i < count; ++i) {
                if (i == exponent + 1) {
                    put('.');
                }
                put(digits[i]);
            }
        }
        out.append(text.data(), n);
        return;
    }
    // Exponent notation writes the point only when a second digit follows, and the exponent
    // without padding: "1e+16", "1.5e-7".
    put(digits[0]);
    if (count > 1) {
        put('.');
        for (int i = 1; i < count; ++i) {
            put(digits[i]);
        }
    }
    put('e');
    put(exponent < 0 ? '-' : '+');
    const auto [end, ec] = std::to_chars(text.data() + n, text.data() + text.size(),
                                         exponent < 0 ? -exponent : exponent);
    out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

std::string double_text(double value) {
    std::string out;
    append_double_text(out, value);
    return out;
}

void append_integer_text(std::string& out, std::int64_t value) {
    // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run
    // out of room and ec is not tested.
    std::array<char, 24> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), end);
}

void append_unsigned_text(std::string& out, std::uint64_t value) {
    std::array<char, 24> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), end);
}

}  // namespace velmora::json
