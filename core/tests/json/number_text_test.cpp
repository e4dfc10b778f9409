/*
 * Pins the exact text of numbers in JSON: digits and exponent form from double_text, digits from
 * append_integer_text, and what Writer puts where a double has no JSON form. Finite doubles are
 * compared as whole strings, so a lost digit or a missing ".0" fails. The locale test changes
 * process-wide state, so it sets the "C" locale before it ends.
 */
#include "json/number_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "json/writer.hpp"

namespace velmora::json {
namespace {

struct DoubleCase {
    double value;
    const char* text;
};

// The plain form runs down to 0.00001 and up to 1e15 here; 0.000001 and 1e16 already take an
// exponent.
TEST(DoubleText, ShortestRoundTripWithPlainAndScientificRanges) {
    const DoubleCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {150.0, "150.0"},
        {0.5, "0.5"},
        {5.0, "5.0"},
        {-7.25, "-7.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {123456789012345.0, "123456789012345.0"},
        {999999999999999.9, "999999999999999.9"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.2345678901234568e+22, "1.2345678901234568e+22"},
        {12345678901234567890123.0, "1.2345678901234568e+22"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(double_text(c.value), c.text) << c.text;
    }
}

TEST(DoubleText, NonFiniteValuesWriteNullInJson) {
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        Writer w;
        w.begin_array();
        w.number(v);
        w.number(1.0);
        w.end_array();
        EXPECT_EQ(w.text(), "[null,1.0]");
    }
}

TEST(DoubleText, UnaffectedByADecimalCommaLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char* chosen = nullptr;
    // setlocale returns null for a locale that is not installed, so the first name that works is
    // used.
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(double_text(1234.5), "1234.5");
    EXPECT_EQ(double_text(1.5e-7), "1.5e-7");
    std::string text;
    append_integer_text(text, 1234567);
    EXPECT_EQ(text, "1234567");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace velmora::json
