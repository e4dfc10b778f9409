/*
 * Cuts a frame into parts from left to right and sorts each by its content, since the length
 * prefixes are skipped rather than used to find the boundaries. One table of JSON value ends,
 * built per frame, tells the splitter which bars lie inside a value. Each part then becomes the
 * tracking id, a decoded message, a debug line or nothing, and the results gather in a single
 * frame record.
 */
#include "dxtrade/types/atmosphere_frame.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "diagnostics.hpp"
#include "dxtrade/types/debug.hpp"
#include "dxtrade/types/envelope.hpp"
#include "dxtrade/types/frame_value_ends.hpp"
#include "dxtrade/types/message_decoding.hpp"
#include "json/writer.hpp"
#include "text/utf8.hpp"

namespace velmora::dxtrade::types {
namespace {

constexpr std::string_view kGotMessageLine = "[ws] Got message type={} accountId={}";
constexpr std::string_view kFailedEnvelopeLine = "[ws] Failed to parse envelope: {} | raw: {}";
constexpr std::string_view kNonJsonPartLine = "[ws] Non-JSON frame part ({} chars): {}";
constexpr std::size_t kFailedEnvelopeChars = 300;
constexpr std::size_t kNonJsonPartChars = 200;
constexpr std::size_t kTrackingIdLength = 36;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_tracking_id_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

bool all_of(std::string_view text, bool (*test)(char)) {
    return std::all_of(text.begin(), text.end(), test);
}

struct Part {
    std::string_view text;
    std::size_t next;  // where the next part starts; npos after the last
};

// The part that starts at `start`. It runs to the next "|", except that a part opening a JSON value
// runs at least to that value's end, and digits directly after the value start the next part: they
// are the next message's length prefix.
Part next_part(std::string_view frame, const FrameValueEnds& value_ends, std::size_t start) {
    // The search for a bar starts here and moves past a JSON value once its end is known; a value
    // without an end is cut at the first bar.
    std::size_t scan_from = start;
    if (start < frame.size() && (frame[start] == '{' || frame[start] == '[')) {
        const std::size_t end = value_ends.end_of(start);
        if (end != std::string_view::npos) {
            const std::size_t bar = std::min(frame.find('|', end), frame.size());
            const std::string_view trailing = frame.substr(end, bar - end);
            // In `44|{"a":1}52|{}` the value starts at 3 and ends at 10, and "52" precedes the bar
            // at 12. The part is the value alone and the next starts at 10.
            if (!trailing.empty() && all_of(trailing, is_digit)) {
                return {frame.substr(start, end - start), end};
            }
            scan_from = end;
        }
    }
    const std::size_t bar = frame.find('|', scan_from);
    if (bar == std::string_view::npos) {
        return {frame.substr(start), std::string_view::npos};
    }
    // After a closing bar the next start equals the frame's size, which substr accepts: it yields
    // one empty part and ends the loop.
    return {frame.substr(start, bar - start), bar + 1};
}

void report_unreadable(std::string_view part, const json::JsonError& error) {
    // Reading the first character relies on handle_part having dropped empty parts.
    if (part.front() == '{') {
        debug_line(kFailedEnvelopeLine, error.message,
                   text::char_prefix(part, kFailedEnvelopeChars));
    } else if (debug_enabled()) {
        debug_line(kNonJsonPartLine, text::char_count(part),
                   text::char_prefix(part, kNonJsonPartChars));
    }
}

void handle_part(std::string_view part, const EpochClock& now, AtmosphereFrame& frame) {
    // Tested before the tracking id, so 36 digits in a row count as a length prefix.
    if (part.empty() || all_of(part, is_digit)) {
        return;  // separators and length prefixes
    }
    // Only the first match is taken; a later one goes on to the envelope reader.
    if (!frame.tracking_id && part.size() == kTrackingIdLength &&
        all_of(part, is_tracking_id_char)) {
        frame.tracking_id = std::string(part);
        return;
    }
    auto envelope = read_envelope(part);
    if (!envelope) {
        report_unreadable(part, envelope.error());
        return;
    }
    if (debug_enabled()) {
        debug_line(kGotMessageLine, envelope->type, json::to_text(envelope->account_id));
    }
    frame.messages.push_back(into_message(std::move(*envelope), now));
}

}  // namespace

AtmosphereFrame parse_atmosphere_frame(std::string_view frame, const EpochClock& now) {
    AtmosphereFrame result;
    const FrameValueEnds value_ends(frame);
    std::size_t start = 0;
    while (start != std::string_view::npos) {
        const Part part = next_part(frame, value_ends, start);
        handle_part(part.text, now, result);
        start = part.next;
    }
    return result;
}

}  // namespace velmora::dxtrade::types
