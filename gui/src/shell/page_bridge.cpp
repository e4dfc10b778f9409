/*
 * Holds the native side of the page's commands and events, along with the script that forms the
 * page's side. invoke() posts a call as JSON text; receive() parses it, makes a Responder for its
 * call id and offers it to the command handler. The answer goes into the outbox as a CallAnswer,
 * and answer_envelope() writes one in the form invoke() unpacks into a resolved or rejected
 * promise. Events travel the other way: event_call_body() gives the script that hands a payload to
 * the page's deliver function, which calls the listeners.
 */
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
// page that draws no frames (hidden) answers after a second. A paced event may come as its
// changes to the one before it (see payload_changes.hpp).
constexpr std::string_view kPageApi = R"js((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const { defineProperty, freeze: freezeObject, hasOwn, values: valuesOf } = Object;
  const isArray = Array.isArray;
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

  // Answers true (the page took the event) once the page has drawn the frame after it.
  function afterNextFrame() {
    return new Promise((resolve) => {
      const timer = startTimer(() => resolve(true), 1000);
      nextFrame(() => {
        stopTimer(timer);
        resolve(true);
      });
    });
  }

  // Of each paced event, the payload the page took last and the ticket it came under: the next
  // one may come as its changes to it.
  const held = new Map();

  function defineMember(target, name, value) {
    defineProperty(target, name, {
      value,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }

  // The held value at `path`, as it is: a run shares only the elements it takes from it.
  function containerAt(payload, path) {
    let value = payload;
    for (const step of path) {
      if (value === null || typeof value !== "object" || !hasOwn(value, step)) {
        throw new Error("a change names a part the page does not hold");
      }
      value = value[step];
    }
    return value;
  }

  // A value handed on to the next payload is shared by both: none may change under a listener
  // that kept the earlier one. Each object in it is frozen once and remembered: asking the engine
  // whether an array is frozen looks at every element, thousands of orders for every state. Arrays
  // are walked but left as they are: the engine stores a frozen array in a slower form, which
  // makes freezing the orders and every later pass over them several times slower, and no page
  // module changes an array of a state.
  const frozen = new WeakSet();

  function freeze(value) {
    if (value !== null && typeof value === "object" && !frozen.has(value)) {
      if (!isArray(value)) {
        freezeObject(value);
      }
      frozen.add(value);
      for (const part of valuesOf(value)) {
        freeze(part);
      }
    }
    return value;
  }

  // The containers a change builds hold only frozen values once it is applied (each part is
  // frozen as it is placed), so they are frozen as they are finished, never walked again.
  function freezeBuilt(containers) {
    for (const container of containers) {
      if (!isArray(container)) {
        freezeObject(container);
      }
      frozen.add(container);
    }
  }

  // Puts `value` at the end of `path` under `payload`, making the containers on the way: an
  // array where the next step is an index. The parts of a container come in their order.
  function place(payload, path, value, built) {
    if (path.length === 0) {
      throw new Error("a change lists a part without a place");
    }
    let container = payload;
    for (let i = 0; i < path.length - 1; i += 1) {
      container = childContainer(container, path[i], typeof path[i + 1] === "number", built);
    }
    putPart(container, path[path.length - 1], freeze(value));
  }

  // The container at `step`, made by the first part placed in it.
  function childContainer(container, step, arrayWanted, built) {
    if (isArray(container)) {
      if (step === container.length) {
        container.push(newContainer(arrayWanted, built));
      } else if (step !== container.length - 1) {
        throw new Error("a change lists an array out of order");
      }
    } else if (!hasOwn(container, step)) {
      defineMember(container, step, newContainer(arrayWanted, built));
    }
    return container[step];
  }

  function newContainer(arrayWanted, built) {
    const container = arrayWanted ? [] : {};
    built.push(container);
    return container;
  }

  function putPart(container, step, value) {
    if (!isArray(container)) {
      defineMember(container, step, value);
    } else if (step === container.length) {
      container.push(value);
    } else {
      throw new Error("a change lists an array out of order");
    }
  }

  // Puts `count` held elements of `held`, from index `from` on, at the end of the array at
  // `path` under `payload`, making it and the containers on the way.
  function placeRun(payload, path, held, from, count, built) {
    if (!isArray(held) || !isIndex(from) || !isIndex(count) || from + count > held.length) {
      throw new Error("a change names a part the page does not hold");
    }
    if (path.length === 0) {
      throw new Error("a change lists a part without a place");
    }
    let container = payload;
    for (let i = 0; i < path.length; i += 1) {
      const arrayWanted = i + 1 === path.length || typeof path[i + 1] === "number";
      container = childContainer(container, path[i], arrayWanted, built);
    }
    if (!isArray(container)) {
      throw new Error("a change lists an array out of order");
    }
    // The elements of a held array that was frozen are: only their places are copied.
    const heldFrozen = frozen.has(held);
    for (let i = from; i < from + count; i += 1) {
      container.push(heldFrozen ? held[i] : freeze(held[i]));
    }
  }

  function isIndex(value) {
    return typeof value === "number" && value >= 0 && value % 1 === 0;
  }

  // The payload a change (`[base, layout, values]`) makes of the one held: each part the
  // change does not carry is the very value held at its place.
  function applyChange(base, [baseTicket, layout, values]) {
    if (base === undefined || base.ticket !== String(baseTicket)) {
      throw new Error("a change to a payload the page does not hold");
    }
    const payload = {};
    const built = [payload];
    for (const [source, ...path] of layout) {
      if (source >= 0) {
        place(payload, path, values[source], built);
      } else if (source === -1) {
        place(payload, path, containerAt(base.payload, path), built);
      } else if (source === -2) {
        const from = path.pop();
        place(payload, path, containerAt(base.payload, [...path.slice(0, -1), from]), built);
      } else {
        const count = path.pop();
        const from = path.pop();
        placeRun(payload, path, containerAt(base.payload, path), from, count, built);
      }
    }
    freezeBuilt(built);
    return payload;
  }

  function deliver(event, payloadText, paced, ticket, isChange) {
    const text = parse(payloadText);
    const payload = isChange ? applyChange(held.get(event), text) : text;
    if (paced) {
      held.set(event, { ticket, payload });
    }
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

// Turns any text into a JSON string literal, so an error message can stand inside an envelope
// whatever characters it contains. The writer appends to its argument, hence the empty string to
// start from.
std::string string_literal(std::string_view text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

}  // namespace

// Completes the page API by filling in the message channel's name. The script has to run ahead of
// the page's own scripts, because it captures the browser functions it needs as it starts. It
// should run once per window: its two window properties are defined as non-configurable, so a
// second run there throws a TypeError.
std::string page_api_script() {
    std::string script(kPageApi);
    static constexpr std::string_view kPlaceholder = "@CHANNEL@";
    // The name lands right after "window.webkit.messageHandlers.", so kMessageChannel must be a
    // plain JavaScript identifier. Only the first placeholder is replaced. If the script lost it,
    // find() would give npos and replace() would throw std::out_of_range.
    script.replace(script.find(kPlaceholder), kPlaceholder.size(), kMessageChannel);
    return script;
}

// Gives the function body to run in the page for one event. It refers to name, payload and, for
// states, ticket as variables the caller must supply, so no payload is pasted into script text and
// none needs escaping here. The payload is JSON text, which the page parses itself. Each body
// first looks for the deliver function and returns null in a document that lacks it, which differs
// from the true that a paced event ends with.
std::string_view event_call_body(EventCall call) {
    switch (call) {
        case EventCall::news:
            // News is unpaced: the page calls its listeners, keeps no copy as a base for changes
            // and returns undefined at once. The ticket and change parameters are left out, and
            // the missing change flag counts as false.
            return "return window.__velmora_deliver__ ? "
                   "window.__velmora_deliver__(name, payload, false) : null;";
        case EventCall::state:
            // The page keeps this whole payload with its ticket as the base for a later change,
            // then returns a promise that becomes true after the next frame or the timeout. The
            // ticket should arrive as a string, because the page compares it strictly with
            // String(baseTicket).
            return "return window.__velmora_deliver__ ? "
                   "window.__velmora_deliver__(name, payload, true, ticket, false) : null;";
        case EventCall::state_change:
            // Here the payload is [base ticket, layout, values]. If the page holds {"a":1,"b":2}
            // under ticket "7", then [7,[[0,"a"],[-1,"b"]],[5]] gives {"a":5,"b":2}: source 0
            // takes values[0], and -1 reuses the part held at the same path. A held part the
            // layout does not list is dropped. If the base ticket differs, deliver throws before
            // it stores the payload or calls a listener, so the earlier payload stays held.
            return "return window.__velmora_deliver__ ? "
                   "window.__velmora_deliver__(name, payload, true, ticket, true) : null;";
    }
    // Serves a value that none of the cases names; the empty body has nothing to run.
    return {};
}

// Writes the reply that invoke() parses: it returns value when ok is true and throws error
// otherwise. The doubled braces are fmt's escape for single ones.
std::string answer_envelope(const CallAnswer& answer) {
    if (answer.ok) {
        // The body is inserted as it stands, so it must be one complete JSON value: 7 gives
        // {"ok":true,"value":7}, while an empty body would leave text the page cannot parse.
        return fmt::format(R"({{"ok":true,"value":{}}})", answer.body);
    }
    return fmt::format(R"({{"ok":false,"error":{}}})", string_literal(answer.body));
}

// Takes one message from the page and sees that its call id gets an answer, either here or through
// the Responder given to the handler. The answer is queued, not returned, so a command may finish
// long after this method has ended.
void PageBridge::receive(std::string_view message, std::uint64_t call_id) {
    auto parsed = json::parse(message);
    // call, name and args point into parsed, which must therefore outlive them. Text that fails to
    // parse, JSON that is not an object and a missing cmd all end as a null name.
    const json::Object* call = parsed ? parsed->as_object() : nullptr;
    const json::Value* name = call != nullptr ? call->find("cmd") : nullptr;
    if (name == nullptr || !name->is_string()) {
        // No Responder exists yet at this point, so the rejection is pushed directly under the
        // call's id.
        outbox_->push(CallAnswer{call_id, false, "Malformed command call"});
        return;
    }
    const json::Value* args = call->find("args");
    // The invocation owns copies of the name and arguments, so a handler can move them into work
    // that outlives the parsed message. The Responder keeps its own copy of the name for the text
    // it sends if it is dropped unanswered.
    Invocation invocation{*name->as_string(), args != nullptr ? *args : json::Value{},
                          Responder(outbox_, call_id, *name->as_string()), AppHandle(outbox_)};
    // A handler that returns true takes over the duty to answer. If it leaves the responder in the
    // invocation unanswered, the destructor rejects the call when this method returns.
    if (!handler_ || !handler_(invocation)) {
        // Runs for an unset handler as well as for an unknown name. The message reads
        // invocation.command after the handler has run, which is why a handler returning false
        // must leave the invocation untouched.
        std::move(invocation.responder)
            .reject(fmt::format("Command {} not found", invocation.command));
    }
}

}  // namespace velmora::gui::shell
