/*
 * Holds the two scripts as string constants and hands them out as views. Each is a function that
 * runs at once, keeps its state private and publishes one or more fixed properties on window, so
 * it belongs in a fresh document exactly once. The clock replaces only the timer functions and
 * Date; requestAnimationFrame and performance.now stay real, and the probe relies on both for its
 * event counts and arrival stamps.
 */
#include "support/page_test_scripts.hpp"

namespace velmora::gui::testing {
namespace {

// A fixed start, so every run shows the same times of day.
constexpr std::string_view kVirtualClock = R"js((() => {
  "use strict";
  const RealDate = Date;
  let now = RealDate.UTC(2024, 0, 15, 14, 30, 0);
  let nextId = 1;
  let sequence = 0;
  const timers = new Map();

  function schedule(callback, delay, args, repeating) {
    const id = nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { due: now + wait, every: repeating ? Math.max(1, wait) : null, callback, args,
                     sequence: sequence++ });
    return id;
  }

  function cancel(id) {
    timers.delete(id);
  }

  function nextDue(limit) {
    let found = null;
    for (const [id, timer] of timers) {
      if (timer.due > limit) continue;
      if (found === null || timer.due < found.timer.due ||
          (timer.due === found.timer.due && timer.sequence < found.timer.sequence)) {
        found = { id, timer };
      }
    }
    return found;
  }

  // Fires each timer at its own instant, letting the promise jobs it starts run before the next.
  async function advance(ms) {
    const target = now + Math.max(0, Number(ms) || 0);
    for (let next = nextDue(target); next !== null; next = nextDue(target)) {
      now = next.timer.due;
      if (next.timer.every === null) {
        timers.delete(next.id);
      } else {
        next.timer.due += next.timer.every;
        next.timer.sequence = sequence++;
      }
      if (typeof next.timer.callback === "function") {
        try {
          next.timer.callback(...next.timer.args);
        } catch (error) {
          console.error(error);
        }
      }
      await null;
    }
    now = target;
  }

  class VirtualDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now); else super(...args);
    }
    static now() { return now; }
  }

  window.setTimeout = (callback, delay, ...args) => schedule(callback, delay, args, false);
  window.setInterval = (callback, delay, ...args) => schedule(callback, delay, args, true);
  window.clearTimeout = cancel;
  window.clearInterval = cancel;
  window.Date = VirtualDate;
  Object.defineProperty(window, "__testClock", {
    value: Object.freeze({ advance, now: () => now, pending: () => timers.size }),
  });
})();
)js";

// The probe needs window.velmora in place when it runs, or the state-update stamp is never
// registered. The first watch(name) registers the listener and returns 0, so it must come before
// the event to be counted; later calls return the count so far. Key and mouse releases are caught
// in the capture phase on window, ahead of handlers on the elements. An error thrown by a timer
// callback shows up as an "error:" line, not as "uncaught:", because the clock catches it and logs
// it. The view object reads ids and classes from the page's markup, so renaming those there means
// changing them here.
constexpr std::string_view kPageProbe = R"js((() => {
  "use strict";
  const lines = [];
  const describe = (value) => {
    if (typeof value === "string") return value;
    if (value instanceof Error) return String(value);
    try { return JSON.stringify(value); } catch (error) { return String(value); }
  };
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      lines.push(level + ": " + args.map(describe).join(" "));
      original(...args);
    };
  }
  window.addEventListener("error", (event) => lines.push("uncaught: " + event.message));
  window.addEventListener("unhandledrejection",
                          (event) => lines.push("unhandled rejection: " + describe(event.reason)));
  Object.defineProperty(window, "__testConsole", { value: lines });

  const probe = { keysReleased: 0, buttonsReleased: 0, events: {}, lastStateUpdateArrived: 0 };
  window.addEventListener("keyup", () => { probe.keysReleased += 1; }, true);
  window.addEventListener("mouseup", () => { probe.buttonsReleased += 1; }, true);
  // Registered before the page's own listener, so it stamps the arrival of each update. Only the
  // last is kept: a benchmark hands the page states for minutes.
  if (window.velmora) {
    window.velmora.listen("state-update",
                          () => { probe.lastStateUpdateArrived = performance.now(); });
  }
  // Counts the deliveries of one event name; the test's listener runs after the page's, and
  // counts in the next frame, once the page has drawn what the event brought.
  probe.watch = (name) => {
    if (!(name in probe.events)) {
      probe.events[name] = 0;
      window.velmora.listen(name, () => requestAnimationFrame(() => { probe.events[name] += 1; }));
    }
    return probe.events[name];
  };
  Object.defineProperty(window, "__testProbe", { value: probe });

  // What the page shows, read from its elements alone, so tests never depend on how the page
  // keeps its state.
  const element = (id) => document.getElementById(id);
  const hidden = (id) => element(id).classList.contains("hidden");
  const view = Object.freeze({
    // The splash is up, filled with its keys, and not on its way out. Until start-up fills it,
    // the markup's splash is an empty box.
    splashShown: () => !hidden("hotkey-splash") &&
                       !element("hotkey-splash").classList.contains("fade-out") &&
                       element("splash-app-keys").children.length > 0,
    dialogShown: () => !hidden("config-modal"),
    sessionShown: () => element("status-dot").className === "connected",
    locatePaneShown: () => !hidden("locate-pane"),
    side: () => element("ob-sell").classList.contains("active") ? "SELL" : "BUY",
  });
  Object.defineProperty(window, "__testView", { value: view });
})();
)js";

}  // namespace

// Time moves only inside advance(). With a 400 ms interval, advance(1000) fires it at 400 and 800,
// leaves the clock at 1000 and the next firing at 1200. Timers due at the same instant fire in the
// order they were queued, and a repeating one queues again behind the others each time. It is
// rescheduled before its callback runs, so the callback can cancel it. Intervals are at least 1
// ms, since one of 0 would never let advance() finish. A timeout of 0 also waits for an advance,
// and advance(0) is enough.
std::string_view virtual_clock_script() {
    return kVirtualClock;
}

// The view points at a constant with static storage, so it stays valid for the whole run.
std::string_view page_probe_script() {
    return kPageProbe;
}

}  // namespace velmora::gui::testing
