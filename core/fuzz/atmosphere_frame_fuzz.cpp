// libFuzzer entry: any bytes as one push frame, through the whole decoding road. The parser must
// never crash, hang or touch memory it does not own, whatever the platform (or a peer posing as
// it) sends.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "dxtrade/types/atmosphere_frame.hpp"
#include "dxtrade/types/broker_events.hpp"

namespace {

std::int64_t fixed_now() {
    return 1704164645000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    namespace types = velmora::dxtrade::types;
    for (types::DxTradeMessage& message :
         types::parse_atmosphere_frame(frame, fixed_now).messages) {
        types::into_broker_events(std::move(message));
    }
    return 0;
}
