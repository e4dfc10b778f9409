/*
 * Supplies the fixed parts of a configuration: the spelling of each broker type, the starting
 * hotkeys and the file's place under HOME. Text is turned back into a broker type by comparing it
 * with the spellings of the forward conversion, so the two directions cannot drift apart. Nothing
 * here opens the file or keeps state between calls.
 */
#include "config/config.hpp"

#include <cstdlib>

#include "text/utf8.hpp"

namespace velmora::config {

std::string_view broker_type_text(BrokerType type) {
    switch (type) {
        case BrokerType::DxTrade:
            return "dxtrade";
        case BrokerType::Ibkr:
            return "ibkr";
    }
    return "dxtrade";
}

std::optional<BrokerType> broker_type_from_text(std::string_view text) {
    // A new enumerator must join this list as well as the switch above; left out here, its own
    // text would read back as nullopt.
    for (BrokerType type : {BrokerType::DxTrade, BrokerType::Ibkr}) {
        if (text == broker_type_text(type)) {
            return type;
        }
    }
    return std::nullopt;
}

std::vector<HotkeyBinding> default_hotkeys() {
    return {
        {.key = "Shift+!", .action = "limit_buy", .quantity = 1.0},
        {.key = "Shift+@", .action = "limit_buy", .quantity = 2.0},
        {.key = "Alt+1", .action = "limit_sell", .quantity = 1.0, .price_offset = 0.05},
        {.key = "Alt+2", .action = "limit_sell", .quantity = 2.0, .price_offset = 0.05},
        {.key = "Shift+C", .action = "close_half"},
        {.key = "Shift+X", .action = "close_position"},
    };
}

Result<std::filesystem::path> default_config_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !text::is_valid_utf8(home)) {
        return std::unexpected(Error::config("Cannot determine home directory"));
    }
    // operator/ adds one separator unless the left side is empty or already ends in one, and
    // neither normalises nor resolves anything.
    return std::filesystem::path(home) / ".config" / "velmora" / "config.toml";
}

}  // namespace velmora::config
