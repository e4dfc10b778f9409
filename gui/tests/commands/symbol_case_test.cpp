// Upper-casing what the user types: whole Unicode, never the user's locale.
#include "commands/symbol_case.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace velmora::gui::commands {
namespace {

TEST(SymbolCase, UpperCasesFullUnicodeWithoutTrimming) {
    struct Case {
        std::string_view typed;
        std::string_view upper;
    };
    const Case cases[] = {
        {"aapl", "AAPL"}, {"brk.b", "BRK.B"},    {" spy ", " SPY "},
        {"", ""},         {"straße", "STRASSE"}, {"\xEF\xAC\x81x", "FIX"},  // the fi ligature
        {"ǆ", "Ǆ"},       {"ÄÖü", "ÄÖÜ"},        {"123-ok", "123-OK"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upper_case_symbol(c.typed), c.upper) << c.typed;
    }
}

TEST(SymbolCase, IgnoresTheDefaultLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // In Turkish "i" upper-cases to a dotted capital; a symbol must not.
    EXPECT_EQ(upper_case_symbol("ibm"), "IBM");
    icu::Locale::setDefault(before, status);
}

}  // namespace
}  // namespace velmora::gui::commands
