/*
 * Parses ISO 8601 texts into time points with ICU. Each text is tried first as a full date-time
 * with a zone, then as a date alone.
 */
#include "kit/WQDateFormatter.h"

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cmath>

namespace tovak {

namespace {

std::optional<WQDateFormatter::Date> parse(std::string_view text, const char* pattern) {
    // Texts longer than 256 bytes are refused before any ICU work is done.
    if (text.size() > 256) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The fixed en_US_POSIX locale keeps digits and field parsing the same whatever the user's
    // locale is.
    icu::SimpleDateFormat formatter(icu::UnicodeString(pattern, -1, US_INV), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    // With strict parsing, out-of-range fields such as month 13 fail instead of rolling over into
    // the next field.
    formatter.setLenient(false);
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate milliseconds = formatter.parse(input, position);
    // The whole input must be used up, so a date followed by extra text fails rather than parsing
    // its prefix.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || !std::isfinite(milliseconds))
        return std::nullopt;
    // ICU returns milliseconds as a double; duration_cast truncates them to the Date's own tick.
    return WQDateFormatter::Date(std::chrono::duration_cast<WQDateFormatter::Date::duration>(
        std::chrono::duration<double, std::milli>(milliseconds)));
}

constexpr const char* kFullPattern = "yyyy-MM-dd'T'HH:mm:ssZZZZ";
constexpr const char* kDateOnlyPattern = "yyyy-MM-dd";

}  // namespace

std::optional<WQDateFormatter::Date> WQDateFormatter::dateISO8601(std::string_view text) {
    // The date-only pattern is tried only when the full pattern fails.
    if (auto date = dateISO8601Full(text)) return date;
    return dateISO8601NoTime(text);
}

std::optional<WQDateFormatter::Date> WQDateFormatter::dateISO8601Full(std::string_view text) {
    return parse(text, kFullPattern);
}

std::optional<WQDateFormatter::Date> WQDateFormatter::dateISO8601NoTime(std::string_view text) {
    return parse(text, kDateOnlyPattern);
}

}  // namespace tovak
