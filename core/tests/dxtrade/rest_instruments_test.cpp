/*
 * Tests the two instrument lookups of a session, symbol search and instrument info, against a fake
 * platform. Each test runs a table of replies: it routes the reply, makes the lookup, then checks
 * both the outcome and the request that was sent. Failures are compared by display text, which
 * tells a refused request ("HTTP error") from a reply that could not be read ("IO error"). A final
 * call to an unreachable address covers a refused connection.
 */
#include <gtest/gtest.h>

#include "dxtrade/handle.hpp"
#include "support/dx_session.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/print.hpp"
#include "support/stderr_capture.hpp"

namespace velmora {

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the dxtrade
// namespace. It prints only the id and symbol, with "-" for an absent one; suggestions that differ
// in another field print alike.
void PrintTo(const SymbolSuggest& s, std::ostream* out) {
    *out << "SymbolSuggest{" << s.id.value_or("-") << ", " << s.symbol.value_or("-") << "}";
}

namespace dxtrade {
namespace {

using testing::FakeDxPlatform;
using testing::RecordedRequest;
using testing::Reply;
namespace dx = testing::dx;

constexpr std::string_view kSearchPath = "/api/suggest/multiasset";
constexpr std::string_view kInfoPath = "/api/instruments/info";

class DxTradeRestInstruments : public ::testing::Test {
  protected:
    std::string url(std::string_view target) const {
        return platform.base_url() + std::string(target);
    }

    // What a lookup sent: one GET to `target`, no body, the session's headers.
    void expect_sent(std::string_view target, const std::string& name) {
        // Takes the latest recorded request, so it has to be called right after the lookup it
        // checks.
        const RecordedRequest sent = platform.requests().back();
        EXPECT_EQ(sent.method, "GET") << name;
        EXPECT_EQ(sent.target, target) << name;
        EXPECT_EQ(sent.body, "") << name;
        EXPECT_EQ(sent.headers, dx::arrived_headers(platform.port(), *session, std::nullopt))
            << name;
    }

    // The value of a success, or the display text of a failure when `error` is not empty.
    template <class T>
    static void expect_outcome(const Result<T>& outcome, const T& value, const std::string& error,
                               const std::string& name) {
        // An ASSERT leaves only this helper and not the test, so the caller goes on to check the
        // request and the remaining cases.
        if (error.empty()) {
            ASSERT_TRUE(outcome) << name << ": " << outcome.error().display();
            EXPECT_EQ(*outcome, value) << name;
        } else {
            ASSERT_FALSE(outcome) << name;
            EXPECT_EQ(outcome.error().display(), error) << name;
        }
    }

