// The short-locate commands as the page calls them, against the fake broker: forwarding, the
// symbol upper-cased, the strict whole-number quantity, and the destinations of the session.
#include <gtest/gtest.h>

#include "support/broker_command_test.hpp"

namespace velmora::gui::commands {
namespace {

// Narrows the shared fixture to what these commands depend on: the destinations in the state and
// the text of the answer.
class ShortLocateCommandsTest : public test::BrokerCommandTest {
  protected:
    // Hides the base connect, which takes a whole state, so the call to that one has to be
    // qualified.
    void connect(std::vector<std::string> destinations = {}) {
        AppState state;
        state.short_locate_destinations = std::move(destinations);
        BrokerCommandTest::connect(std::move(state));
    }

    // Drops the ok flag; the tests tell success from failure by the text, "null" against a
    // message.
    std::string body(std::string command, std::string_view args) {
        return call(std::move(command), args).body;
    }
};

// The symbol is in lower case so that the log shows whether it was upper-cased.
constexpr std::string_view kRequest = R"({"symbol":"gme","quantity":100,"destination":"LOC1"})";

// All three calls are scripted to succeed because the fake refuses them otherwise.
TEST_F(ShortLocateCommandsTest, ForwardsEachCallAndAnswersNullOnceTheBrokerTookIt) {
    broker_->on_request_short_locate = [](std::string_view, std::int64_t,
                                          std::string_view) -> Result<void> { return {}; };
    broker_->on_accept_short_locate = [](std::string_view) -> Result<void> { return {}; };
    broker_->on_decline_short_locate = [](std::string_view) -> Result<void> { return {}; };
    connect();
    EXPECT_EQ(body("request_short_locate", kRequest), "null");
    // Zero, a negative quantity and an empty destination are all passed on: the command checks the
    // type of its arguments, not their range.
    EXPECT_EQ(body("request_short_locate", R"({"symbol":"straße","quantity":0,"destination":""})"),
              "null");
    EXPECT_EQ(body("request_short_locate", R"({"symbol":" x ","quantity":-5,"destination":"d"})"),
              "null");
    EXPECT_EQ(body("accept_short_locate", R"({"locateId":"loc-1a"})"), "null");
    EXPECT_EQ(body("decline_short_locate", R"({"locateId":"loc-1b"})"), "null");
    // The log keeps the order across the three commands and holds the quantity as text. The symbol
    // changes, "straße" to "STRASSE", but its spaces stay, and the locate ids go through
    // untouched.
    EXPECT_EQ(broker_->calls(), (std::vector<test::BrokerCall>{
                                    {"request_short_locate", {"GME", "100", "LOC1"}},
                                    {"request_short_locate", {"STRASSE", "0", ""}},
                                    {"request_short_locate", {" X ", "-5", "d"}},
                                    {"accept_short_locate", {"loc-1a"}},
                                    {"decline_short_locate", {"loc-1b"}},
                                }));
}

// No prefix is put before the broker's error, in contrast to the subscription of quotes.
TEST_F(ShortLocateCommandsTest, ABrokersFailureIsItsDisplayTextAlone) {
    connect();  // unscripted: the contract's default refuses every call
    const std::pair<std::string_view, std::string_view> calls[] = {
        {"request_short_locate", kRequest},
        {"accept_short_locate", R"({"locateId":"L1"})"},
        {"decline_short_locate", R"({"locateId":"L1"})"},
    };
    for (const auto& [command, args] : calls) {
        EXPECT_EQ(body(std::string(command), args), "HTTP error: Short locate not supported")
            << command;
    }
    // An exception takes another path than a returned error and arrives as a failed task.
    broker_->throw_on("accept_short_locate", "boom");
    EXPECT_EQ(body("accept_short_locate", R"({"locateId":"L1"})"),
              "Task join error: task panicked: boom");
}

// Nothing is rounded or converted: 1.5 and the quoted "100" are refused for their type.
// 9223372036854775808 is an integer but one above the largest signed 64-bit value, so it is
// refused as a value instead.
TEST_F(ShortLocateCommandsTest, TheQuantityMustBeAWholeSigned64BitNumber) {
    // With a session in place, a refusal can't be mistaken for "Not connected".
    connect();
    struct Case {
        std::string_view quantity;
        std::string_view reason;
    };
    const Case cases[] = {
        {"1.5", "invalid type: floating point `1.5`, expected i64"},
        {"\"100\"", "invalid type: string \"100\", expected i64"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"null", "invalid type: null, expected i64"},
    };
    for (const Case& c : cases) {
        // The quantity is pasted in raw, so a case can supply a JSON string, a fraction or null.
        EXPECT_EQ(
            body("request_short_locate", R"({"symbol":"A","quantity":)" + std::string(c.quantity) +
                                             R"(,"destination":"D"})"),
            "invalid args `quantity` for command `request_short_locate`: " + std::string(c.reason))
            << c.quantity;
    }
    EXPECT_EQ(body("accept_short_locate", R"({"locateId":7})"),
              "invalid args `locateId` for command `accept_short_locate`: invalid type: integer "
              "`7`, expected a string");
    // Bad arguments are turned down before anything is forwarded.
    EXPECT_TRUE(broker_->calls().empty());
}

// The destinations are read from the state and need no broker, so without a session they are an
// empty list, not an error. The other three commands need the handle.
TEST_F(ShortLocateCommandsTest, TheDestinationsOfTheLastSessionAndNotConnectedWithoutOne) {
    EXPECT_EQ(body("get_short_locate_destinations", "{}"), "[]");
    EXPECT_EQ(body("request_short_locate", kRequest), "Not connected");
    EXPECT_EQ(body("accept_short_locate", R"({"locateId":"L1"})"), "Not connected");
    EXPECT_EQ(body("decline_short_locate", R"({"locateId":"L1"})"), "Not connected");

    // LOC2 stands first to show that the list is answered in the session's order, unsorted.
    connect({"LOC2", "LOC1"});
    EXPECT_EQ(body("get_short_locate_destinations", "{}"), R"(["LOC2","LOC1"])");

    // Takes away the broker handle but leaves the state, hence the two different outcomes below.
    disconnect();
    EXPECT_EQ(body("get_short_locate_destinations", "{}"), R"(["LOC2","LOC1"])");
    EXPECT_EQ(body("request_short_locate", kRequest), "Not connected");
    EXPECT_EQ(body("decline_short_locate", R"({"locateId":"L1"})"), "Not connected");
    EXPECT_TRUE(broker_->calls().empty());
}

}  // namespace
}  // namespace velmora::gui::commands
