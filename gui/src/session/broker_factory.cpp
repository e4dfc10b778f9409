#include "session/broker_factory.hpp"

#include <utility>

#include "dxtrade/connect.hpp"
#include "ibkr/connect.hpp"

namespace velmora::gui::session {

Result<BrokerSession> connect_configured_broker(const config::Config& config) {
    switch (config.broker.broker_type) {
        case config::BrokerType::DxTrade:
            return dxtrade::connect(config);
        case config::BrokerType::Ibkr:
            return ibkr::connect(config);
    }
    std::unreachable();  // a broker type the switch does not name cannot be read from a file
}

}  // namespace velmora::gui::session
