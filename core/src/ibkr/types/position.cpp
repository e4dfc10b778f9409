/*
 * Filters TWS position rows down to the open ones of one account and fills a Position from the
 * row's contract, size and average cost.
 */
#include "ibkr/types/position.hpp"

#include <fmt/format.h>

#include <cmath>

namespace velmora::ibkr::types {

std::optional<Position> position_from_ibkr(const tws::PositionRow& row, std::string_view account) {
    if (row.account != account || !row.position || *row.position == 0.0) {
        return std::nullopt;
    }
    const std::string con_id = fmt::format("{}", row.contract.con_id);
    Position position;
    position.uid = row.account + "-" + con_id;
    position.account_id = row.account;
    position.position_key = PositionKey{con_id, row.contract.symbol};
    const double size = *row.position;
    position.quantity = size;
    // The cost ignores direction while quantity keeps its sign: -10 shares at 50.0 give a cost of
    // 500.0 and a quantity of -10.
    position.cost = std::fabs(size) * row.avg_cost;
    position.cost_basis = row.avg_cost;
    position.symbol = row.contract.symbol;
    return position;
}

}  // namespace velmora::ibkr::types
