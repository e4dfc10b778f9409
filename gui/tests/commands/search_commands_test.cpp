// Symbol search and quote subscription as the page calls them, against the fake broker: the three
// sources in turn, the borrow status rule, and what reaches the page of a broker's failures.
#include "commands/search_commands.hpp"

#include <gtest/gtest.h>

#include "debug.hpp"
#include "support/broker_command_test.hpp"
#include "support/stderr_capture.hpp"
#include "tests/support/records.hpp"

namespace velmora::gui::commands {
namespace {

using test_support::instrument;
using Fields = std::map<std::string, std::string>;

// Passes nullopt as the first argument of instrument(), where the local cases elsewhere pass "1"
// or "2", and sets the fields afterwards. The borrow status in an answer is worked out from these
// fields.
Instrument with_fields(std::string symbol, Fields fields, std::string description = "desc") {
    Instrument i = instrument(std::nullopt, std::move(symbol), std::move(description));
    i.additional_fields = std::move(fields);
    return i;
}

// Both parts are optional so that a case can leave them out; the command then answers with empty
// strings, not with null.
SymbolSuggest suggestion(std::optional<std::string> symbol,
                         std::optional<std::string> description) {
    SymbolSuggest s;
    s.symbol = std::move(symbol);
    s.description = std::move(description);
    return s;
}

// Everything but the instruments keeps its default, so a search over this state depends on the
// given list and its order alone.
AppState holding(std::vector<Instrument> instruments) {
    AppState state;
    state.instruments = std::move(instruments);
    return state;
}

// The text is pasted in without JSON escaping: query("abc") gives {"query":"abc"}, but a quote or
// backslash in the text would break the arguments.
std::string query(std::string_view text) {
    return R"({"query":")" + std::string(text) + "\"}";
}

using SearchCommandsTest = test::BrokerCommandTest;

// A key counts when it holds EASY_TO_BORROW in capitals, with or without a prefix or suffix. Its
// value must then be exactly "true" for ETB; "TRUE", " true" and the empty string all give HTB.
// Without such a key there is no status at all, which is a different result from HTB.
TEST(BorrowStatus, TheFirstEasyToBorrowKeyDecides) {
    struct Case {
        // A missing map and an empty one are separate inputs with the same result.
        std::optional<Fields> fields;
        std::optional<std::string> status;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Fields{}, std::nullopt},
        {Fields{{"VISION_EASY_TO_BORROW", "true"}}, "ETB"},
        {Fields{{"VISION_EASY_TO_BORROW", "false"}}, "HTB"},
        {Fields{{"VISION_EASY_TO_BORROW", "TRUE"}}, "HTB"},
        {Fields{{"VISION_EASY_TO_BORROW", ""}}, "HTB"},
        {Fields{{"VISION_EASY_TO_BORROW", " true"}}, "HTB"},
        {Fields{{"EASY_TO_BORROW", "true"}}, "ETB"},
        {Fields{{"VELOCITY_EASY_TO_BORROW_FLAG", "true"}}, "ETB"},
        {Fields{{"easy_to_borrow", "true"}}, std::nullopt},
        {Fields{{"SHORTABLE", "true"}, {"MARGINABLE", "true"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A missing map can't be dereferenced, so the failure message prints "none" for it.
        EXPECT_EQ(borrow_status_from(c.fields), c.status)
            << (c.fields ? json::to_json_text(*c.fields) : "none");
    }
}

// The query is upper-cased first, then compared in two ways. An exact match takes the symbol as
// stored, a prefix match ignores the case of the stored symbol, and an exact match wins wherever
// it stands in the list. So "abc" becomes "ABC" and picks ABC behind ABCX, but a stored "abc" is
// no exact match and loses to the earlier ABCX.
TEST_F(SearchCommandsTest, TheSessionsInstrumentsAnswerFirstWithoutTheBroker) {
    struct Case {
        std::string_view name;
        std::vector<Instrument> instruments;
        std::string_view query;
        std::string_view answer;
    };
    // An empty query equals an empty symbol exactly and is a prefix of any other, while an
    // instrument without a symbol is passed over. "straß" grows to "STRASS" when upper-cased,
    // which is a prefix of STRASSE; upper-casing letter by letter would miss it.
    const Case cases[] = {
        {"an exact match wins over an earlier prefix",
         {instrument("1", "ABCX", "x"), instrument("2", "ABC", "abc inc")},
         "abc",
         R"({"symbol":"ABC","description":"abc inc"})"},
        {"else the first prefix",
         {instrument("1", "ABCX", "x"), instrument("2", "ABCY", "y")},
         "ab",
         R"({"symbol":"ABCX","description":"x"})"},
        {"a lower-case symbol only by prefix, answered as stored",
         {instrument("1", "ABCX", "x"), instrument("2", "abc", "lower")},
         "abc",
         R"({"symbol":"ABCX","description":"x"})"},
        {"a lower-case symbol found by prefix",
         {instrument("2", "abcd", "lower")},
         "ABC",
         R"({"symbol":"abcd","description":"lower"})"},
        {"an empty query: an empty symbol first",
         {instrument("1", "ABC"), instrument("2", ""), instrument("3", std::nullopt)},
         "",
         R"({"symbol":"","description":""})"},
        {"an empty query: else the first with a symbol",
         {instrument("3", std::nullopt), instrument("1", "ABC")},
         "",
         R"({"symbol":"ABC","description":""})"},
        {"full upper-casing",
         {instrument("1", "STRASSE", "street")},
         "straß",
         R"({"symbol":"STRASSE","description":"street"})"},
        {"the borrow status",
         {with_fields("GME", {{"VISION_EASY_TO_BORROW", "false"}, {"X", "y"}})},
         "gme",
         R"({"symbol":"GME","description":"desc","borrow_status":"HTB"})"},
    };
    for (const Case& c : cases) {
        // Only the state: a local answer needs no broker handle.
        gui_->state.set(holding(c.instruments));
        const shell::CallAnswer answer = call("search_symbol", query(c.query));
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
    }
    // The fake's call log adds up over the cases, so one look after the loop covers them all.
    EXPECT_TRUE(broker_->calls().empty());
}

// A suggestion equal to the upper-cased query wins over earlier ones, otherwise the first is
// taken, even if it doesn't name the symbol asked for. These answers carry no borrow_status.
TEST_F(SearchCommandsTest, TheBrokersSuggestionsAnswerNext) {
    struct Case {
        std::string_view name;
        std::vector<SymbolSuggest> suggestions;
        std::string_view answer;
    };
    const Case cases[] = {
        {"the suggestion named exactly",
         {suggestion("ABC.X", "x"), suggestion("ABC", "abc inc")},
         R"({"symbol":"ABC","description":"abc inc"})"},
        {"else the first",
         {suggestion("ABC.X", "x"), suggestion("ABC.Y", "y")},
         R"({"symbol":"ABC.X","description":"x"})"},
        {"without description or symbol",
         {suggestion(std::nullopt, std::nullopt)},
         R"({"symbol":"","description":""})"},
    };
    // ZZZ doesn't start with ABC, so the local search misses and the broker is asked.
    connect(holding({instrument("1", "ZZZ")}));
    for (const Case& c : cases) {
        // Replaced before each call, so the captured case is the one under test.
        broker_->on_search_symbol = [&](std::string_view) -> Result<std::vector<SymbolSuggest>> {
            return c.suggestions;
        };
        const shell::CallAnswer answer = call("search_symbol", query("abc"));
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
    }
    // One call per case, three in all, and with "ABC": the broker gets the upper-cased query, not
    // what was typed.
    EXPECT_EQ(broker_->calls_to("search_symbol"),
              std::vector<test::BrokerCall>(std::size(cases), {"search_symbol", {"ABC"}}));
    // Any non-empty list ends the search, even one whose single suggestion has neither symbol nor
    // description.
    EXPECT_EQ(broker_->count("get_instrument_info"), 0u);
}

// An empty suggestion list and a failed suggestion call both lead on to the instrument
// information. If that fails too, the call still succeeds and answers null, so the page can't tell
// an unknown symbol from a broker that is down.
TEST_F(SearchCommandsTest, TheInstrumentInformationAnswersLastAndNullWhenNoneKnows) {
    struct Case {
        std::string_view name;
        // The scripts are lambdas of different types; std::function lets one table hold them.
        std::function<Result<std::vector<SymbolSuggest>>(std::string_view)> suggest;
        std::function<Result<Instrument>(std::string_view)> info;
        std::string_view answer;
    };
    const auto none = [](std::string_view) -> Result<std::vector<SymbolSuggest>> {
        return std::vector<SymbolSuggest>{};
    };
    const auto suggest_fails = [](std::string_view) -> Result<std::vector<SymbolSuggest>> {
        return std::unexpected(Error::http("suggest down"));
    };
    // Echoes the symbol it was asked for, so "XYZ" in the answer shows that the upper-cased form
    // was sent. Its fields go through the same borrow status rule as those of a local instrument.
    const auto info = [](std::string_view symbol) -> Result<Instrument> {
        return with_fields(std::string(symbol), {{"VISION_EASY_TO_BORROW", "true"}}, "info");
    };
    const auto info_fails = [](std::string_view) -> Result<Instrument> {
        return std::unexpected(Error::http("info down"));
    };
    const Case cases[] = {
        {"no suggestions", none, info,
         R"({"symbol":"XYZ","description":"info","borrow_status":"ETB"})"},
        {"the suggestions fail", suggest_fails, info,
         R"({"symbol":"XYZ","description":"info","borrow_status":"ETB"})"},
        {"both fail", suggest_fails, info_fails, "null"},
        {"nothing suggested and no information", none, info_fails, "null"},
    };
    connect(AppState{});
    for (const Case& c : cases) {
        broker_->on_search_symbol = c.suggest;
        broker_->on_get_instrument_info = c.info;
        const shell::CallAnswer answer = call("search_symbol", query("xyz"));
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
        // Earlier cases have left their calls in the log, so the last entry is the one that
        // belongs to this case.
        EXPECT_EQ(broker_->calls_to("get_instrument_info").back(),
                  (test::BrokerCall{"get_instrument_info", {"XYZ"}}))
            << c.name;
    }
}

// A failure the broker returns is swallowed by the fallback, but an exception ends the call with
// an error text, whichever of the two broker calls threw it.
TEST_F(SearchCommandsTest, OnlyAMissingHandleOrADyingJobReachesThePage) {
    EXPECT_EQ(call("search_symbol", query("abc")).body, "Not connected");  // before any session

    connect(holding({instrument("1", "KEEP", "kept")}));
    // A throw from the suggestions doesn't lead on to the instrument information, as a returned
    // error would.
    broker_->throw_on("search_symbol", "boom");
    EXPECT_EQ(call("search_symbol", query("abc")).body, "Task join error: task panicked: boom");

    // A fresh fake drops the throw set on search_symbol, so that the search gets as far as
    // get_instrument_info. The session still holds the old broker until connect installs this one.
    broker_ = std::make_shared<test::FakeBroker>();
    broker_->throw_on("get_instrument_info", "bang");
    connect(holding({instrument("1", "KEEP", "kept")}));
    EXPECT_EQ(call("search_symbol", query("abc")).body, "Task join error: task panicked: bang");

    // After a disconnect the last session's instruments still answer.
    disconnect();
    // "ke" becomes "KE", a prefix of KEEP, and is answered from the state that outlives the
    // session.
    EXPECT_EQ(call("search_symbol", query("ke")).body, R"({"symbol":"KEEP","description":"kept"})");
    // The handle is asked for after the local search has missed, so the same state gives an error
    // for this query.
    EXPECT_EQ(call("search_symbol", query("abc")).body, "Not connected");
}

// Unlike the search, this command sends the symbols as typed: "aapl" stays in lower case. An empty
// list is no shortcut either; it needs a session and goes to the broker like any other.
TEST_F(SearchCommandsTest, SubscribeQuotesForwardsTheListAsReceived) {
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":["AAPL"]})").body, "Not connected");
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":[]})").body, "Not connected");

    connect(AppState{});
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":["aapl","MSFT"]})").body, "null");
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":[]})").body, "null");
    // Two entries, not four: the calls made before connect never got to the broker.
    EXPECT_EQ(broker_->calls_to("subscribe_quotes"),
              (std::vector<test::BrokerCall>{{"subscribe_quotes", {"aapl", "MSFT"}},
                                             {"subscribe_quotes", {}}}));

    // Here a returned failure does reach the page, as "Subscribe failed: " followed by the error's
    // own text.
    broker_->on_subscribe_quotes = [](std::span<const std::string>) -> Result<void> {
        return std::unexpected(Error::http("no market data"));
    };
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":["X"]})").body,
              "Subscribe failed: HTTP error: no market data");
    // The throw takes precedence over the failing script, which is still set.
    broker_->throw_on("subscribe_quotes", "boom");
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":["X"]})").body,
              "Task join error: task panicked: boom");
    // The arguments are decoded before the broker is asked; had the call got through, the throw or
    // the script above would have given a different text.
    EXPECT_EQ(call("subscribe_quotes", R"({"symbols":"X"})").body,
              "invalid args `symbols` for command `subscribe_quotes`: invalid type: string \"X\", "
              "expected a sequence");
}

