#include "shell/page_bridge.hpp"

#include <fmt/format.h>

#include "json/parse.hpp"
#include "json/writer.hpp"

namespace velmora::gui::shell {
namespace {

// The API captures the message channel, the JSON functions and the frame and timer functions
// before any page script runs, so a page that replaces them later changes nothing here.
// Listener failures are reported on the console and do not keep the event from the other
// listeners. A paced event (the page's state) is answered once the page has drawn the frame
// after it, so the native side hands over the next one no faster than the page shows them; a
// page that draws no frames (hidden) answers after a second.
constexpr std::string_view kPageApi = R"js((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const nextFrame = window.requestAnimationFrame.bind(window);
  const startTimer = window.setTimeout.bind(window);
  const stopTimer = window.clearTimeout.bind(window);
  const listeners = new Map();

  function invoke(command, args) {
    let message;
    try {
      message = stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) {
        return answer.value;
      }
      throw answer.error;
    });
  }

  function listen(event, handler) {
    if (typeof handler !== "function") {
      return Promise.reject("listen needs a handler function");
    }
    const name = String(event);
    if (!listeners.has(name)) {
      listeners.set(name, []);
    }
    listeners.get(name).push(handler);
    return Promise.resolve();
  }

  function afterNextFrame() {
    return new Promise((resolve) => {
      const timer = startTimer(resolve, 1000);
      nextFrame(() => {
        stopTimer(timer);
        resolve();
      });
    });
  }

  function deliver(event, payloadText, paced) {
    const payload = parse(payloadText);
    for (const handler of listeners.get(event) || []) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
    return paced ? afterNextFrame() : undefined;
  }

  Object.defineProperty(window, "__velmora_deliver__", { value: deliver });
  Object.defineProperty(window, "velmora", {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
})();
)js";

std::string string_literal(std::string_view text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

}  // namespace

std::string page_api_script() {
    std::string script(kPageApi);
    static constexpr std::string_view kPlaceholder = "@CHANNEL@";
    script.replace(script.find(kPlaceholder), kPlaceholder.size(), kMessageChannel);
    return script;
}

std::string_view event_call_body(bool paced) {
    return paced ? "return window.__velmora_deliver__ ? "
                   "window.__velmora_deliver__(name, payload, true) : null;"
                 : "return window.__velmora_deliver__ ? "
                   "window.__velmora_deliver__(name, payload, false) : null;";
}

std::string answer_envelope(const CallAnswer& answer) {
    if (answer.ok) {
        return fmt::format(R"({{"ok":true,"value":{}}})", answer.body);
    }
    return fmt::format(R"({{"ok":false,"error":{}}})", string_literal(answer.body));
}

void PageBridge::receive(std::string_view message, std::uint64_t call_id) {
    auto parsed = json::parse(message);
    const json::Object* call = parsed ? parsed->as_object() : nullptr;
    const json::Value* name = call != nullptr ? call->find("cmd") : nullptr;
    if (name == nullptr || !name->is_string()) {
        outbox_->push(CallAnswer{call_id, false, "Malformed command call"});
        return;
    }
    const json::Value* args = call->find("args");
    Invocation invocation{*name->as_string(), args != nullptr ? *args : json::Value{},
                          Responder(outbox_, call_id, *name->as_string()), AppHandle(outbox_)};
    if (!handler_ || !handler_(invocation)) {
        std::move(invocation.responder)
            .reject(fmt::format("Command {} not found", invocation.command));
    }
}

}  // namespace velmora::gui::shell
