// Test double for the page's side of the shell: an application handle whose events, call
// answers and close requests are recorded as they are handed over, without a window. It fails
// the test when anything is emitted while the emitting thread holds a GuiState lock. A thread of
// its own stands in for the main thread and the page: it takes what is ready for the page and
// acknowledges each page state at once, unless the test holds the acknowledgements and releases
// them one by one. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/invocation.hpp"
#include "shell/outbox.hpp"

namespace velmora::test {

struct RecordedEvent {
    std::string name;
    std::string payload;  // the JSON text as the page receives it

    friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

class EventRecorder {
  public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // The handle to give to commands, the pump and the refresh step.
    const gui::shell::AppHandle& app() const { return app_; }
    // For a shell::Responder whose answer is to be recorded.
    const std::shared_ptr<gui::shell::Outbox>& outbox() const { return outbox_; }

    // Every event emitted so far, in delivery order.
    std::vector<RecordedEvent> events() const;
    // Their names only, in order.
    std::vector<std::string> names() const;
    // The payloads of the events named `name`, in order.
    std::vector<std::string> payloads(std::string_view name) const;
    // Waits until `count` events have been emitted in all; false when `deadline` passes.
    bool wait_for_events(std::size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Forgets what was recorded so far.
    void clear();

    // The answers to page calls, in delivery order.
    std::vector<gui::shell::CallAnswer> answers() const;
    bool wait_for_answers(std::size_t count,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    // How many times closing the window was asked for.
    std::size_t close_requests() const;

    // The events the page was handed, in order: what was emitted less the page states that a
    // newer one replaced while they waited.
    std::vector<RecordedEvent> delivered() const;
    // Waits until the page has been handed `count` events in all.
    bool wait_for_delivered(std::size_t count,
                            std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    // From now on the page keeps each page state it is handed unacknowledged, as a page busy
    // drawing it would, until release_acknowledgement().
    void hold_acknowledgements();
    // Acknowledges the page state the page holds, if any; with `and_stop_holding` every later
    // one is acknowledged at once again. False when none was held.
    bool release_acknowledgement(bool and_stop_holding = false);
    // Waits until the page holds an unacknowledged page state.
    bool wait_for_held(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  private:
    void record(const gui::shell::Delivery& delivery);
    void drain();
    void take_ready();

    std::shared_ptr<gui::shell::Outbox> outbox_ = std::make_shared<gui::shell::Outbox>();
    gui::shell::AppHandle app_{outbox_};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<gui::shell::CallAnswer> answers_;
    std::size_t close_requests_ = 0;
    std::vector<RecordedEvent> delivered_;
    bool holding_ = false;
    std::optional<std::uint64_t> held_ticket_;
    bool ready_ = false;  // the outbox woke the stand-in main thread
    bool ending_ = false;
    std::thread main_thread_;  // last: it uses everything above
};

}  // namespace velmora::test
