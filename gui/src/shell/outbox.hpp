// What other threads hand to the main thread for the page: events, answers to page calls and a
// request to close the window, in one FIFO so the page sees them in the order they were given.
// push() from any thread; take_all(), set_wake() and set_observer() on the main thread (or the
// test that stands in for it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>

namespace velmora::gui::shell {

struct EventDelivery {
    std::string name;
    std::string payload_json;
};

struct CallAnswer {
    std::uint64_t call_id = 0;
    bool ok = false;
    std::string body;  // the JSON value when ok, else the error text
};

struct CloseRequest {};

using Delivery = std::variant<EventDelivery, CallAnswer, CloseRequest>;

class Outbox {
  public:
    // Queues `delivery` after everything queued before it and wakes the main thread.
    void push(Delivery delivery);

    // Everything queued so far, oldest first; the queue is left empty.
    std::deque<Delivery> take_all();

    bool empty() const;

    // `wake` is called, under the queue's lock, whenever the queue stops being empty. An empty
    // function detaches: nothing is woken afterwards.
    void set_wake(std::function<void()> wake);

    // `observer` sees every delivery as it is pushed, on the pushing thread and under the queue's
    // lock, so it sees them in queue order; for tests that watch what reaches the page without a
    // window. An empty function detaches.
    void set_observer(std::function<void(const Delivery&)> observer);

  private:
    mutable std::mutex mutex_;
    std::deque<Delivery> queue_;
    std::function<void()> wake_;
    std::function<void(const Delivery&)> observer_;
};

}  // namespace velmora::gui::shell
