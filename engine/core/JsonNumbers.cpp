// A JSON number kept as its text: its conversions to integers and floating point, exact and
// range-checked, and the shortest text of a number.
#include "engine/core/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "engine/core/JsonNumberText.h"

namespace Engine::Json::Detail {

namespace {

// A number text in a message is cut short: a hostile document may hold a megabyte of digits.
std::string Clip(std::string_view text) {
    constexpr size_t Limit = 40;
    if (text.size() <= Limit) {
        return std::string(text);
    }
    return std::string(text.substr(0, Limit)) + "...";
}

}  // namespace

// Measures only a prefix: "12abc" gives 2 and "01" gives 1, so a caller that needs the whole text
// to be a number must compare the result with the text's size. An empty text or a lone "-" gives
// 0.
size_t ScanNumber(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == '-') {
        ++i;
    }
    // A leading zero stands alone in JSON, so no further digits are taken after it.
    if (i < n && text[i] == '0') {
        ++i;
    } else if (i < n && text[i] >= '1' && text[i] <= '9') {
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
    } else {
        return 0;
    }
    if (i < n && text[i] == '.') {
        const size_t start = ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
        // A point without a digit after it makes the whole text fail; "1." gives 0, not the length
        // of "1".
        if (i == start) {
            return 0;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const size_t start = i;
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
        // An exponent needs a digit after its optional sign, so "1e" and "1e+" give 0.
        if (i == start) {
            return 0;
        }
    }
    return i;
}

namespace {

// The value is integer.fraction times ten to the exponent. Both views point into the text that was
// split, so the parts must not outlive it.
struct NumberParts {
    bool negative = false;
    std::string_view integer;   // digits before the point
    std::string_view fraction;  // digits after the point
    long long exponent = 0;     // saturated far beyond any double's range
};

// Splits a number text that ScanNumber accepted.
NumberParts SplitNumber(std::string_view text) {
    NumberParts parts;
    size_t i = 0;
    // Reads the first character without a bounds check, which relies on the text being a non-empty
    // number.
    if (text[i] == '-') {
        parts.negative = true;
        ++i;
    }
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    parts.integer = text.substr(start, i - start);
    if (i < text.size() && text[i] == '.') {
        start = ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        parts.fraction = text.substr(start, i - start);
    }
    if (i < text.size()) {  // 'e' or 'E'
        ++i;
        bool negativeExponent = false;
        if (text[i] == '+' || text[i] == '-') {
            negativeExponent = text[i] == '-';
            ++i;
        }
        constexpr long long Saturation = 1'000'000'000;
        for (; i < text.size(); ++i) {
            // Clamping at each step keeps the multiplication far from overflow, however many
            // digits the exponent has.
            parts.exponent = std::min(Saturation, parts.exponent * 10 + (text[i] - '0'));
        }
        if (negativeExponent) {
            parts.exponent = -parts.exponent;
        }
    }
    return parts;
}

// The plain integer text ("-1200") of a number text that has a fraction or an exponent, when
// its value is an integer of at most 20 digits; exact, without going through a double.
enum class IntegerForm { Integral, NotIntegral, TooLarge };
// Works on decimal digits alone. For "1.50e3" the digits are "150" and the scale is 3 - 2 = 1;
// moving the trailing zero into the scale gives "15" and 2, so `out` becomes "1500". `out` is set
// only when the result is Integral.
IntegerForm CanonicalInteger(std::string_view text, std::string& out) {
    const NumberParts parts = SplitNumber(text);
    std::string digits;
    digits.append(parts.integer);
    digits.append(parts.fraction);
    long long scale = parts.exponent - static_cast<long long>(parts.fraction.size());
    const size_t firstNonZero = digits.find_first_not_of('0');
    // Zero is settled before the exponent matters, so "0e999" is "0". The sign is dropped too:
    // "-0.0" also becomes "0".
    if (firstNonZero == std::string::npos) {
        out = "0";
        return IntegerForm::Integral;
    }
    digits.erase(0, firstNonZero);
    const size_t lastNonZero = digits.find_last_not_of('0');
    // Trailing zeros must move into the scale before its sign is tested. "3.0" starts as "30" with
    // scale -1 and ends as "3" with scale 0; without this step it would count as not integral.
    scale += static_cast<long long>(digits.size() - lastNonZero - 1);
    digits.resize(lastNonZero + 1);
    if (scale < 0) {
        return IntegerForm::NotIntegral;
    }
    // The largest uint64_t has 20 digits, so longer values fit no integer type here. The test also
    // bounds the zeros appended below: "1e1000000000" is refused before any are written. A
    // 20-digit value may still be out of range, which the callers' std::from_chars detects.
    if (static_cast<long long>(digits.size()) + scale > 20) {
        return IntegerForm::TooLarge;
    }
    out.clear();
    if (parts.negative) {
        out.push_back('-');
    }
    out.append(digits);
    out.append(static_cast<size_t>(scale), '0');
    return IntegerForm::Integral;
}

bool HasFractionOrExponent(std::string_view text) {
    return text.find_first_of(".eE") != std::string_view::npos;
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
    throw DecodeError("expected an integer, found " + Clip(text));
}

template <class F>
F ToFloating(std::string_view text) {
    F value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached as well, because std::from_chars stops quietly at the first
    // character it cannot use.
    if (error == std::errc() && end == text.data() + text.size()) {
        return value;
    }
    if (error == std::errc::result_out_of_range) {
        // Out of range either way; a magnitude below one means the number is too small, and
        // the nearest value is then zero.
        const NumberParts parts = SplitNumber(text);
        // Counts the decimal places from the point to the first non-zero digit, so that the value
        // is 0.ddd times ten to the magnitude. "123e-400" gives -400 + 3 = -397 and reads as zero;
        // "0.001e400" gives 400 - 2 = 398 and throws.
        long long magnitude = parts.exponent;
        const size_t firstNonZero = parts.integer.find_first_not_of('0');
        if (firstNonZero != std::string_view::npos) {
            magnitude += static_cast<long long>(parts.integer.size() - firstNonZero);
        } else {
            const size_t fractionNonZero = parts.fraction.find_first_not_of('0');
            magnitude -= static_cast<long long>(fractionNonZero == std::string_view::npos
                                                    ? parts.fraction.size()
                                                    : fractionNonZero);
        }
        if (magnitude <= 0) {
            // The sign survives underflow: "-1e-400" reads as negative zero.
            return parts.negative ? -F(0) : F(0);
        }
        throw DecodeError("the number " + Clip(text) + " is too large for a " +
                          (std::is_same_v<F, float> ? "float" : "double"));
    }
    throw DecodeError("expected a number, found " + Clip(text));
}

// The returned view points into the caller's buffer, so it is valid only while that buffer lives
// and is not written again.
template <class N>
std::string_view FormatWith(std::array<char, 32>& buffer, N number) {
    if constexpr (std::is_floating_point_v<N>) {
        // Checked first because std::to_chars would write words such as "inf" or "nan" without
        // reporting an error.
        if (!std::isfinite(number)) {
            throw std::invalid_argument(
                "JSON has no text for NaN or infinity; write such a value as null or a string");
        }
    }
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    (void)error;  // 32 characters hold every shortest form of these types
    return std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

}  // namespace

namespace {

template <class N>
[[noreturn]] void ThrowIntegerRange(std::string_view text, N min, N max) {
    throw DecodeError("expected an integer from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", found " + Clip(text));
}

// `text` as a plain integer ("-1200"): itself, or made from a fraction or an exponent.
template <class N>
std::string_view PlainInteger(std::string_view text, std::string& canonical, N min, N max) {
    // The result views either `text` or `canonical`, so both must outlive it.
    if (!HasFractionOrExponent(text)) {
        return text;
    }
    // Both throwing helpers are [[noreturn]], so these cases do not fall through.
    switch (CanonicalInteger(text, canonical)) {
        case IntegerForm::Integral:
            break;
        case IntegerForm::NotIntegral:
            ThrowNotInteger(text);
        case IntegerForm::TooLarge:
            ThrowIntegerRange(text, min, max);
    }
    return canonical;
}

}  // namespace

// Range is checked twice: std::from_chars catches what exceeds int64_t, then min and max apply the
// narrower type's limits. "1.28e2" for an 8-bit field becomes "128", parses, and is refused as
// above 127. Messages quote the original text, not the canonical one.
std::int64_t ToInt64(std::string_view text, std::int64_t min, std::int64_t max) {
    std::string canonical;
    const std::string_view plain = PlainInteger(text, canonical, min, max);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        ThrowIntegerRange(text, min, max);
    }
    if (error != std::errc() || end != plain.data() + plain.size()) {
        ThrowNotInteger(text);
    }
    if (value < min || value > max) {
        ThrowIntegerRange(text, min, max);
    }
    return value;
}

std::uint64_t ToUInt64(std::string_view text, std::uint64_t max) {
    std::string canonical;
    const std::string_view plain = PlainInteger(text, canonical, std::uint64_t{0}, max);
    // std::from_chars takes no minus sign for unsigned types, so negative zero is handled by hand.
    // "-0.0" has already become "0" by now.
    if (plain == "-0") {
        return 0;
    }
    // Gives "-5" a range message; parsing it would report that it is not an integer.
    if (!plain.empty() && plain[0] == '-') {
        ThrowIntegerRange(text, std::uint64_t{0}, max);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        ThrowIntegerRange(text, std::uint64_t{0}, max);
    }
    if (error != std::errc() || end != plain.data() + plain.size()) {
        ThrowNotInteger(text);
    }
    if (value > max) {
        ThrowIntegerRange(text, std::uint64_t{0}, max);
    }
    return value;
}

double ToDouble(std::string_view text) { return ToFloating<double>(text); }

// Parses straight to float, so the value is rounded once and float's own range applies: "1e39"
// throws here but is a valid double.
float ToFloat(std::string_view text) { return ToFloating<float>(text); }

std::string_view FormatNumber(std::array<char, 32>& buffer, std::int64_t number) {
    return FormatWith(buffer, number);
}

std::string_view FormatNumber(std::array<char, 32>& buffer, std::uint64_t number) {
    return FormatWith(buffer, number);
}

std::string_view FormatNumber(std::array<char, 32>& buffer, double number) {
    return FormatWith(buffer, number);
}

// Stays a float down to std::to_chars, so 0.1f is written as "0.1"; widened to double it would
// need many more digits.
std::string_view FormatNumber(std::array<char, 32>& buffer, float number) {
    return FormatWith(buffer, number);
}

}  // namespace Engine::Json::Detail
