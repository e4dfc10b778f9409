/*
 * Exercises the queue that carries events, call answers and close requests from many threads to
 * the page. Producers push, a wake callback says that something has become ready, and take_ready
 * empties what may go. States are paced: taking one gives a ticket, and the next state waits until
 * that ticket is acknowledged or the held state is forgotten. Responder and AppHandle are tested
 * as producers on top of the queue.
 */
#include "shell/outbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/invocation.hpp"

namespace velmora::gui::shell {
namespace {

// Throws if the index is out of range or the delivery is of another kind, so a wrong order fails
// the test. The reference points into the queue, which must outlive it.
const EventDelivery& event_at(const std::deque<Delivery>& queue, std::size_t i) {
    return std::get<EventDelivery>(queue.at(i));
}

TEST(Outbox, KeepsEachProducersOrderAndWakesOnlyWhenItStopsBeingEmpty) {
    Outbox outbox;
    std::atomic<int> wakes = 0;
    outbox.set_wake([&] { ++wakes; });
    outbox.push(EventDelivery{"a", "1"});
    outbox.push(CallAnswer{7, true, "null"});
    outbox.push(CloseRequest{});
    // Three pushes, one wake: only the first found the queue empty.
    EXPECT_EQ(wakes, 1);
    auto first = outbox.take_ready().deliveries;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(event_at(first, 0).name, "a");
    EXPECT_EQ(std::get<CallAnswer>(first[1]).call_id, 7u);
    EXPECT_TRUE(std::holds_alternative<CloseRequest>(first[2]));
    EXPECT_FALSE(outbox.has_ready());

    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&outbox, t] {
            for (int i = 0; i < kEach; ++i) {
                outbox.push(EventDelivery{std::to_string(t), std::to_string(i)});
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    auto all = outbox.take_ready().deliveries;
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // next[t] is the number expected next from producer t. The threads may interleave in any way,
    // but each one's own payloads must run 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int thread = std::stoi(event_at(all, i).name);
        EXPECT_EQ(std::stoi(event_at(all, i).payload_json), next[thread]++);
    }
}

TEST(Outbox, ADetachedOutboxWakesNobodyAndAttachingWakesForWhatWaits) {
    Outbox outbox;
    int wakes = 0;
    outbox.set_wake([&] { ++wakes; });
    outbox.set_wake({});
    outbox.push(CloseRequest{});
    EXPECT_EQ(wakes, 0);
    // Attaching to a queue that already holds something must wake at once, since the push that
    // filled it had nobody to tell.
    outbox.set_wake([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
}

TEST(Outbox, AnObserverSeesEveryPushOnThePushingThreadInQueueOrder) {
    Outbox outbox;
    // Filled on the pushing thread without a lock; that thread is joined before the vector is read
    // here.
    std::vector<std::pair<std::thread::id, std::size_t>> seen;
    outbox.set_observer([&](const Delivery& delivery) {
        seen.emplace_back(std::this_thread::get_id(), delivery.index());
    });
    std::thread::id pusher;
    std::thread([&] {
        pusher = std::this_thread::get_id();
        outbox.push(EventDelivery{"a", "1"});
        outbox.push(CloseRequest{});
    }).join();
    outbox.set_observer({});
    outbox.push(EventDelivery{"b", "2"});
    // The second number is the index of the kind within Delivery, 0 for an event and 2 for a close
    // request. The push made after the observer was removed is absent.
    const std::vector<std::pair<std::thread::id, std::size_t>> expected = {{pusher, 0},
                                                                           {pusher, 2}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(outbox.take_ready().deliveries.size(),
              3u);  // observing takes nothing out of the queue
}

EventDelivery state(std::string payload) {
    return EventDelivery{"state-update", std::move(payload), EventTurn::latest_only};
}

// Close requests leave no text, so a comparison of these lists would not notice one.
std::vector<std::string> texts(const std::deque<Delivery>& deliveries) {
    std::vector<std::string> out;
    for (const Delivery& delivery : deliveries) {
        if (const auto* event = std::get_if<EventDelivery>(&delivery)) {
            out.push_back(event->name + "=" + event->payload_json);
        } else if (const auto* answer = std::get_if<CallAnswer>(&delivery)) {
            out.push_back("answer " + std::to_string(answer->call_id));
        }
    }
    return out;
}

using Texts = std::vector<std::string>;

TEST(Outbox, ThePageHoldsOneStateAtATimeAndTheNewestReplacesAnyStillWaiting) {
    Outbox outbox;
    outbox.push(state("1"));
    ReadyDeliveries first = outbox.take_ready();
    EXPECT_EQ(texts(first.deliveries), Texts{"state-update=1"});
    ASSERT_TRUE(first.ticket);

    // While the page holds the first: answers still flow; one state waits, each newer one
    // taking its place even across news given between them, and the news waits behind it.
    outbox.push(CallAnswer{7, true, "null"});
    outbox.push(state("2"));
    outbox.push(state("3"));
    outbox.push(EventDelivery{"short-locate-update", "{}"});
    outbox.push(state("4"));
    outbox.push(CallAnswer{8, true, "null"});
    outbox.push(state("5"));
    EXPECT_TRUE(outbox.latest_pending());
    // Answers overtake the waiting state, and the news queued behind that state stays back with
    // it.
    EXPECT_EQ(texts(outbox.take_ready().deliveries), (Texts{"answer 7", "answer 8"}));
    EXPECT_FALSE(outbox.has_ready());
    EXPECT_TRUE(outbox.take_ready().deliveries.empty());

    outbox.acknowledge(*first.ticket + 100);  // not the held one's: nothing changes
    EXPECT_FALSE(outbox.has_ready());
    outbox.acknowledge(*first.ticket);
    ReadyDeliveries second = outbox.take_ready();
    // State 5 stands where state 2 was queued, so it still comes before the news that was pushed
    // after state 3.
    EXPECT_EQ(texts(second.deliveries), (Texts{"state-update=5", "short-locate-update={}"}));
    ASSERT_TRUE(second.ticket);
    // Tickets differ so that a late acknowledgement of the first state cannot release the second.
    EXPECT_NE(*second.ticket, *first.ticket);

    outbox.push(state("6"));
    outbox.forget_held();  // the page that held it was replaced
    ReadyDeliveries third = outbox.take_ready();
    EXPECT_EQ(texts(third.deliveries), Texts{"state-update=6"});
    // Nothing is waiting any more, but a state the page still holds counts as pending until it is
    // acknowledged.
    EXPECT_TRUE(outbox.latest_pending());
    outbox.acknowledge(*third.ticket);
    EXPECT_FALSE(outbox.latest_pending());
}

// A connection's status does not wait for the page's frame: it takes the state waiting before
// it along, unpaced and in order, and a later state is paced again.
TEST(Outbox, NewsThatGoesAtOnceTakesTheWaitingStateAlongInOrder) {
    Outbox outbox;
    int wakes = 0;
    outbox.set_wake([&] { ++wakes; });
    outbox.push(state("1"));
    // With state 1 held by the page, state 2 would have to wait if nothing more urgent followed.
    const auto held = outbox.take_ready().ticket;
    ASSERT_TRUE(held);
    outbox.push(state("2"));
    outbox.push(EventDelivery{"short-locate-update", "{}"});
    const int wakes_before = wakes;
    outbox.push(EventDelivery{"connection-status", "{}", EventTurn::at_once});
    EXPECT_EQ(wakes, wakes_before + 1);
    outbox.push(state("3"));  // newer than the news: after it, and paced
    ReadyDeliveries ready = outbox.take_ready();
    EXPECT_EQ(texts(ready.deliveries),
              (Texts{"state-update=2", "short-locate-update={}", "connection-status={}"}));
    // State 2 went along as an ordinary event, so it needs no acknowledgement and its latest_only
    // mark is gone.
    EXPECT_FALSE(ready.ticket);
    EXPECT_FALSE(std::get<EventDelivery>(ready.deliveries.front()).latest_only());
    EXPECT_FALSE(outbox.has_ready());
    // State 3 was still waiting for state 1, whose ticket stays valid across the unpaced delivery.
    outbox.acknowledge(*held);
    ReadyDeliveries after = outbox.take_ready();
    EXPECT_EQ(texts(after.deliveries), Texts{"state-update=3"});
    EXPECT_TRUE(after.ticket);
}

TEST(Outbox, WakesWhenSomethingBecomesReadyNotWhileAStateWaitsForTheHeldOne) {
    Outbox outbox;
    int wakes = 0;
    outbox.set_wake([&] { ++wakes; });
    outbox.push(state("1"));
    EXPECT_EQ(wakes, 1);
    const auto ticket = outbox.take_ready().ticket;
    outbox.push(state("2"));
    outbox.push(state("3"));
    EXPECT_EQ(wakes, 1);  // nothing can go while the page holds the first
    outbox.acknowledge(*ticket);
    // The acknowledgement itself wakes the consumer, because it is what makes state 3 ready.
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(texts(outbox.take_ready().deliveries), Texts{"state-update=3"});
}

// While the first state is held, 4000 pushes from four threads share one waiting place, so the
// queue does not grow with them.
TEST(Outbox, StatesOfManyProducersLeaveAShortQueueAndTheLastStateLast) {
    Outbox outbox;
    outbox.push(state("first"));
    const auto ticket = outbox.take_ready().ticket;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&outbox, t] {
            for (int i = 0; i < 1000; ++i) {
                outbox.push(state(std::to_string(t) + ":" + std::to_string(i)));
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    // Pushed after the joins, so it is certain to be the newest.
    outbox.push(state("last"));
    outbox.acknowledge(*ticket);
    EXPECT_EQ(texts(outbox.take_ready().deliveries), Texts{"state-update=last"});
}

// A call gets one answer whatever becomes of its responder: resolved, rejected, dropped, assigned
// over or moved from. Without the automatic rejection the page would wait on a dropped call.
TEST(Responder, AnswersOnceAndAnUnansweredOneRejectsWhenDropped) {
    auto outbox = std::make_shared<Outbox>();
    Responder(outbox, 1, "get_state").resolve(R"({"connected":false})");
    Responder(outbox, 2, "connect").reject("No config loaded. Press Escape to configure.");
    { Responder dropped(outbox, 3, "refresh"); }
    {
        Responder moved(outbox, 4, "get_config");
        Responder target(outbox, 5, "save_theme");
        target = std::move(moved);  // the call target held is given up, not lost
        std::move(target).resolve("null");
        std::move(moved).resolve("\"ignored\"");  // moved from: answers nothing
    }
    std::vector<CallAnswer> answers;
    for (Delivery& delivery : outbox->take_ready().deliveries) {
        answers.push_back(std::get<CallAnswer>(delivery));
    }
    ASSERT_EQ(answers.size(), 5u);
    const auto expect = [&](std::size_t i, std::uint64_t id, bool ok, std::string_view body) {
        EXPECT_EQ(answers[i].call_id, id) << i;
        EXPECT_EQ(answers[i].ok, ok) << i;
        EXPECT_EQ(answers[i].body, body) << i;
    };
    expect(0, 1, true, R"({"connected":false})");
    expect(1, 2, false, "No config loaded. Press Escape to configure.");
    expect(2, 3, false, "Command refresh ended without an answer");
    // Call 5 comes before call 4 because the assignment gave it up before the moved responder was
    // resolved.
    expect(3, 5, false, "Command save_theme ended without an answer");
    expect(4, 4, true, "null");
}

// A refused name makes emit return false and queues nothing, so the four accepted rows leave four
// deliveries. Spaces, line breaks, quotes and non-ASCII letters are refused.
TEST(AppHandle, EmitsOnlyWellFormedEventNames) {
    struct Case {
        std::string_view name;
        bool accepted;
    };
    const Case cases[] = {
        {"state-update", true},
        {"connection-status", true},
        {"short-locate-update", true},
        {"plugin:event/x_1", true},
        {"", false},
        {"state update", false},
        {"state-update\n", false},
        {"\"); alert(1); (\"", false},
        {"ünicode", false},
    };
    auto outbox = std::make_shared<Outbox>();
    const AppHandle app(outbox);
    for (const Case& c : cases) {
        EXPECT_EQ(app.emit(c.name, "null"), c.accepted) << c.name;
    }
    EXPECT_EQ(outbox->take_ready().deliveries.size(), 4u);
}

}  // namespace
}  // namespace velmora::gui::shell
