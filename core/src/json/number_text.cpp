#include "json/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velmora::json {
namespace {

struct Decimal {
    std::string_view digits;  // without sign and point, no leading zeros
    int exponent;             // decimal exponent of the first digit
};

// Splits std::to_chars' shortest scientific form ("-1.5e-07") into digits and exponent.
Decimal decompose(std::string_view scientific) {
    auto e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e + 1);
    if (exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    return {mantissa, exponent};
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
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0.0) {
        out += "0.0";
        return;
    }
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::scientific);
    Decimal decimal = decompose(std::string_view(buffer.data(), end - buffer.data()));

    std::string digits;
    for (char c : decimal.digits) {
        if (c != '.') {
            digits += c;
        }
    }
    const int exponent = decimal.exponent;
    const int count = static_cast<int>(digits.size());

    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
        return;
    }
    out += digits.front();
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    append_integer_text(out, exponent < 0 ? -exponent : exponent);
}

std::string double_text(double value) {
    std::string out;
    append_double_text(out, value);
    return out;
}

void append_integer_text(std::string& out, std::int64_t value) {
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