TEST(SearchCommandsDebugLines, EachStageSaysWhatItFound) {
    if (!debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    auto gui = std::make_shared<GuiState>(std::nullopt);
    auto broker = std::make_shared<test::FakeBroker>();
    test::CommandCalls calls(gui);
    // The two instruments are the "2 local instruments" of the expected lines, and GME's field is
    // the one printed for the local hit.
    test::install_session(
        *gui, broker,
        holding({instrument("1", "AAA"), with_fields("GME", {{"VISION_EASY_TO_BORROW", "true"}})}));
    // Both scripts read this variable by reference. Round 0 finds a suggestion, round 1 gets an
    // empty list and then the information, round 2 fails at both.
    int round = 0;
    broker->on_search_symbol = [&](std::string_view) -> Result<std::vector<SymbolSuggest>> {
        if (round == 0) {
            return std::vector<SymbolSuggest>{suggestion("XYZ", "x")};
        }
        if (round == 1) {
            return std::vector<SymbolSuggest>{};
        }
        return std::unexpected(Error::http("down"));
    };
    // Not reached in round 0, where the suggestion already answers.
    broker->on_get_instrument_info = [&](std::string_view) -> Result<Instrument> {
        if (round == 1) {
            return instrument("9", "XYZ");
        }
        return std::unexpected(Error::http("gone"));
    };
    const test_support::StderrCapture stderr_lines;
    ASSERT_TRUE(calls.call("search_symbol", query("gm")).ok);
    // Reuses the outer variable; a new one declared here would leave the scripts at round 0.
    for (round = 0; round < 3; ++round) {
        // Round 2 passes as well, since a search that finds nothing still succeeds with null.
        ASSERT_TRUE(calls.call("search_symbol", query("xyz")).ok);
    }
    // Thirteen lines in order: two for the local hit on "gm", then three, four and four for the
    // rounds. Absent optional values print as None, present ones as Some(...).
    EXPECT_EQ(stderr_lines.lines(),
              (std::vector<std::string>{
                  "[search] looking for 'GM' in 2 local instruments",
                  "[search] found locally: Some(\"GME\") "
                  "additionalFields=Some({\"VISION_EASY_TO_BORROW\": \"true\"})",
                  "[search] looking for 'XYZ' in 2 local instruments",
                  "[search] not found locally, falling back to REST",
                  "[search] /api/suggest found: Some(\"XYZ\")",
                  "[search] looking for 'XYZ' in 2 local instruments",
                  "[search] not found locally, falling back to REST",
                  "[search] /api/suggest returned empty for 'XYZ'",
                  "[search] REST instruments/info found: Some(\"XYZ\") additionalFields=None",
                  "[search] looking for 'XYZ' in 2 local instruments",
                  "[search] not found locally, falling back to REST",
                  "[search] /api/suggest failed: HTTP error: down, trying /api/instruments/info",
                  "[search] REST get_instrument_info failed: HTTP error: gone",
              }));
}

}  // namespace
}  // namespace velmora::gui::commands
