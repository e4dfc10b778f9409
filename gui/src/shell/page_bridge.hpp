// The platform-free half of the page API: the script injected into the page, the texts that
// carry answers and events to it, and the routing of a posted message to the command handler.
// The backend calls it on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/invocation.hpp"
#include "shell/outbox.hpp"

namespace velmora::gui::shell {

// The name of the script-message channel the page API posts to.
inline constexpr std::string_view kMessageChannel = "velmora";

// The script run at document start on the app's origin: defines window.velmora with
// invoke(command, args) -> Promise and listen(event, handler) -> Promise.
std::string page_api_script();

// How an event is handed to the page: news, or the page's state (paced: the call answers true
// once the page has drawn its next frame), whole or as its changes to the one the page holds.
enum class EventCall { news, state, state_change };

// The body of the function that hands one event to the page's listeners, called with the
// arguments `name`, `payload` (the JSON text, which the page API parses, so no payload can ever
// be anything but data) and, for a state, `ticket` (the decimal ticket it is sent under).
// Nothing is escaped or copied into script text.
std::string_view event_call_body(EventCall call);

// The text an answer travels in; the page API resolves or rejects from it.
std::string answer_envelope(const CallAnswer& answer);

class PageBridge {
  public:
    explicit PageBridge(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}

    void set_handler(CommandHandler handler) { handler_ = std::move(handler); }

    // One message the page posted, whose answer the backend keeps under `call_id`. A message
    // that is not a command call, or names no command, is rejected here.
    void receive(std::string_view message, std::uint64_t call_id);

  private:
    std::shared_ptr<Outbox> outbox_;
    CommandHandler handler_;
};

}  // namespace velmora::gui::shell
