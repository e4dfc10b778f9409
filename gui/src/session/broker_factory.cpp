#include "session/broker_factory.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "dxtrade/connect.hpp"

namespace velmora::gui::session {
namespace {

constexpr std::string_view kIbkrNotBuilt =
    "the Interactive Brokers connection is not available in this build";

}  // namespace

Result<BrokerSession> connect_configured_broker(const config::Config& config) {
    switch (config.broker.broker_type) {
        case config::BrokerType::DxTrade:
            return dxtrade::connect(config);
        case config::BrokerType::Ibkr:
            return std::unexpected(Error::config(std::string(kIbkrNotBuilt)));
    }
    std::unreachable();  // a broker type the switch does not name cannot be read from a file
}

}  // namespace velmora::gui::session
