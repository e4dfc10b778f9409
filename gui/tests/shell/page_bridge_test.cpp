/*
 * Feeds JSON messages to a PageBridge and reads its answers from the Outbox they share. Each
 * message enters through receive with a call id, reaches the handler installed beforehand if it is
 * well formed, and leaves one answer to be taken before the next message. The envelope test needs
 * no bridge and turns answers straight into JSON text.
 */
#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

namespace velmora::gui::shell {
namespace {

// Relies on take_ready emptying the outbox, so it has to run after each receive, or the next count
// would be 2. An empty outbox fails the check but still returns a default answer, as front() on an
// empty container is undefined.
CallAnswer only_answer(Outbox& outbox) {
    auto all = outbox.take_ready().deliveries;
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? CallAnswer{} : std::get<CallAnswer>(all.front());
}

TEST(PageBridge, HandsCallsToTheHandlerAndRejectsWhatItDeclines) {
    auto outbox = std::make_shared<Outbox>();
    PageBridge bridge(outbox);
    std::vector<std::string> seen;
    bridge.set_handler([&](Invocation& call) {
        seen.push_back(call.command + " " + json::to_text(call.args));
        if (call.command != "get_version") {
            // Returning false leaves the responder unused, and the bridge answers with the "not
            // found" text itself.
            return false;
        }
        std::move(call.responder).resolve(R"j("0.9.147 (9b197cce)")j");
        return true;
    });

    bridge.receive(R"({"cmd":"get_version","args":{}})", 1);
    const CallAnswer version = only_answer(*outbox);
    EXPECT_EQ(version.call_id, 1u);
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.body, R"j("0.9.147 (9b197cce)")j");

    for (std::string_view name : {"Connect", "get-state"}) {
        bridge.receive(R"({"cmd":")" + std::string(name) + R"(","args":{"a":1}})", 2);
        const CallAnswer declined = only_answer(*outbox);
        EXPECT_FALSE(declined.ok);
        EXPECT_EQ(declined.body, "Command " + std::string(name) + " not found");
    }
    bridge.receive(R"({"cmd":"x","args":[1]})", 3);
    only_answer(*outbox);
    bridge.receive(R"({"cmd":"y"})", 4);
    only_answer(*outbox);
    // Declined calls are listed too, because the handler records before it decides. Args may be an
    // array, and absent args arrive as null.
    EXPECT_EQ(seen, (std::vector<std::string>{R"(get_version {})", R"(Connect {"a":1})",
                                              R"(get-state {"a":1})", "x [1]", "y null"}));
}

TEST(PageBridge, RejectsMessagesThatAreNoCommandCall) {
    auto outbox = std::make_shared<Outbox>();
    PageBridge bridge(outbox);
    int handled = 0;
    bridge.set_handler([&](Invocation&) { return ++handled > 0; });
    for (std::string_view message : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
        bridge.receive(message, 9);
        const CallAnswer answer = only_answer(*outbox);
        EXPECT_FALSE(answer.ok) << message;
        EXPECT_EQ(answer.body, "Malformed command call") << message;
    }
    EXPECT_EQ(handled, 0);
}

TEST(PageBridge, EnvelopesCarryValuesAsJsonAndErrorsAsText) {
    EXPECT_EQ(answer_envelope({1, true, R"({"a":1})"}), R"({"ok":true,"value":{"a":1}})");
    EXPECT_EQ(answer_envelope({1, true, "null"}), R"({"ok":true,"value":null})");
    // The error goes in as raw text with real quotes and a newline, which the envelope must
    // escape, whereas a success body is inserted as the JSON it already is.
    EXPECT_EQ(answer_envelope({1, false, "invalid args `accountId`: \"x\"\n"}),
              R"({"ok":false,"error":"invalid args `accountId`: \"x\"\n"})");
}

}  // namespace
}  // namespace velmora::gui::shell