    // The session takes its address from the platform, so the platform has to be declared first.
    FakeDxPlatform platform;
    std::shared_ptr<DxTradeHandle> session = dx::make_session(platform.base_url());
};

// The fields not given here stay at their defaults, so a comparison also shows that the reply
// filled in nothing else.
SymbolSuggest suggest(std::optional<std::string> id, std::optional<std::string> symbol) {
    return SymbolSuggest{.id = std::move(id), .symbol = std::move(symbol)};
}

TEST_F(DxTradeRestInstruments, SearchSymbol) {
    // The search text is percent-encoded byte by byte: the slash becomes %2F, the space %20 and
    // not a plus sign, and the accented letter its two UTF-8 bytes, %C3%A9. The instrument types
    // go out as a repeated key, not as one list.
    const std::string target = std::string(kSearchPath) +
                               "?text=BRK%2FB%20%C3%A9&instrumentTypes=STOCK&instrumentTypes=ETF"
                               "&groupBy=NONE";
    const std::string failed_read = "IO error: Failed to read JSON: ";
    // Builds 100,000 zeros separated by commas, to be put inside the brackets of a JSON array.
    std::string zeros = "0";
    for (int n = 1; n < 100'000; ++n) {
        zeros += ",0";
    }
    struct Case {
        std::string name;
        Reply reply;
        std::vector<SymbolSuggest> suggestions;
        std::string error;  // display text; empty for a success
    };
    // Missing levels of the reply count as an empty result, not as an error. Malformed content
    // fails the whole search: one suggestion with a bad field discards the ones before it, and a
    // repeated key is refused. Ids become text whatever their kind, so 12345, true and 1.5 give
    // "12345", "true" and "1.5", while null and a missing id are both absent.
    const Case cases[] = {
        {"an empty object", Reply::json("{}"), {}, ""},
        {"a root without suggestions", Reply::json(R"({"root":{}})"), {}, ""},
        {"no suggestions", Reply::json(R"({"root":{"suggests":[]}})"), {}, ""},
        {"every field, in reply order",
         Reply::json(R"({"root":{"suggests":[{"id":12345,"name":"AAPL","description":"Apple Inc.",)"
                     R"("type":"STOCK","exchange":"NASDAQ","tickSize":0.01,"extra":[1]},)"
                     R"({"id":"SPY-1","name":"SPY"}]},"other":1})"),
         {SymbolSuggest{"12345", "AAPL", "Apple Inc.", "STOCK", "NASDAQ", 0.01},
          suggest("SPY-1", "SPY")},
         ""},
        {"ids of other kinds",
         Reply::json(R"({"root":{"suggests":[{"id":null,"name":"A"},{"name":"B"},)"
                     R"({"id":true,"name":"C"},{"id":1.5}]}})"),
         {suggest({}, "A"), suggest({}, "B"), suggest("true", "C"), suggest("1.5", {})},
         ""},
        {"a member the search has no use for, however wide",
         Reply::json(R"({"root":{"suggests":[{"name":"A"}]},"wide":[)" + zeros + "]}"),
         {suggest({}, "A")},
         ""},
        {"a wide list of what is no suggestion",
         Reply::json(R"({"root":{"suggests":[)" + zeros + "]}}"),
         {},
         failed_read + "invalid type: integer `0`, expected struct DxTradeSuggest"},
        {"one bad suggestion fails the search",
         Reply::json(R"({"root":{"suggests":[{"name":"A"},{"tickSize":"0.01"}]}})"),
         {},
         failed_read + "invalid type: string \"0.01\", expected f64"},
        {"a repeated key",
         Reply::json(R"({"root":{},"root":{"suggests":[]}})"),
         {},
         failed_read + "duplicate field `root`"},
        {"trailing text",
         Reply::json(R"({"root":{}} x)"),
         {},
         failed_read + "parse error at line 1, column 13: syntax error while parsing value - "
                       "invalid literal; last read: '\"root\":{}} x'; expected end of input"},
        {"not JSON",
         Reply::text("<html>busy</html>"),
         {},
         failed_read + "parse error at line 1, column 1: syntax error while parsing value - "
                       "invalid literal; last read: '<'"},
        {"not UTF-8",
         Reply::json("{\"root\":{\"suggests\":[{\"name\":\"\xff\"}]}}"),
         {},
         failed_read + "parse error at line 1, column 31: syntax error while parsing value - "
                       "invalid string: ill-formed UTF-8 byte; last read: '\"\xff'"},
        {"refused",
         Reply::text("not here", 404),
         {},
         "HTTP error: HTTP 404 from " + url(target) + ": not here"},
    };
    for (const auto& c : cases) {
        // The path stays the same for each case, so the new reply has to take the place of the
        // previous one.
        platform.route("GET", kSearchPath, c.reply);
        auto found = session->search_symbol("BRK/B \xC3\xA9");
        expect_outcome(found, c.suggestions, c.error, c.name);
        expect_sent(target, c.name);
    }
    const std::string base = dx::unreachable_base_url();
    EXPECT_TRUE(dx::failed_as_refused(dx::make_session(base)->search_symbol("BRK/B \xC3\xA9"),
                                      "HTTP error: ", base + target));
}

// The caller gives only the symbol; the other two query parameters are added by the lookup. The
// dot in the symbol is not escaped.
TEST_F(DxTradeRestInstruments, GetInstrumentInfo) {
    const std::string target =
        std::string(kInfoPath) + "?symbol=BRK.B&timezoneOffset=-300&withExDividends=true";
    const std::string failed_read = "IO error: Failed to read JSON: ";
    Instrument full;
    // The reply sends the id as a number, but the instrument holds it as text. In the same way,
    // lotSize arrives as the integer 1 and is read as 1.0.
    full.id = "8080";
    full.symbol = "BRK.B";
    full.description = "Berkshire";
    full.instrument_type = "STOCK";
    full.subtype = "COMMON";
    full.currency = "USD";
    full.currency_precision = 2;
    full.precision = 2;
    full.pips_size = 0.01;
    full.quantity_increment = 1.0;
    full.quantity_precision = 0;
    full.price_increment = 0.01;
    full.lot_size = 1.0;
    full.multiplier = 1.0;
    full.open = true;
    full.trading_hours = "09:30-16:00";
    full.additional_fields = std::map<std::string, std::string>{{"easyToBorrow", "true"}};
    Instrument only_symbol;
    only_symbol.symbol = "BRK.B";
    struct Case {
        std::string name;
        Reply reply;
        Instrument instrument;
        std::string error;  // display text; empty for a success
    };
    // No field is required: even an empty object gives a default instrument. An empty reply is a
    // different matter and fails as a parse error. Unknown members are ignored, but a known field
    // of the wrong kind is an error: a precision of 1.5 is not rounded, and a number among the
    // additional fields is not turned into text.
    const Case cases[] = {
        {"every field",
         Reply::json(R"({"id":8080,"symbol":"BRK.B","description":"Berkshire","type":"STOCK",)"
                     R"("subtype":"COMMON","currency":"USD","currencyPrecision":2,"precision":2,)"
                     R"("pipsSize":0.01,"quantityIncrement":1.0,"quantityPrecision":0,)"
                     R"("priceIncrement":0.01,"lotSize":1,"multiplier":1.0,"open":true,)"
                     R"("tradingHours":"09:30-16:00","additionalFields":{"easyToBorrow":"true"},)"
                     R"("unknown":{"x":1}})"),
         full, ""},
        {"only the symbol", Reply::json(R"({"symbol":"BRK.B"})"), only_symbol, ""},
        {"nothing at all", Reply::json("{}"), Instrument{}, ""},
        {"a repeated key",
         Reply::json(R"({"symbol":"A","symbol":"B"})"),
         {},
         failed_read + "duplicate field `symbol`"},
        {"a precision that is not an integer",
         Reply::json(R"({"precision":1.5})"),
         {},
         failed_read + "invalid type: floating point `1.5`, expected i32"},
        {"an additional field that is not text",
         Reply::json(R"({"additionalFields":{"a":1}})"),
         {},
         failed_read + "invalid type: integer `1`, expected a string"},
        {"trailing text",
         Reply::json(R"({"symbol":"A"}{"symbol":"B"})"),
         {},
         failed_read + "parse error at line 1, column 15: syntax error while parsing value - "
                       "unexpected '{'; expected end of input"},
        {"an empty reply",
         Reply::text(""),
         {},
         failed_read + "parse error at line 1, column 1: syntax error while parsing value - "
                       "unexpected end of input; expected '[', '{', or a literal"},
        {"refused",
         Reply::text("unknown symbol", 400),
         {},
         "HTTP error: HTTP 400 from " + url(target) + ": unknown symbol"},
    };
    for (const auto& c : cases) {
        platform.route("GET", kInfoPath, c.reply);
        auto info = session->get_instrument_info("BRK.B");
        expect_outcome(info, c.instrument, c.error, c.name);
        expect_sent(target, c.name);
    }
    const std::string base = dx::unreachable_base_url();
    EXPECT_TRUE(dx::failed_as_refused(dx::make_session(base)->get_instrument_info("BRK.B"),
                                      "HTTP error: ", base + target));
}

// Covers one reply that cannot be parsed and one HTTP 500. Both reach the caller only through the
// returned result. The test does not look at the debug switch, so it expects silence with
// debugging on as well as off.
TEST_F(DxTradeRestInstruments, LookupsPrintNothing) {
    platform.route("GET", kSearchPath, Reply::text("broken"));
    platform.route("GET", kInfoPath, Reply::text("gone", 500));
    // The capture starts after the routes are set, so it covers just the two lookups.
    test_support::StderrCapture stderr_lines;
    EXPECT_FALSE(session->search_symbol("A"));
    EXPECT_FALSE(session->get_instrument_info("A"));
    EXPECT_EQ(stderr_lines.text(), "");
}

}  // namespace
}  // namespace dxtrade
}  // namespace velmora
