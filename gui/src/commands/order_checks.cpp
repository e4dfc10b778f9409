#include "commands/order_checks.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "json/number_text.hpp"

namespace velmora::gui::commands {
namespace {

// "Above zero" also keeps out NaN, which compares false with everything.
bool finite_above_zero(double value) {
    return std::isfinite(value) && value > 0.0;
}

std::expected<void, std::string> check_price(std::string_view what,
                                             const std::optional<double>& price) {
    if (price && !finite_above_zero(*price)) {
        return std::unexpected(
            fmt::format("Order refused: {} {} must be above 0", what, json::double_text(*price)));
    }
    return {};
}

// The prices an order type cannot go without: a limit order without its limit price would
// leave as an order at no price (the broker's body simply lacks the field), and a stop order
// without its stop price as one that never triggers as meant.
struct NeededPrices {
    std::string_view order_type;
    bool limit;
    bool stop;
};
constexpr NeededPrices kNeededPrices[] = {
    {"LIMIT", true, false},
    {"STOP_LIMIT", true, true},
    {"STOP_MARKET", false, true},
};

std::expected<void, std::string> check_prices_present(const OrderRequest& order) {
    for (const NeededPrices& needed : kNeededPrices) {
        if (order.order_type != needed.order_type) {
            continue;
        }
        if (needed.limit && !order.price) {
            return std::unexpected(
                fmt::format("Order refused: a {} order needs a limit price", order.order_type));
        }
        if (needed.stop && !order.stop_price) {
            return std::unexpected(
                fmt::format("Order refused: a {} order needs a stop price", order.order_type));
        }
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_order(const OrderRequest& order) {
    if (!finite_above_zero(order.quantity) || order.quantity > kMaxOrderQuantity) {
        return std::unexpected(
            fmt::format("Order refused: quantity {} must be above 0 and at most 10,000,000",
                        json::double_text(order.quantity)));
    }
    if (auto present = check_prices_present(order); !present) {
        return present;
    }
    if (auto price = check_price("price", order.price); !price) {
        return price;
    }
    return check_price("stop price", order.stop_price);
}

}  // namespace velmora::gui::commands
