// The closes of positions under way, one per symbol, for close_symbol_position. A close sells (or
// buys back) the whole position or a part of it, so a second close sent while the first can
// still fill would open the opposite position. Once a close of a symbol is sent, another close of
// it is refused until every closing order of the symbol (one marked "CLOSING", or one on the
// side that reduces the position) has reached a final status, and the state has shown the close:
// the position's quantity changed or a closing order of the symbol appeared or ended. A part
// fill changes the quantity but leaves the order working, so it frees nothing. A close whose
// outcome is unknown (no answer in time, the connection lost after the request went out) may
// have been placed: it holds as a sent one does, until the state shows it or a refresh begun
// after the failure shows neither its order nor a change of the position. Only a refusal the
// platform answered before anything was placed frees the symbol at once. Another account
// current frees it too: the position it closed is not the one shown. The page keeps the same
// rule for its own buttons and keys. Any thread: one lock of its own, never held across a broker
// call or another lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "state/app_state.hpp"

namespace velmora::gui::commands {

// What the session state shows of one order of a symbol.
struct OrderSight {
    std::optional<std::string> side;
    bool marked_closing = false;  // its first leg's position effect is "CLOSING"
    bool final = false;

    friend bool operator==(const OrderSight&, const OrderSight&) = default;
};

// What the session state shows of one symbol: the current account, the quantity held (0 for no
// position) and each order of the symbol, by its key.
struct SymbolSight {
    std::optional<std::string> account;
    double held = 0.0;
    std::map<std::string, OrderSight, std::less<>> orders;

    friend bool operator==(const SymbolSight&, const SymbolSight&) = default;
};

// The sight of `symbol` (already upper-cased) in `state`: its first position by symbol or
// position code, and the orders whose instrument upper-cases to it. Pure.
SymbolSight sight_of(const AppState& state, std::string_view symbol);

// How a close's call ended, as far as the guard cares.
enum class CloseOutcome : std::uint8_t {
    sending,  // the call is under way
    sent,     // the broker took the order
    unknown,  // the call failed after the request may have gone out
};

// Whether a failed close certainly placed nothing: the platform answered with a refusal status
// (4xx). A time-out, a lost connection or a server failure may have placed it. Pure.
bool placed_nothing(const Error& error);

// Whether a close of `side` begun at `started` and now at `outcome` still stands in the way of
// another close of its symbol, given what the state shows `now`. Pure.
bool close_holds(const SymbolSight& started, std::string_view side, CloseOutcome outcome,
                 const SymbolSight& now);

class ClosesUnderWay {
  public:
    // Records a close of `symbol` on `side` starting at `now` and answers true, unless an earlier
    // close of it still holds at `now`: then answers false and records nothing.
    bool begin(const std::string& symbol, std::string side, SymbolSight now);

    // The broker took the close of `symbol`.
    void sent(const std::string& symbol);

    // The close of `symbol` failed: forgotten when it surely placed nothing, otherwise kept with
    // its outcome unknown until the state or a refresh tells.
    void failed(const std::string& symbol, bool surely_unplaced);

    // Marks the start of a refresh; the mark goes to refreshed() when it has run.
    std::uint64_t refresh_begins();

    // The symbols of closes whose outcome is unknown, for refreshed().
    std::vector<std::string> unknown_symbols();

    // A refresh begun at `began` has run and the state shows `sights` (by symbol): a close that
    // failed with its outcome unknown before `began`, and of which the state shows neither a
    // closing order nor a change of the position, placed nothing and is forgotten.
    void refreshed(std::uint64_t began, const std::map<std::string, SymbolSight>& sights);

  private:
    struct Close;

    // What `now` shows of the close's symbol, with the orders seen before that it leaves out.
    static SymbolSight since_begun(Close& close, const SymbolSight& now);

    struct Close {
        SymbolSight started;
        // Every order of the symbol seen since the close began: a list the broker sends may
        // leave out an order that still works.
        std::map<std::string, OrderSight, std::less<>> seen;
        std::string side;
        CloseOutcome outcome = CloseOutcome::sending;
        std::uint64_t refreshes_at_failure = 0;  // refreshes begun when the outcome was lost
    };

    std::mutex mutex_;
    std::map<std::string, Close, std::less<>> closes_;
    std::uint64_t refreshes_begun_ = 0;
};

}  // namespace velmora::gui::commands
