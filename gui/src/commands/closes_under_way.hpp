// The closes of positions under way, one per position of an account, for close_symbol_position. A
// close sells (or buys back) the whole position or a part of it, so a second close sent while the
// first can still fill would open the opposite position. Once a close of a position is sent,
// another close of it is refused until every closing order that close can have placed (one of
// the symbol marked "CLOSING", or on the side that reduces the position, first seen after the
// close began) has reached a final status, and the state has shown the close: the position's
// quantity changed or such an order appeared. An order that rested before the close (a
// take-profit) is not the close's and holds nothing. A part fill changes the quantity but leaves
// the order working, so it frees nothing. A close whose outcome is unknown (no answer in time,
// the connection lost after the request went out) may have been placed: it holds as a sent one
// does, until the state shows it or a refresh begun after the failure shows neither its order nor
// a change of the position. Only a refusal the platform answered before anything was placed frees
// the position at once. A close belongs to its account: while the state shows another account it
// tells nothing of the close, which holds until its account's state shows it settled. The page
// keeps the same rule for its own buttons and keys. Any thread: one lock of its own, never held
// across a broker call or another lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/position_lookup.hpp"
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

// What the session state shows of one position: the current account, the quantity held (0 for
// no position) and each order of its symbol, by its key.
struct SymbolSight {
    std::optional<std::string> account;
    double held = 0.0;
    std::map<std::string, OrderSight, std::less<>> orders;

    friend bool operator==(const SymbolSight&, const SymbolSight&) = default;
};

// The sight of the position `name` in `state`, and the orders whose instrument upper-cases to its
// symbol. Pure.
SymbolSight sight_of(const AppState& state, const PositionName& name);

// The close of one position of one account.
struct CloseKey {
    std::string account;
    PositionName position;

    friend auto operator<=>(const CloseKey&, const CloseKey&) = default;
};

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
// another close of its position, given what the state shows `now`. Pure.
bool close_holds(const SymbolSight& started, std::string_view side, CloseOutcome outcome,
                 const SymbolSight& now);

class ClosesUnderWay {
  public:
    // Records a close `key` on `side` starting at `now` and answers true, unless an earlier close
    // of it still holds at `now`: then answers false and records nothing.
    bool begin(const CloseKey& key, std::string side, SymbolSight now);

    // The broker took the close `key`.
    void sent(const CloseKey& key);

    // The close `key` failed: forgotten when it surely placed nothing, otherwise kept with its
    // outcome unknown until the state or a refresh tells.
    void failed(const CloseKey& key, bool surely_unplaced);

    // Marks the start of a refresh; the mark goes to refreshed() when it has run.
    std::uint64_t refresh_begins();

    // The closes whose outcome is unknown, for refreshed().
    std::vector<CloseKey> unknown_closes();

    // A refresh begun at `began` has run and the state shows `sights` (by close): a close that
    // failed with its outcome unknown before `began`, and of which its account's state shows
    // neither a closing order nor a change of the position, placed nothing and is forgotten.
    void refreshed(std::uint64_t began, const std::map<CloseKey, SymbolSight>& sights);

  private:
    struct Close;

    // What `now` shows of the close's symbol, with the orders seen before that it leaves out.
    static SymbolSight since_begun(Close& close, const SymbolSight& now);

    struct Close {
        SymbolSight started;
        // Every order of the symbol seen since the close began: a list the broker sends may
        // leave out an order that still works. What a state of another account shows is not
        // taken.
        std::map<std::string, OrderSight, std::less<>> seen;
        std::string side;
        CloseOutcome outcome = CloseOutcome::sending;
        std::uint64_t refreshes_at_failure = 0;  // refreshes begun when the outcome was lost
    };

    std::mutex mutex_;
    std::map<CloseKey, Close> closes_;
    std::uint64_t refreshes_begun_ = 0;
};

}  // namespace velmora::gui::commands
