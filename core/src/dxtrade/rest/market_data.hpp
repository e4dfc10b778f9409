// The market-data subscriptions of a DXtrade session: quotes, order-book depth and time and
// sales. They only ask the platform to stream; the data arrives on the push channel. Best effort:
// every failure is only printed with debug output on. Called by DxTradeHandle from any worker
// thread.
#pragma once

#include <span>
#include <string>

#include "dxtrade/handle.hpp"

namespace velmora::dxtrade::rest {

// Subscribes the instruments, then (whatever that gave) their quotes.
void subscribe_quotes(const DxTradeHandle& session, std::span<const std::string> symbols);

// Each symbol asks for two books: by order and composite regional.
void subscribe_depth(const DxTradeHandle& session, std::span<const std::string> symbols_to_add,
                     std::span<const std::string> symbols_to_remove);

void subscribe_timeandsale(const DxTradeHandle& session,
                           std::span<const std::string> symbols_to_add,
                           std::span<const std::string> symbols_to_remove);

}  // namespace velmora::dxtrade::rest
