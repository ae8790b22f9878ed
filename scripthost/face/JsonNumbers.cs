// Json.Numbers: the number rules of the engine's JSON, kept identical to the C++ side's.
//
// Reading: an integer field takes any number whose value is an exact integer in its range ("3",
// "-0", "3.0", "3e2"), worked out from the digits, never through a double. float and double take
// the nearest value; a number too large for the type is an error, one too small reads as zero.
// Writing: the shortest text that reads back as the same value, laid out as C++'s std::to_chars
// does it: plain digits or an exponent ("1e+05", "1e-07", at least two exponent digits), whichever
// is shorter, plain digits on a tie; plain digits of an integer are its exact value
// ("123456789012345683968").
using System;
using System.Globalization;
using System.Text;

namespace Engine
{
    public static partial class Json
    {
        internal static class Numbers
        {
            static readonly CultureInfo Invariant = CultureInfo.InvariantCulture;

            static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

            // Length of the JSON number at `start`, or 0 when none starts there.
            internal static int Scan(string text, int start)
            {
                int i = start;
                int n = text.Length;
                if (i < n && text[i] == '-') ++i;
                if (i < n && text[i] == '0')
                {
                    ++i;
                }
                else if (i < n && text[i] >= '1' && text[i] <= '9')
                {
                    while (i < n && IsDigit(text[i])) ++i;
                }
                else
                {
                    return 0;
                }
                if (i < n && text[i] == '.')
                {
                    int fractionStart = ++i;
                    while (i < n && IsDigit(text[i])) ++i;
                    if (i == fractionStart) return 0;
                }
                if (i < n && (text[i] == 'e' || text[i] == 'E'))
                {
                    ++i;
                    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
                    int exponentStart = i;
                    while (i < n && IsDigit(text[i])) ++i;
                    if (i == exponentStart) return 0;
                }
                return i - start;
            }

            // A number text in a message is cut short: a hostile document may hold a megabyte of
            // digits.
            internal static string Clip(string text)
            {
                const int Limit = 40;
                return text.Length <= Limit ? text : text.Substring(0, Limit) + "...";
            }

            internal static string QuotedForMessage(string text)
            {
                return "\"" + Clip(text) + "\"";
            }

            struct Parts
            {
                public bool Negative;
                public string Integer;   // digits before the point
                public string Fraction;  // digits after the point
                public long Exponent;    // saturated far beyond any double's range
            }

            static Parts Split(string text)
            {
                Parts parts = new Parts { Integer = "", Fraction = "" };
                int i = 0;
                if (text[i] == '-')
                {
                    parts.Negative = true;
                    ++i;
                }
                int start = i;
                while (i < text.Length && IsDigit(text[i])) ++i;
                parts.Integer = text.Substring(start, i - start);
                if (i < text.Length && text[i] == '.')
                {
                    start = ++i;
                    while (i < text.Length && IsDigit(text[i])) ++i;
                    parts.Fraction = text.Substring(start, i - start);
                }
                if (i < text.Length)
                {
                    ++i;  // 'e' or 'E'
                    bool negativeExponent = false;
                    if (text[i] == '+' || text[i] == '-')
                    {
                        negativeExponent = text[i] == '-';
                        ++i;
                    }
                    const long Saturation = 1000000000;
                    for (; i < text.Length; ++i)
                    {
                        parts.Exponent = Math.Min(Saturation, parts.Exponent * 10 + (text[i] - '0'));
                    }
                    if (negativeExponent) parts.Exponent = -parts.Exponent;
                }
                return parts;
            }

            enum IntegerForm { Integral, NotIntegral, TooLarge }

            // The plain integer text ("-1200") of a number with a fraction or an exponent, when
            // its value is an integer of at most 20 digits.
            static IntegerForm CanonicalInteger(string text, out string canonical)
            {
                canonical = null;
                Parts parts = Split(text);
                string digits = parts.Integer + parts.Fraction;
                long scale = parts.Exponent - parts.Fraction.Length;
                int firstNonZero = IndexOfNonZero(digits);
                if (firstNonZero < 0)
                {
                    canonical = "0";
                    return IntegerForm.Integral;
                }
                digits = digits.Substring(firstNonZero);
                int lastNonZero = digits.Length - 1;
                while (digits[lastNonZero] == '0') --lastNonZero;
                scale += digits.Length - lastNonZero - 1;
                digits = digits.Substring(0, lastNonZero + 1);
                if (scale < 0) return IntegerForm.NotIntegral;
                if (digits.Length + scale > 20) return IntegerForm.TooLarge;
                canonical = (parts.Negative ? "-" : "") + digits + new string('0', (int)scale);
                return IntegerForm.Integral;
            }

            static int IndexOfNonZero(string digits)
            {
                for (int i = 0; i < digits.Length; ++i)
                {
                    if (digits[i] != '0') return i;
                }
                return -1;
            }

            static DecodeError NotInteger(string text) { return new DecodeError("expected an integer, found " + Clip(text)); }

            static DecodeError OutOfRange(string text, string min, string max)
            {
                return new DecodeError("expected an integer from " + min + " to " + max + ", found " + Clip(text));
            }

