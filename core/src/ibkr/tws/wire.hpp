// The TWS API byte layer: length-prefixed messages of NUL-terminated text fields, the number
// texts both directions use, and the "unset" conventions. Pure code, no I/O: the client and the
// tests build and take apart messages with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::ibkr::tws::wire {

// The one server version this client speaks: every message layout here is the one of 176.
inline constexpr int kServerVersion = 176;
// Larger bodies are a framing error (the gateway's own readers refuse them too).
inline constexpr std::size_t kMaxBodyLength = 0xFFFFFF;
inline constexpr std::size_t kHeaderLength = 4;
// The unset double as a number, for the few outgoing fields that carry it that way.
inline constexpr std::string_view kUnsetDoubleText = "1.7976931348623157E308";

// A double as the gateway reads it: shortest round-trip digits in plain notation, "." as the
// decimal point whatever the locale ("0", "185.5", "0.0001"). Also the text of decimals
// (quantities), which must not use an exponent. Only for finite values.
std::string number_text(double value);

// The 4-byte big-endian length header followed by `body`.
std::string frame(std::string_view body);

// Builds one outgoing message field by field. Texts must be printable ASCII (the gateway refuses
// anything else, and a NUL would end the field early): the first text that is not, or a number
// that is not finite, makes finish() fail naming the field.
class MessageWriter {
  public:
    MessageWriter();

    MessageWriter& text(std::string_view value, std::string_view field_name = "text");
    MessageWriter& integer(std::int64_t value);
    MessageWriter& boolean(bool value) { return integer(value ? 1 : 0); }
    // A double or decimal written as number_text.
    MessageWriter& number(double value, std::string_view field_name = "number");
    // An unset-aware field: empty when unset.
    MessageWriter& optional_number(std::optional<double> value,
                                   std::string_view field_name = "number");
    MessageWriter& empty() { return raw(""); }
    // A fixed field value, written as it is.
    MessageWriter& raw(std::string_view value);

    std::size_t field_count() const { return fields_; }
    // The framed message, or the first encoding failure.
    Result<std::string> finish() &&;

  private:
    std::string bytes_;
    std::size_t fields_ = 0;
    std::optional<std::string> failure_;
};

// Takes the next complete body off the front of `bytes`: nullopt (and `bytes` untouched) while
// it is incomplete, an error for a length header over kMaxBodyLength.
Result<std::optional<std::string_view>> take_frame(std::string_view& bytes);

// Collects incoming bytes and cuts them into message bodies by their length headers; TCP read
// boundaries mean nothing. One owner (the reader thread).
class FrameBuffer {
  public:
    void append(std::string_view bytes);
    // The next complete body, nullopt while it is incomplete, or an error for a length header
    // over kMaxBodyLength (the stream cannot be trusted after that). The view stays valid until
    // the next call of append() or next().
    Result<std::optional<std::string_view>> next();
    // Bytes received but not yet handed out as a body.
    std::string_view pending() const { return std::string_view(bytes_).substr(read_position_); }
    // The memory the buffer holds: back near kRetainedCapacity once a large message is through.
    std::size_t retained_bytes() const { return bytes_.capacity(); }

    static constexpr std::size_t kRetainedCapacity = 1 << 20;

  private:
    std::string bytes_;
    std::size_t read_position_ = 0;
};

// Walks the fields of one body in order without copying them.
class FieldCursor {
  public:
    explicit FieldCursor(std::string_view body) : rest_(body) {}

    bool at_end() const { return rest_.empty(); }
    // The next field; nullopt when there is none. A last field without its NUL still counts.
    std::optional<std::string_view> next() {
        if (rest_.empty()) {
            return std::nullopt;
        }
        const std::size_t end = rest_.find('\0');
        std::string_view field = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        ++taken_;
        return field;
    }
    // Fields handed out so far (the message id is field 1).
    std::size_t taken() const { return taken_; }

  private:
    std::string_view rest_;
    std::size_t taken_ = 0;
};

// Whether `value` may travel in a text field: printable ASCII only.
bool is_wire_text(std::string_view value);

}  // namespace velmora::ibkr::tws::wire
