/*
 * Turns field values into length-prefixed messages and cuts a received byte stream back into
 * message bodies. MessageWriter reserves the header first, appends each field with its closing
 * NUL, and fills in the length in finish(), where the first encoding failure also comes out. On
 * the way in, FrameBuffer::append() collects bytes, and next() runs take_frame() over the unread
 * part and moves read_position_ past the body it hands out. Those bytes stay in place until a
 * later append() drops them.
 */
#include "ibkr/tws/wire.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

namespace velmora::ibkr::tws::wire {

std::string number_text(double value) {
    // Plain notation keeps exponents out of quantities; the shortest digits keep prices exact.
    std::array<char, 400> buffer{};
    // The longest plain form of a finite double stays well under 400 characters, so the error code
    // needs no check.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string frame(std::string_view body) {
    std::string bytes;
    bytes.reserve(kHeaderLength + body.size());
    // The length counts the body without the header: 258 bytes give the header 00 00 01 02.
    const auto length = static_cast<std::uint32_t>(body.size());
    bytes.push_back(static_cast<char>((length >> 24) & 0xFF));
    bytes.push_back(static_cast<char>((length >> 16) & 0xFF));
    bytes.push_back(static_cast<char>((length >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(length & 0xFF));
    bytes.append(body);
    return bytes;
}

bool is_wire_text(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

MessageWriter::MessageWriter() {
    bytes_.assign(kHeaderLength, '\0');
}

MessageWriter& MessageWriter::raw(std::string_view value) {
    bytes_.append(value);
    bytes_.push_back('\0');
    ++fields_;
    return *this;
}

MessageWriter& MessageWriter::text(std::string_view value, std::string_view field_name) {
    if (!failure_ && !is_wire_text(value)) {
        // The field is still appended after a failure, so a chain of calls runs on and
        // field_count() stays right.
        failure_ = fmt::format("{} holds characters other than printable ASCII", field_name);
    }
    return raw(value);
}

MessageWriter& MessageWriter::integer(std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return raw(std::string_view(buffer.data(), result.ptr));
}

MessageWriter& MessageWriter::number(double value, std::string_view field_name) {
    if (!std::isfinite(value)) {
        if (!failure_) {
            failure_ = fmt::format("{} is not a finite number", field_name);
        }
        return raw("");
    }
    return raw(number_text(value));
}

MessageWriter& MessageWriter::optional_number(std::optional<double> value,
                                              std::string_view field_name) {
    // An unset value still writes its NUL, so the fields after it keep their positions.
    return value ? number(*value, field_name) : empty();
}

Result<std::string> MessageWriter::finish() && {
    if (failure_) {
        return std::unexpected(Error::io(IoError{"cannot encode the request: " + *failure_}));
    }
    const std::size_t body = bytes_.size() - kHeaderLength;
    if (body > kMaxBodyLength) {
        return std::unexpected(Error::io(IoError{"cannot encode the request: too long"}));
    }
    bytes_[0] = static_cast<char>((body >> 24) & 0xFF);
    bytes_[1] = static_cast<char>((body >> 16) & 0xFF);
    bytes_[2] = static_cast<char>((body >> 8) & 0xFF);
    bytes_[3] = static_cast<char>(body & 0xFF);
    return std::move(bytes_);
}

void FrameBuffer::append(std::string_view bytes) {
    // Drop what was handed out once it is the larger part, so the buffer stays near one message.
    if (read_position_ > 0 && read_position_ * 2 >= bytes_.size()) {
        // With 600 of 1000 bytes handed out, the other 400 move to the front; with 300 handed out
        // nothing moves, which spares shifting a large remainder.
        bytes_.erase(0, read_position_);
        read_position_ = 0;
    }
    // One large message must not keep its memory for the rest of the session.
    if (bytes_.empty() && bytes_.capacity() > kRetainedCapacity) {
        // Swapped with a fresh string because erase() keeps the capacity.
        std::string().swap(bytes_);
    }
    bytes_.append(bytes);
}

Result<std::optional<std::string_view>> take_frame(std::string_view& bytes) {
    if (bytes.size() < kHeaderLength) {
        return std::nullopt;
    }
    const auto byte = [&](std::size_t i) {
        // Through unsigned char first: a signed char of 0x80 or more would widen with its sign and
        // set the higher bits of the length.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    const std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // Checked before the wait for the body, so an oversized header fails at once instead of
    // collecting bytes.
    if (length > kMaxBodyLength) {
        return std::unexpected(Error::io(
            IoError{fmt::format("TWS sent a message length of {} bytes, over the limit of {}",
                                length, kMaxBodyLength)}));
    }
    if (bytes.size() < kHeaderLength + length) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(kHeaderLength, length);
    bytes.remove_prefix(kHeaderLength + length);
    return body;
}

Result<std::optional<std::string_view>> FrameBuffer::next() {
    std::string_view rest = pending();
    auto body = take_frame(rest);
    // The outer test rules out an error, the inner one an incomplete body; both leave
    // read_position_ alone, so the same header is read again next time. A body of length 0 still
    // counts as complete.
    if (body && *body) {
        read_position_ = bytes_.size() - rest.size();
    }
    return body;
}

}  // namespace velmora::ibkr::tws::wire