            static string PlainInteger(string text, string min, string max)
            {
                if (text.IndexOfAny(new[] { '.', 'e', 'E' }) < 0) return text;
                string canonical;
                switch (CanonicalInteger(text, out canonical))
                {
                    case IntegerForm.NotIntegral: throw NotInteger(text);
                    case IntegerForm.TooLarge: throw OutOfRange(text, min, max);
                    default: return canonical;
                }
            }

            // The exact integer value of a number text, which must lie in [min, max].
            internal static long ToInt64(string text, long min, long max)
            {
                string minText = min.ToString(Invariant), maxText = max.ToString(Invariant);
                string plain = PlainInteger(text, minText, maxText);
                long value;
                if (!long.TryParse(plain, NumberStyles.AllowLeadingSign, Invariant, out value))
                {
                    throw OutOfRange(text, minText, maxText);  // the text is a checked integer, so it is too long
                }
                if (value < min || value > max) throw OutOfRange(text, minText, maxText);
                return value;
            }

            internal static ulong ToUInt64(string text, ulong max)
            {
                string maxText = max.ToString(Invariant);
                string plain = PlainInteger(text, "0", maxText);
                if (plain == "-0") return 0;
                if (plain.Length > 0 && plain[0] == '-') throw OutOfRange(text, "0", maxText);
                ulong value;
                if (!ulong.TryParse(plain, NumberStyles.None, Invariant, out value)) throw OutOfRange(text, "0", maxText);
                if (value > max) throw OutOfRange(text, "0", maxText);
                return value;
            }

            // The nearest double; a number beyond the range of double throws, one too small for
            // it reads as (signed) zero.
            internal static double ToDouble(string text)
            {
                double value = Nearest(text, ExactNumbers.Binary64);
                if (double.IsInfinity(value)) throw TooLarge(text, "double");
                return value;
            }

            internal static float ToFloat(string text)
            {
                double value = Nearest(text, ExactNumbers.Binary32);
                if (double.IsInfinity(value)) throw TooLarge(text, "float");
                return (float)value;  // exact: the value is already a float's
            }

            static double Nearest(string text, ExactNumbers.Format format)
            {
                if (Scan(text, 0) != text.Length || text.Length == 0) throw new DecodeError("expected a number, found " + Clip(text));
                Parts parts = Split(text);
                string digits = (parts.Integer + parts.Fraction).TrimStart('0');
                return ExactNumbers.Round(parts.Negative, digits, parts.Exponent - parts.Fraction.Length, format);
            }

            static DecodeError TooLarge(string text, string type)
            {
                return new DecodeError("the number " + Clip(text) + " is too large for a " + type);
            }

            internal static string Format(long number) { return number.ToString(Invariant); }
            internal static string Format(ulong number) { return number.ToString(Invariant); }

            internal static string Format(double number)
            {
                CheckFinite(double.IsNaN(number) || double.IsInfinity(number));
                return Layout(number, ExactNumbers.Binary64, 17);
            }

            internal static string Format(float number)
            {
                CheckFinite(float.IsNaN(number) || float.IsInfinity(number));
                return Layout(number, ExactNumbers.Binary32, 9);
            }

            static void CheckFinite(bool notFinite)
            {
                if (notFinite)
                {
                    throw new ArgumentException(
                        "JSON has no text for NaN or infinity; write such a value as null or a string");
                }
            }

            // The shortest digits of `number`, as plain digits or with an exponent, whichever is
            // shorter.
            static string Layout(double number, ExactNumbers.Format format, int maxDigits)
            {
                bool negative = BitConverter.DoubleToInt64Bits(number) < 0;
                if (number == 0.0) return negative ? "-0" : "0";
                double magnitude = Math.Abs(number);
                string digits;
                int e10;
                ExactNumbers.Shortest(magnitude, format, maxDigits, out digits, out e10);
                int n = digits.Length;
                int exponent = e10 + n - 1;  // of the first digit

                StringBuilder sci = new StringBuilder();
                sci.Append(digits[0]);
                if (n > 1) sci.Append('.').Append(digits, 1, n - 1);
                sci.Append('e').Append(exponent < 0 ? '-' : '+');
                int absExponent = Math.Abs(exponent);
                if (absExponent < 10) sci.Append('0');
                sci.Append(absExponent.ToString(Invariant));

                int plainLength = exponent >= n - 1 ? exponent + 1 : exponent >= 0 ? n + 1 : n + 1 - exponent;
                string sign = negative ? "-" : "";
                if (sci.Length < plainLength) return sign + sci;
                if (exponent >= n - 1)
                {
                    // Plain digits of an integer are its exact value, not the shortest digits
                    // padded with zeros.
                    string exact;
                    int exactExponent;
                    ExactNumbers.Exact(magnitude, out exact, out exactExponent);
                    return sign + exact + new string('0', exactExponent);
                }
                if (exponent >= 0) return sign + digits.Substring(0, exponent + 1) + "." + digits.Substring(exponent + 1);
                return sign + "0." + new string('0', -exponent - 1) + digits;
            }
        }
    }
}
