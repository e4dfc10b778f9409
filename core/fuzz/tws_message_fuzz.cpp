// libFuzzer entry: any bytes as the incoming TWS byte stream, cut by the length headers and each
// body decoded, and the same bytes once more as a single body. The framing and the decoder must
// never crash, hang, allocate for a length they were not sent, or read memory they do not own,
// whatever the gateway (or a peer posing as it) sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    namespace tws = velmora::ibkr::tws;
    tws::wire::FrameBuffer frames;
    // Two appends: a body split across reads must come out the same.
    frames.append(bytes.substr(0, size / 2));
    frames.append(bytes.substr(size / 2));
    while (true) {
        auto body = frames.next();
        if (!body || !*body) {
            break;
        }
        (void)tws::decode_message(**body);
    }
    (void)tws::decode_message(bytes);
    return 0;
}
