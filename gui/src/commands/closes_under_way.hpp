// The closes of positions under way, one per symbol, for close_symbol_position. A close sells (or
// buys back) the whole position or a part of it, so a second close sent before the first took
// effect would open the opposite position. Once a close of a symbol is sent, another close of it
// is refused until the session state shows that the close took effect: the position's quantity
// changed, an order of the symbol that was not final when the close went out is final now, or
// another account is current. The page keeps the same rule for its own buttons and keys. Any
// thread: one lock of its own, never held across a broker call or another lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace velmora::gui::commands {

// What the session state shows of one symbol: the current account, the quantity held (0 for no
// position) and whether each order of the symbol, by its key, is in a final status.
struct SymbolSight {
    std::optional<std::string> account;
    double held = 0.0;
    std::map<std::string, bool, std::less<>> orders_final;

    friend bool operator==(const SymbolSight&, const SymbolSight&) = default;
};

// The sight of `symbol` (already upper-cased) in `state`: its first position by symbol or
// position code, and the orders whose instrument upper-cases to it. Pure.
SymbolSight sight_of(const AppState& state, std::string_view symbol);

// Whether a close that started at `started` has shown in `now`. Pure.
bool close_took_effect(const SymbolSight& started, const SymbolSight& now);

class ClosesUnderWay {
  public:
    // Records a close of `symbol` starting at `now` and answers true, unless an earlier close of
    // it has not yet taken effect by `now`: then answers false and records nothing.
    bool begin(const std::string& symbol, SymbolSight now);

    // Forgets the close of `symbol`: its order never went out.
    void abandon(const std::string& symbol);

  private:
    std::mutex mutex_;
    std::map<std::string, SymbolSight, std::less<>> started_;
};

}  // namespace velmora::gui::commands
