/*
 * Formats numbers as locale-grouped decimal text with ICU. Each call builds a fresh decimal
 * NumberFormat for the given locale, or for the process default when the identifier is empty. It
 * formats into a UnicodeString and converts that to UTF-8. Every failure path yields the string
 * "0": an absent number, a formatter that cannot be made, a formatting error or empty output.
 */
#include "kit/WQNumberFormatter.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace tovak {

namespace {

// Returns null when ICU sets a failure status, and both public functions turn that into "0".
std::unique_ptr<icu::NumberFormat> decimalFormatter(std::string_view localeIdentifier) {
    const icu::Locale locale =
        localeIdentifier.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeIdentifier).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string WQNumberFormatter::decimalString(std::optional<double> number, std::string_view localeIdentifier) {
    if (!number) return "0";
    auto formatter = decimalFormatter(localeIdentifier);
    if (!formatter) return "0";
    icu::UnicodeString text;
    formatter->format(*number, text);
    return text.isEmpty() ? "0" : utf8(text);
}

std::string WQNumberFormatter::integerString(std::string_view digits, std::string_view localeIdentifier) {
    auto formatter = decimalFormatter(localeIdentifier);
    if (!formatter) return "0";
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // Formats the digit string through ICU's decimal-number path rather than through a double, so
    // long integers keep every digit. Input ICU cannot read as a number sets a failure status and
    // yields "0".
    formatter->format(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), text, nullptr, status);
    return U_FAILURE(status) || text.isEmpty() ? "0" : utf8(text);
}

}  // namespace tovak
