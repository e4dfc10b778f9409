// The system's one text form of a double: the shortest digits that read back as the same value,
// plain notation with ".0" on whole values for decimal exponents -5 to 15, otherwise "1e+16" or
// "1.5e-7". Independent of the C locale. NaN and the infinities have no JSON form; callers decide
// (the JSON writer writes null).
#pragma once

#include <cstdint>
#include <string>

namespace velmora::json {

// The text of a finite double; "NaN", "inf" or "-inf" for the others.
std::string double_text(double value);

void append_double_text(std::string& out, double value);
void append_integer_text(std::string& out, std::int64_t value);
void append_unsigned_text(std::string& out, std::uint64_t value);

}  // namespace velmora::json
