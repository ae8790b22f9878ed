// Json.Numbers: the number rules of the engine's JSON, which are the C++ engine's own (the calls
// below go to it), so that both sides read the same text as the same number and write the same
// number as the same text.
//
// Reading: an integer field takes any number whose value is an exact integer in its range ("3",
// "-0", "3.0", "3e2"), worked out from the digits, never through a double. float and double take
// the nearest value; a number too large for the type is an error, one too small reads as zero.
// Writing: the shortest text that reads back as the same value, as C++'s std::to_chars lays it
// out ("1e+05", "0.001", "123456789012345683968").
using System;
using System.Globalization;
using Downloader;

namespace Engine
{
    public static partial class Json
    {
        internal static class Numbers
        {
            // The exact integer value of a number text, which must lie in [min, max].
            internal static long ToInt64(string text, long min, long max)
            {
                string reason;
                long value = Native.JsonToInt64(text, min, max, out reason);
                if (reason != null) throw new DecodeError(reason);
                return value;
            }

            internal static ulong ToUInt64(string text, ulong max)
            {
                string reason;
                ulong value = Native.JsonToUInt64(text, max, out reason);
                if (reason != null) throw new DecodeError(reason);
                return value;
            }

            // The nearest double; a number beyond the range of double throws, one too small for
            // it reads as (signed) zero.
            internal static double ToDouble(string text)
            {
                string reason;
                double value = Native.JsonToDouble(text, out reason);
                if (reason != null) throw new DecodeError(reason);
                return value;
            }

            internal static float ToFloat(string text)
            {
                string reason;
                float value = Native.JsonToFloat(text, out reason);
                if (reason != null) throw new DecodeError(reason);
                return value;
            }

            // DecodeError unless the text is a JSON number.
            internal static void Check(string text)
            {
                string reason = Native.JsonCheckNumber(text ?? "");
                if (reason != null) throw new DecodeError(reason);
            }

            internal static string Format(long number) { return number.ToString(CultureInfo.InvariantCulture); }
            internal static string Format(ulong number) { return number.ToString(CultureInfo.InvariantCulture); }

            // NaN and infinities have no JSON text: ArgumentException.
            internal static string Format(double number)
            {
                string refusal;
                string text = Native.JsonDoubleText(number, out refusal);
                if (text == null) throw new ArgumentException(refusal ?? "the engine could not write the number " + number);
                return text;
            }

            internal static string Format(float number)
            {
                string refusal;
                string text = Native.JsonFloatText(number, out refusal);
                if (text == null) throw new ArgumentException(refusal ?? "the engine could not write the number " + number);
                return text;
            }
        }
    }
}
