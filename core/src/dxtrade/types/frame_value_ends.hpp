// Where the JSON values that open the parts of one push frame end, found in one string-aware pass
// over the frame. The frame parser lets a part that opens with "{" or "[" run to the end of its
// value, so that a "|" inside a JSON string does not cut the envelope; asking that of every part
// separately rescans the frame to its end for each part that never closes, which a frame of
// millions of "[|" turns into minutes. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::dxtrade::types {

class FrameValueEnds {
  public:
    // Scans `frame` once. The view must outlive the object.
    explicit FrameValueEnds(std::string_view frame);

    // One past the bracket that closes the JSON value opening at `start`, counting brackets outside
    // strings; npos when the frame ends first. `start` must hold "{" or "[" and be the frame's
    // start or follow a "|" directly: the only places where a part can open a value.
    std::size_t end_of(std::size_t start) const;

  private:
    std::string_view frame_;
    bool scanned_ = false;  // false for frames too long for the 32-bit tables: scanned per part
    std::vector<std::uint32_t> starts_;  // ascending
    std::vector<std::uint32_t> ends_;    // of starts_[i]; the type's maximum when never closed
};

// The same answer by a scan of its own from `start`: the reference the one-pass tables must match.
std::size_t scan_value_end(std::string_view frame, std::size_t start);

}  // namespace velmora::dxtrade::types
