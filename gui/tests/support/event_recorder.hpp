// Test double for the page's side of the shell: an application handle whose events, call
// answers and close requests are recorded as they are handed over, without a window. It fails
// the test when anything is emitted while the emitting thread holds a GuiState lock. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

  private:
    void record(const gui::shell::Delivery& delivery);

    std::shared_ptr<gui::shell::Outbox> outbox_ = std::make_shared<gui::shell::Outbox>();
    gui::shell::AppHandle app_{outbox_};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<gui::shell::CallAnswer> answers_;
    std::size_t close_requests_ = 0;
};

}  // namespace velmora::test
