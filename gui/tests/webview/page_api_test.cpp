// The page API in the real web view: invoke resolves with the command's JSON value or rejects
// with its bare error text; listeners receive events in the order they were emitted, and an
// event emitted before a command's answer reaches the page before the answer does.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <thread>

#include "support/scripted_native.hpp"
#include "support/shell_harness.hpp"
#include "velmora_app_context.hpp"

namespace velmora::gui::testing {
namespace {

class PageApi : public ::testing::Test {
  protected:
    ShellHarness& open() {
        auto context = velmora_app_context();
        EXPECT_TRUE(context);
        shell_ = std::make_unique<ShellHarness>(std::move(*context), native_.handler());
        return *shell_;
    }

    // From now on the payloads of `event` are gathered, in arrival order, in window[into].
    void collect(std::string_view event, std::string_view into) {
        ASSERT_TRUE(shell_->run("window." + std::string(into) + " = []; await velmora.listen(\"" +
                                std::string(event) + "\", (event) => window." + std::string(into) +
                                ".push(event.payload)); return true;"));
    }

    ScriptedNative native_;
    std::unique_ptr<ShellHarness> shell_;
};

// What a call gives the page: {"ok": value} or {"error": what it was rejected with, as is}.
constexpr std::string_view kCallOutcome = R"js(
    try {
      return { ok: await velmora.invoke(command, args) };
    } catch (error) {
      return { error: error, type: typeof error };
    })js";

std::string call_script(std::string_view command, std::string_view args_json) {
    return "const command = \"" + std::string(command) +
           "\"; const args = " + std::string(args_json) + ";" + std::string(kCallOutcome);
}

TEST_F(PageApi, InvokeAnswersTheCommandsValueOrItsBareErrorText) {
    native_.answer("value", R"({"a":[1,2.5,"x"],"b":null})");
    native_.answer("nothing", "null");
    native_.on("fails",
               [](shell::Invocation& call) { std::move(call.responder).reject("Not connected"); });
    native_.on("echo", [](shell::Invocation& call) {
        std::move(call.responder).resolve(json::to_text(call.args));
    });
    ShellHarness& shell = open();

    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view expected;
    };
    const Case cases[] = {
        {"value", "undefined", R"({"ok":{"a":[1,2.5,"x"],"b":null}})"},
        {"nothing", "undefined", R"({"ok":null})"},
        {"fails", "undefined", R"({"error":"Not connected","type":"string"})"},
        {"echo", R"({accountId: "A1", price: null})", R"({"ok":{"accountId":"A1","price":null}})"},
        {"echo", "undefined", R"({"ok":{}})"},
        {"unknown", "undefined", R"({"error":"Command unknown not found","type":"string"})"},
    };
    for (const Case& c : cases) {
        auto outcome = shell.run(call_script(c.command, c.args));
        EXPECT_EQ(outcome.value_or(outcome.error()), c.expected) << c.command << " " << c.args;
    }
}

TEST_F(PageApi, ACallDroppedWithoutAnAnswerIsRejectedRatherThanLeftPending) {
    native_.on("forgotten", [](shell::Invocation& call) {
        std::thread([responder = std::move(call.responder)] {}).detach();
    });
    ShellHarness& shell = open();
    auto outcome = shell.run(call_script("forgotten", "undefined"));
    EXPECT_EQ(outcome.value_or(outcome.error()),
              R"({"error":"Command forgotten ended without an answer","type":"string"})");
}

TEST_F(PageApi, EventsEmittedBeforeTheAnswerReachTheListenersFirstInOrder) {
    // The command answers from its own thread after emitting, as the commands do.
    native_.on("work", [](shell::Invocation& call) {
        std::thread([call = std::move(call)]() mutable {
            for (int i = 0; i < 50; ++i) {
                call.app.emit("progress", "{\"step\":" + std::to_string(i) + "}");
            }
            call.app.emit("other", "null");
            std::move(call.responder).resolve("\"done\"");
        }).detach();
    });
    ShellHarness& shell = open();
    auto seen = shell.run(R"js(
        const seen = [];
        await velmora.listen("progress", (event) => seen.push(event.payload.step));
        await velmora.listen("other", (event) => seen.push(event.payload));
        await velmora.listen("other", (event) => seen.push("second " + event.event));
        seen.push(await velmora.invoke("work"));
        return seen;)js");
    std::string expected = "[";
    for (int i = 0; i < 50; ++i) {
        expected += std::to_string(i) + ",";
    }
    expected += R"(null,"second other","done"])";
    EXPECT_EQ(seen.value_or(seen.error()), expected);
}

