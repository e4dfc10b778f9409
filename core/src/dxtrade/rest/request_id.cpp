#include "dxtrade/rest/request_id.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace velmora::dxtrade::rest {
namespace {

// getrandom(2) without flags waits until the kernel's pool is seeded and then never runs dry;
// a signal may still cut a call short.
Result<void> fill_random(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(out + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(Error::io(IoError::from_errno(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

Result<int> number_from_random_uuid() {
    auto uuid = random_uuid();
    if (!uuid) {
        return std::unexpected(std::move(uuid.error()));
    }
    return request_number(*uuid);
}

Result<std::string> request_id_with(RequestNumbers& numbers, std::string_view suffix) {
    auto number = numbers.next();
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    return fmt::format("gwt-uid-{}-{}", *number, suffix);
}

}  // namespace

Result<Uuid> random_uuid() {
    Uuid uuid{};
    if (auto filled = fill_random(uuid.data(), uuid.size()); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::string uuid_text(const Uuid& uuid) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHex[uuid[i] >> 4];
        text += kHex[uuid[i] & 0x0F];
    }
    return text;
}

int request_number(const Uuid& uuid) {
    // Horner's rule with the remainder taken at every step gives the remainder of the whole
    // 128-bit number without a 128-bit type.
    unsigned remainder = 0;
    for (const std::uint8_t byte : uuid) {
        remainder = (remainder * 256 + byte) % 9000;
    }
    return static_cast<int>(remainder) + 1000;
}

RequestNumbers::RequestNumbers() : RequestNumbers(number_from_random_uuid) {}

RequestNumbers::RequestNumbers(Draw draw) : draw_(std::move(draw)) {}

Result<int> RequestNumbers::next() {
    const std::lock_guard lock(mutex_);
    if (used_.all()) {
        used_.reset();
    }
    // Near the end of a round most draws repeat; even the last free number takes only some
    // thousands of draws, each a few microseconds.
    while (true) {
        auto number = draw_();
        if (!number) {
            return number;
        }
        const auto slot = static_cast<std::size_t>(*number - 1000);
        if (!used_.test(slot)) {
            used_.set(slot);
            return number;
        }
    }
}

Result<std::string> order_request_id(RequestNumbers& numbers, std::string_view tracking_id) {
    return request_id_with(numbers, tracking_id);
}

Result<std::string> close_request_id(RequestNumbers& numbers) {
    auto second = random_uuid();
    if (!second) {
        return std::unexpected(std::move(second.error()));
    }
    return request_id_with(numbers, uuid_text(*second));
}

}  // namespace velmora::dxtrade::rest
