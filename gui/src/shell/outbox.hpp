// What other threads hand to the main thread for the page: events, answers to page calls and a
// request to close the window, in one FIFO so the page sees them in the order they were given.
// An event marked latest-only carries the page's current state rather than news: a newer one of
// the same name takes the place of one not yet handed to the page, wherever it waits, and the
// page is handed one at a time, the next only once it has acknowledged the one it holds. Events
// given after a waiting state wait with it, so the page sees them after a state at least as new
// as the one they followed. Answers never wait behind a state, and neither does news marked to go
// at once (a connection's status): the state waiting before it goes with it, in order.
// So however fast states are made, at most one waits and the last state is always delivered.
// push() from any thread; take_ready(), acknowledge(), set_wake() and
// set_observer() on the main thread (or the test that stands in for it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "shell/payload_changes.hpp"

namespace velmora::gui::shell {

// How an event takes its turn among the deliveries.
enum class EventTurn {
    in_order,     // after everything given before it
    latest_only,  // the page's current state; see above
    // News that must not wait for the page's frame (a connection's status): a state waiting
    // before it goes to the page with it, unpaced, so the page still sees the two in order.
    at_once,
};

struct EventDelivery {
    std::string name;
    std::string payload_json;
    EventTurn turn = EventTurn::in_order;
    // A payload given as its sections, in place of payload_json.
    std::optional<ComposedPayload> composed;

    bool latest_only() const { return turn == EventTurn::latest_only; }
    // The payload's text, whichever form it was given in.
    std::string payload_text() const { return composed ? composed->text() : payload_json; }
};

struct CallAnswer {
    std::uint64_t call_id = 0;
    bool ok = false;
    std::string body;  // the JSON value when ok, else the error text
};

struct CloseRequest {};

using Delivery = std::variant<EventDelivery, CallAnswer, CloseRequest>;

// What the main thread may hand to the page now.
struct ReadyDeliveries {
    std::deque<Delivery> deliveries;  // oldest first
    // Set when one of them is a latest-only event: give it to acknowledge() once the page is
    // done with that event.
    std::optional<std::uint64_t> ticket;
};

class Outbox {
  public:
    // Queues `delivery` after everything queued before it, or, for a latest-only event whose
    // name matches a latest-only event still queued, in that one's place. Wakes the main thread
    // when something becomes ready to take.
    void push(Delivery delivery);

    // Everything that may go to the page now, oldest first: the whole queue, except, while the
    // page still holds a latest-only event, the one waiting and the in-order events behind it.
    // Taking a latest-only event makes it the one the page holds.
    ReadyDeliveries take_ready();

    // Whether take_ready() would answer anything.
    bool has_ready() const;
    // Whether nothing at all is queued.
    bool empty() const;

    // The page is done with the latest-only event taken under `ticket`: the next may go. A
    // ticket that is not the held one's (an answer from a page since replaced) changes nothing.
    void acknowledge(std::uint64_t ticket);
    // The page that held a latest-only event is gone (reloaded or navigated): nothing is held.
    void forget_held();

    // Whether a latest-only event waits in the queue or is held by the page.
    bool latest_pending() const;

    // `wake` is called, under the queue's lock, whenever something becomes ready to take. An
    // empty function detaches: nothing is woken afterwards.
    void set_wake(std::function<void()> wake);

    // `observer` sees every delivery as it is pushed, on the pushing thread and under the queue's
    // lock, so it sees them in queue order, replaced ones included; for tests that watch what
    // native code sends without a window. An empty function detaches.
    void set_observer(std::function<void(const Delivery&)> observer);

  private:
    // Whether `delivery` may go to the page now, seen in queue order; `state_waits` carries
    // along the queue whether a state before it has to wait.
    bool goes_now_locked(const Delivery& delivery, bool& state_waits) const;
    bool has_ready_locked() const;
    void release_waiting_states_locked();
    bool latest_pending_locked() const;
    void wake_if_ready_locked(bool was_ready);

    mutable std::mutex mutex_;
    std::deque<Delivery> queue_;         // short: at most one latest-only event per name
    std::optional<std::uint64_t> held_;  // the ticket of the latest-only event the page holds
    std::uint64_t next_ticket_ = 1;
    std::function<void()> wake_;
    std::function<void(const Delivery&)> observer_;
};

}  // namespace velmora::gui::shell