TEST_F(PageApi, EventsFromManyThreadsAllArriveAndEachThreadsStayInOrder) {
    ShellHarness& shell = open();
    collect("tick", "received");
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([app = shell.app().handle(), t] {
            for (int i = 0; i < kEach; ++i) {
                app.emit("tick", "[" + std::to_string(t) + "," + std::to_string(i) + "]");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    auto check = R"js(
        const next = [0, 0, 0, 0];
        for (const [thread, step] of window.received) {
          if (step !== next[thread]) return "thread " + thread + " saw " + step;
          next[thread] += 1;
        }
        return window.received.length;)js";
    EXPECT_TRUE(shell.wait_for_result(check, std::to_string(kThreads * kEach)))
        << shell.run(check).value_or("no answer");
}

TEST_F(PageApi, EventPayloadsAreDataEvenWhenTheyLookLikeScript) {
    ShellHarness& shell = open();
    collect("state-update", "got");
    EXPECT_TRUE(shell.app().handle().emit("state-update",
                                          R"({"text":"</script><b>\"'); window.hacked = 1; ('"})"));
    EXPECT_FALSE(shell.app().handle().emit("bad name", "null"));
    EXPECT_TRUE(shell.wait_for_result("return window.got.length;", "1"));
    auto got = shell.run("return [window.got[0].text, window.hacked === undefined];");
    EXPECT_EQ(got.value_or(got.error()), R"(["</script><b>\"'); window.hacked = 1; ('",true])");
}

// What the listeners get is exactly what JSON.parse makes of the payload, for states and for news.
TEST_F(PageApi, ListenersGetThePayloadAsJsonParseReadsIt) {
    ShellHarness& shell = open();
    collect("state-update", "states");
    collect("other", "news");
    const std::string payload =
        R"({"__proto__":{"polluted":"yes"},"text":"caf\u00e9 \ud83d\ude00 \"q\"","list":[[1,"a"],)"
        R"({"b":null,"c":true}],"n":-1.5e-7,"empty":"","nested":{"deep":{"deeper":["x"]}}})";
    const shell::AppHandle app = shell.app().handle();
    ASSERT_TRUE(app.emit_latest("state-update", payload));
    ASSERT_TRUE(app.emit("other", payload));
    EXPECT_TRUE(shell.wait_for_result("return window.news.length;", "1"));
    auto seen = shell.run("const expected = JSON.stringify(JSON.parse(" + json::to_text(payload) +
                          R"js());
        return [states.map((p) => JSON.stringify(p) === expected),
                news.map((p) => JSON.stringify(p) === expected),
                Object.hasOwn(states[0], "__proto__"), ({}).polluted === undefined];)js");
    EXPECT_EQ(seen.value_or(seen.error()), "[[true],[true],true,true]");
}

// States sent as the page's current one: those sent while one was still waiting never reach the
// page, the newest always does, in the place of the first that waited, and what was sent after
// that one follows it.
TEST_F(PageApi, PageStatesReplaceTheWaitingOneAndOtherEventsFollowIt) {
    ShellHarness& shell = open();
    ASSERT_TRUE(shell.run(R"js(
        window.seen = [];
        await velmora.listen("state-update", (event) => seen.push(event.payload.n));
        await velmora.listen("other", (event) => seen.push("other"));
        return true;)js"));
    const shell::AppHandle app = shell.app().handle();
    // Sent before the main loop runs again, so all of it waits in the queue together.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(app.emit_latest("state-update", "{\"n\":" + std::to_string(n) + "}"));
    }
    ASSERT_TRUE(app.emit("other", "null"));
    for (int n = 4; n <= 50; ++n) {
        ASSERT_TRUE(app.emit_latest("state-update", "{\"n\":" + std::to_string(n) + "}"));
    }
    EXPECT_TRUE(shell.wait_for_result("return seen;", R"([50,"other"])"))
        << shell.run("return seen;").value_or("no answer");

    // The page answers each state after its next frame: the flow goes on, one at a time.
    for (int n = 51; n <= 53; ++n) {
        ASSERT_TRUE(app.emit_latest("state-update", "{\"n\":" + std::to_string(n) + "}"));
        EXPECT_TRUE(shell.wait_for_result("return seen[seen.length - 1];", std::to_string(n)));
    }
}

// `payload` (an object) with a long member in front that never changes: the native side sends a
// state as its changes only where they are the shorter text.
std::string padded(std::string_view payload) {
    return R"({"pad":")" + std::string(300, 'p') + "\"," + std::string(payload.substr(1));
}

