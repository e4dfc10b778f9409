#include "session/history_window.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace velmora::gui::session {
namespace {

constexpr std::chrono::milliseconds kSkippedMidnightFallback = std::chrono::hours(18);

// The zone's rules, or none when ICU does not know the zone.
std::unique_ptr<icu::TimeZone> zone_rules(std::string_view zone) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(zone.data(), static_cast<std::int32_t>(zone.size())));
    std::unique_ptr<icu::TimeZone> rules(icu::TimeZone::createTimeZone(id));
    if (!rules || *rules == icu::TimeZone::getUnknown()) {
        return nullptr;
    }
    return rules;
}

// The first instant of the local date that `now_ms` falls on, or none when the zone skips that
// midnight.
std::optional<std::int64_t> local_midnight(std::int64_t now_ms,
                                           std::unique_ptr<icu::TimeZone> rules) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(rules.release(), status);  // adopts the rules
    calendar.setTime(static_cast<UDate>(now_ms), status);
    const std::int32_t year = calendar.get(UCAL_EXTENDED_YEAR, status);
    const std::int32_t month = calendar.get(UCAL_MONTH, status);
    const std::int32_t day = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    calendar.clear();
    // Strict: a wall time the zone skips is an error rather than a time moved forward; a wall
    // time it repeats is the earlier of its two instants.
    calendar.setLenient(false);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month);
    calendar.set(UCAL_DATE, day);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate midnight = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(midnight);
}

}  // namespace

HistoryWindow history_window(std::chrono::system_clock::time_point now, std::string_view zone) {
    // Whole milliseconds towards the past, also before 1970.
    const std::int64_t to =
        std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::optional<std::int64_t> from;
    if (auto rules = zone_rules(zone)) {
        from = local_midnight(to, std::move(rules));
    }
    return {from.value_or(to - kSkippedMidnightFallback.count()), to};
}

}  // namespace velmora::gui::session
