// The window of order history a refresh asks the broker for: from the last midnight in New York
// to now. The zone rules are ICU's own built-in copy of the IANA database, so neither the host's
// zone setting nor its zone files play a part. Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace velmora::gui::session {

inline constexpr std::string_view kHistoryZone = "America/New_York";

// Both ends in milliseconds since the Unix epoch.
struct HistoryWindow {
    std::int64_t from = 0;
    std::int64_t to = 0;

    friend bool operator==(const HistoryWindow&, const HistoryWindow&) = default;
};

// `to` is `now` cut to the millisecond; `from` is 00:00 of `now`'s calendar date in `zone` (the
// earlier instant when that midnight happens twice), or `to` minus 18 hours when the zone
// skips that midnight or its rules cannot be had.
HistoryWindow history_window(std::chrono::system_clock::time_point now,
                             std::string_view zone = kHistoryZone);

}  // namespace velmora::gui::session