// After the first, each state goes to the page as its changes to the one before: whatever changed
// between them (members new, gone, moved, of another kind; elements changed, moved, inserted),
// the listeners get exactly what JSON.parse makes of the whole text, and each part that stayed is
// the very value of the state before, frozen, so no listener can change it under another.
TEST_F(PageApi, EachStateIsBuiltFromTheOneBeforeAsJsonParseWouldReadIt) {
    ShellHarness& shell = open();
    collect("state-update", "states");
    const std::vector<std::string> texts = {
        R"({"state":{"orders":[{"id":1,"s":"W"},{"id":2,"s":"W"},{"id":3}],"prices":{"A":{"b":1}},)"
        R"("__proto__":{"p":1},"text":"caf\u00e9 \ud83d\ude00 \"]}","n":1}})",
        R"({"state":{"orders":[{"id":1,"s":"W"},{"id":4},{"id":2,"s":"F"},{"id":3}],)"
        R"("prices":{"A":{"b":1},"B":{"b":1}},"__proto__":{"p":1},)"
        R"("text":"caf\u00e9 \ud83d\ude00 \"]}","n":2}})",
        R"({"state":{"prices":{"B":{"b":1}},"orders":[{"id":3},{"id":1,"s":"W"}],"added":[[1],[]],)"
        R"("__proto__":{"p":2},"text":{"now":"an object"},"n":3},"next":true})",
        R"({"state":{"prices":[],"orders":{},"added":[[1],[2]],"n":4},"next":true})",
        R"({"state":"gone"})",
    };
    const shell::AppHandle app = shell.app().handle();
    for (const std::string& text : texts) {
        ASSERT_TRUE(app.emit_latest("state-update", padded(text)));
        ASSERT_TRUE(shell.wait_until([&] { return !app.latest_pending(); }));
    }
    json::Array text_values;
    for (const std::string& text : texts) {
        text_values.emplace_back(padded(text));
    }
    auto seen = shell.run("const texts = " + json::to_text(json::Value(std::move(text_values))) +
                          R"js(;
        const same = states.map((p, i) => JSON.stringify(p) === JSON.stringify(JSON.parse(texts[i])));
        const kept = states[1].state;
        const before = states[0].state;
        return [same, states.length,
                kept.orders[0] === before.orders[0], kept.orders[3] === before.orders[2],
                kept.orders[2] === before.orders[1], Object.isFrozen(kept.orders[0]),
                kept.prices.A === before.prices.A, kept.__proto__ === before.__proto__,
                Object.hasOwn(kept, "__proto__"), ({}).p === undefined,
                states[2].state.orders[1] === before.orders[0],
                states[3].state.added[0] === states[2].state.added[0]];)js");
    EXPECT_EQ(seen.value_or(seen.error()),
              "[[true,true,true,true,true],5,true,true,false,true,true,true,true,true,true,true]");
}

shell::ComposedPayload composed_state(
    const std::vector<std::pair<std::string, std::string>>& members,
    std::vector<std::shared_ptr<const shell::PayloadSection>>& kept) {
    shell::ComposedPayload payload{.outer = R"("state")"};
    for (const auto& [name, value] : members) {
        const std::string name_json = "\"" + name + "\"";
        const auto same = std::ranges::find_if(kept, [&](const auto& section) {
            return section->name == name_json && section->value == value;
        });
        payload.sections.push_back(
            same != kept.end() ? *same
                               : std::make_shared<const shell::PayloadSection>(name_json, value));
    }
    kept = payload.sections;
    return payload;
}

