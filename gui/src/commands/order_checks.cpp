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

}  // namespace

std::expected<void, std::string> check_order(const OrderRequest& order) {
    if (!finite_above_zero(order.quantity) || order.quantity > kMaxOrderQuantity) {
        return std::unexpected(
            fmt::format("Order refused: quantity {} must be above 0 and at most 10,000,000",
                        json::double_text(order.quantity)));
    }
    if (auto price = check_price("price", order.price); !price) {
        return price;
    }
    return check_price("stop price", order.stop_price);
}

}  // namespace velmora::gui::commands