// A state given as its sections reaches the listeners as its whole text would: a section handed
// on is the very value the page held, and of a long list whose elements stayed, shifted or not,
// each is the one held before.
TEST_F(PageApi, AStateGivenAsItsSectionsIsBuiltAsItsWholeTextWouldBe) {
    ShellHarness& shell = open();
    collect("state-update", "states");
    std::string orders = "[";
    for (int i = 0; i < 300; ++i) {
        orders += (i == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + "}";
    }
    const std::string inserted = R"([{"id":"new"},)" + orders.substr(1);
    const std::string pad = "\"" + std::string(300, 'p') + "\"";
    const std::vector<std::vector<std::pair<std::string, std::string>>> states = {
        {{"orders", orders + "]"}, {"prices", R"({"A":1})"}, {"pad", pad}},
        {{"orders", orders + "]"}, {"prices", R"({"A":2})"}, {"pad", pad}},
        {{"orders", inserted + "]"}, {"prices", R"({"A":2})"}, {"pad", pad}},
        {{"prices", R"({"A":2})"}, {"orders", inserted + R"(,{"id":"end"}])"}, {"pad", pad}},
    };
    std::vector<std::shared_ptr<const shell::PayloadSection>> kept;
    json::Array texts;
    const shell::AppHandle app = shell.app().handle();
    for (const auto& members : states) {
        shell::ComposedPayload payload = composed_state(members, kept);
        texts.emplace_back(payload.text());
        ASSERT_TRUE(app.emit_latest("state-update", std::move(payload)));
        ASSERT_TRUE(shell.wait_until([&] { return !app.latest_pending(); }));
    }
    auto seen = shell.run("const texts = " + json::to_text(json::Value(std::move(texts))) +
                          R"js(;
        const same = states.map((p, i) => JSON.stringify(p) === JSON.stringify(JSON.parse(texts[i])));
        const [first, second, shifted, last] = states.map((p) => p.state);
        return [same, states.length, second.orders === first.orders,
                shifted.orders.every((o, i) => i === 0 || o === first.orders[i - 1]),
                last.orders.slice(0, 301).every((o, i) => o === shifted.orders[i])];)js");
    EXPECT_EQ(seen.value_or(seen.error()), "[[true,true,true,true],4,true,true,true]");
}

// A reloaded page holds no state: the first one it is sent is whole, however alike the one the
// page before it took.
TEST_F(PageApi, AReloadedPageIsSentTheNextStateWhole) {
    ShellHarness& shell = open();
    const shell::AppHandle app = shell.app().handle();
    ASSERT_TRUE(app.emit_latest("state-update", padded(R"({"state":{"orders":[1,2],"n":1}})")));
    ASSERT_TRUE(shell.wait_until([&] { return !app.latest_pending(); }));
    ASSERT_TRUE(shell.open("/index.html"));
    collect("state-update", "got");
    ASSERT_TRUE(app.emit_latest("state-update", padded(R"({"state":{"orders":[1,2],"n":2}})")));
    EXPECT_TRUE(shell.wait_for_result("return window.got.map((p) => p.state);",
                                      R"([{"orders":[1,2],"n":2}])"))
        << shell.run("return window.got;").value_or("no answer");
}

// Bytes this process holds from the allocator, in the heap and in its own mappings.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Each state handed to the page is the whole session, hundreds of kilobytes: one kept per event
// would grow the window's memory without end on a busy session.
TEST_F(PageApi, DeliveredStatesLeaveNoneOfTheirPayloadsBehind) {
    ShellHarness& shell = open();
    collect("state-update", "got");
    const shell::AppHandle app = shell.app().handle();
    constexpr int kStates = 40;
    constexpr std::size_t kPayloadBytes = 4u << 20;
    const auto deliver = [&] {
        std::string payload = "{\"fill\":\"";
        payload.append(kPayloadBytes, 'x');
        payload += "\"}";
        ASSERT_TRUE(app.emit_latest("state-update", std::move(payload)));
        // The page acknowledges a state after its listener ran; the next one goes out only then.
        ASSERT_TRUE(shell.wait_for_result("return window.got.length;", "1"));
        ASSERT_TRUE(shell.run("window.got.length = 0; return true;"));
    };
    deliver();  // what the first delivery sets up once is not counted
    const std::size_t before = heap_in_use();
    for (int n = 0; n < kStates; ++n) {
        deliver();
    }
    const std::size_t after = heap_in_use();
    const std::size_t kept = after > before ? after - before : 0;
    // Kept payloads would hold 160 MB; a quarter of that is far above what the view's own
    // bookkeeping moves.
    EXPECT_LT(kept, kStates * kPayloadBytes / 4) << kept << " bytes kept";
}

TEST_F(PageApi, APageStateWaitingWhenThePageIsReloadedDoesNotStopTheNextOnes) {
    ShellHarness& shell = open();
    const shell::AppHandle app = shell.app().handle();
    ASSERT_TRUE(app.emit_latest("state-update", R"({"n":1})"));
    ASSERT_TRUE(shell.open("/index.html"));
    collect("state-update", "got");
    ASSERT_TRUE(app.emit_latest("state-update", R"({"n":2})"));
    EXPECT_TRUE(shell.wait_for_result("return window.got.map((p) => p.n);", "[2]"))
        << shell.run("return window.got;").value_or("no answer");
}

TEST_F(PageApi, ThePageCannotReplaceTheApi) {
    ShellHarness& shell = open();
    auto outcome = shell.run(R"js(
        const before = window.velmora;
        try { window.velmora = { invoke: () => "fake" }; } catch (e) {}
        try { velmora.invoke = () => "fake"; } catch (e) {}
        return [window.velmora === before, Object.isFrozen(velmora),
                Object.keys(velmora).sort()];)js");
    EXPECT_EQ(outcome.value_or(outcome.error()), R"([true,true,["invoke","listen"]])");
}

}  // namespace
}  // namespace velmora::gui::testing
