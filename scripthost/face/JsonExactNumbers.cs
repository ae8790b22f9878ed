// Json.ExactNumbers: decimal text to binary floating point and back, exactly, with a small big
// integer. The runtime's own double.Parse and ToString("E") are not correctly rounded in every
// case, but the C++ side's std::from_chars and std::to_chars are, and both sides must read the
// same text as the same number and write the same number as the same text.
//
// Reading rounds the exact decimal value to the nearest double or float (ties to even); writing
// finds the fewest significant digits that read back as the same value, the nearest such digits
// when several qualify.
using System;
using System.Collections.Generic;
using System.Text;

namespace Engine
{
    public static partial class Json
    {
        internal static class ExactNumbers
        {
            // Binary formats: significand bits, least and greatest exponent of a normal number.
            internal struct Format
            {
                public int Bits;
                public int MinExponent;
                public int MaxExponent;
                public int MaxDecimalOrder;  // beyond 10^this every value overflows
                public int MinDecimalOrder;  // below 10^this every value rounds to zero
            }

            internal static readonly Format Binary64 = new Format { Bits = 53, MinExponent = -1022, MaxExponent = 1023, MaxDecimalOrder = 310, MinDecimalOrder = -325 };
            internal static readonly Format Binary32 = new Format { Bits = 24, MinExponent = -126, MaxExponent = 127, MaxDecimalOrder = 40, MinDecimalOrder = -46 };

            // Digits beyond these cannot change the rounding, except through whether they are
            // all zero, which one extra non-zero digit stands for.
            const int MaxDigits = 800;

            static readonly double[] PowersOfTen =
            {
                1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
            };

            // The nearest value of `format` to digits * 10^exponent (digits without leading
            // zeros, or empty for zero), as a double; infinity when it is beyond the format.
            internal static double Round(bool negative, string digits, long exponent, Format format)
            {
                double magnitude = RoundMagnitude(digits, exponent, format);
                return negative ? -magnitude : magnitude;
            }

            static double RoundMagnitude(string digits, long exponent, Format format)
            {
                int end = digits.Length;
                while (end > 0 && digits[end - 1] == '0') --end;
                if (end == 0) return 0.0;
                exponent += digits.Length - end;
                digits = digits.Substring(0, end);
                long order = digits.Length + exponent;  // the value lies in [10^(order-1), 10^order)
                if (order > format.MaxDecimalOrder) return double.PositiveInfinity;
                if (order < format.MinDecimalOrder) return 0.0;
                // Exact in double arithmetic: both operands are exact, so the one operation rounds
                // correctly.
                if (format.Bits == 53 && digits.Length <= 15 && exponent >= -22 && exponent <= 22)
                {
                    double d = long.Parse(digits, System.Globalization.CultureInfo.InvariantCulture);
                    return exponent >= 0 ? d * PowersOfTen[exponent] : d / PowersOfTen[-exponent];
                }
                if (digits.Length > MaxDigits)
                {
                    exponent += digits.Length - (MaxDigits + 1);
                    digits = digits.Substring(0, MaxDigits) + "1";
                }
                Big numerator = Big.FromDecimal(digits);
                Big denominator = Big.One();
                if (exponent >= 0) numerator.MultiplyByPowerOfTen((int)exponent);
                else denominator.MultiplyByPowerOfTen((int)-exponent);

                // quotient = floor(numerator * 2^shift / denominator), with two bits more than the
                // format keeps, and whether anything remained.
                int shift = format.Bits + 2 - (numerator.BitLength - denominator.BitLength);
                if (shift > 0) numerator.ShiftLeft(shift);
                else denominator.ShiftLeft(-shift);
                bool inexact;
                ulong quotient = Big.Divide(numerator, denominator, out inexact);
                int length = BitLength(quotient);
                int lead = length - 1 - shift;  // binary exponent of the leading bit
                int keep = format.Bits;
                if (lead < format.MinExponent) keep -= format.MinExponent - lead;  // a subnormal number
                if (keep < 0) return 0.0;
                int drop = length - keep;
                ulong significand;
                if (drop <= 0)
                {
                    significand = quotient << -drop;
                }
                else
                {
                    significand = drop >= 64 ? 0 : quotient >> drop;
                    ulong rest = drop >= 64 ? quotient : quotient & ((1UL << drop) - 1);
                    ulong half = 1UL << (drop - 1);
                    if (rest > half || (rest == half && (inexact || (significand & 1) == 1))) ++significand;
                }
                int scale = drop - shift;
                if (significand != 0 && BitLength(significand) - 1 + scale > format.MaxExponent) return double.PositiveInfinity;
                return Scale(significand, scale);
            }

            static int BitLength(ulong value)
            {
                int length = 0;
                while (value != 0)
                {
                    ++length;
                    value >>= 1;
                }
                return length;
            }

            // significand * 2^scale, exact: every step lands on a representable value.
            static double Scale(ulong significand, int scale)
            {
                double result = significand;
                while (scale > 1000) { result *= PowerOfTwo(1000); scale -= 1000; }
                while (scale < -1000) { result *= PowerOfTwo(-1000); scale += 1000; }
                return result * PowerOfTwo(scale);
            }

            static double PowerOfTwo(int exponent)
            {
                return BitConverter.Int64BitsToDouble((long)(exponent + 1023) << 52);
            }

            // The exact decimal value of a finite positive double: value = digits * 10^exponent,
            // digits without leading or trailing zeros.
            internal static void Exact(double value, out string digits, out int exponent)
            {
                long bits = BitConverter.DoubleToInt64Bits(value);
                int biased = (int)((bits >> 52) & 0x7FF);
                ulong significand = (ulong)(bits & 0xFFFFFFFFFFFFFL);
                int binaryExponent;
                if (biased == 0)
                {
                    binaryExponent = -1074;
                }
                else
                {
                    significand |= 1UL << 52;
                    binaryExponent = biased - 1075;
                }
                Big n = Big.FromUInt64(significand);
                exponent = 0;
                if (binaryExponent >= 0)
                {
                    n.ShiftLeft(binaryExponent);
                }
                else
                {
                    // m * 2^-k = m * 5^k * 10^-k
                    for (int i = 0; i < -binaryExponent; ++i) n.MultiplySmall(5);
                    exponent = binaryExponent;
                }
                string text = n.ToDecimal();
                int end = text.Length;
                while (text[end - 1] == '0') --end;
                exponent += text.Length - end;
                digits = text.Substring(0, end);
            }

            // The fewest significant digits that read back as `value` in `format`: value is
            // digits * 10^exponent.
            internal static void Shortest(double value, Format format, int maxDigits, out string digits, out int exponent)
            {
                string exact;
                int exactExponent;
                Exact(value, out exact, out exactExponent);
                for (int precision = 1; precision < exact.Length && precision < maxDigits; ++precision)
                {
                    bool roundedUp;
                    string candidate = RoundDigits(exact, precision, out roundedUp);
                    int candidateExponent = exactExponent + exact.Length - precision;
                    if (Round(false, candidate, candidateExponent, format) == value)
                    {
                        Normalise(candidate, candidateExponent, out digits, out exponent);
                        return;
                    }
                    if (!roundedUp)
                    {
                        // Just above a power of two the values below are closer together than
                        // those above, so the next digits up may read back where the nearest do not.
                        string up = Increment(candidate);
                        if (Round(false, up, candidateExponent, format) == value)
                        {
                            Normalise(up, candidateExponent, out digits, out exponent);
                            return;
                        }
                    }
                }
                if (exact.Length <= maxDigits)
                {
                    digits = exact;
                    exponent = exactExponent;
                    return;
                }
                bool unused;
                Normalise(RoundDigits(exact, maxDigits, out unused), exactExponent + exact.Length - maxDigits, out digits, out exponent);
            }

            static void Normalise(string candidate, int candidateExponent, out string digits, out int exponent)
            {
                int end = candidate.Length;
                while (end > 1 && candidate[end - 1] == '0') --end;
                digits = candidate.Substring(0, end);
                exponent = candidateExponent + candidate.Length - end;
            }

            // The first `precision` digits rounded to nearest, ties to even. A carry out of the
            // first digit makes the result one digit longer ("999" to "1000").
            static string RoundDigits(string digits, int precision, out bool roundedUp)
            {
                string head = digits.Substring(0, precision);
                char next = digits[precision];
                bool beyond = false;
                for (int i = precision + 1; i < digits.Length && !beyond; ++i) beyond = digits[i] != '0';
                roundedUp = next > '5' || (next == '5' && (beyond || (head[precision - 1] - '0') % 2 == 1));
                return roundedUp ? Increment(head) : head;
            }

            static string Increment(string digits)
            {
                char[] chars = digits.ToCharArray();
                int i = chars.Length - 1;
                while (i >= 0 && chars[i] == '9') chars[i--] = '0';
                if (i < 0) return "1" + new string(chars);
                ++chars[i];
                return new string(chars);
            }

            // An unsigned integer of any size, little-endian 32-bit limbs.
            sealed class Big
            {
                List<uint> _limbs = new List<uint>();

                public static Big One() { Big b = new Big(); b._limbs.Add(1); return b; }

                public static Big FromUInt64(ulong value)
                {
                    Big b = new Big();
                    while (value != 0)
                    {
                        b._limbs.Add((uint)value);
                        value >>= 32;
                    }
                    return b;
                }

                public static Big FromDecimal(string digits)
                {
                    Big b = new Big();
                    int i = 0;
                    while (i < digits.Length)
                    {
                        int chunk = Math.Min(9, digits.Length - i);
                        uint part = 0, factor = 1;
                        for (int k = 0; k < chunk; ++k)
                        {
                            part = part * 10 + (uint)(digits[i + k] - '0');
                            factor *= 10;
                        }
                        b.MultiplySmall(factor);
                        b.AddSmall(part);
                        i += chunk;
                    }
                    return b;
                }

                public void MultiplySmall(uint factor)
                {
                    ulong carry = 0;
                    for (int i = 0; i < _limbs.Count; ++i)
                    {
                        ulong product = (ulong)_limbs[i] * factor + carry;
                        _limbs[i] = (uint)product;
                        carry = product >> 32;
                    }
                    if (carry != 0) _limbs.Add((uint)carry);
                }

                void AddSmall(uint addend)
                {
                    ulong carry = addend;
                    for (int i = 0; i < _limbs.Count && carry != 0; ++i)
                    {
                        ulong sum = _limbs[i] + carry;
                        _limbs[i] = (uint)sum;
                        carry = sum >> 32;
                    }
                    if (carry != 0) _limbs.Add((uint)carry);
                }

                public void MultiplyByPowerOfTen(int power)
                {
                    for (; power >= 9; power -= 9) MultiplySmall(1000000000);
                    uint rest = 1;
                    for (; power > 0; --power) rest *= 10;
                    MultiplySmall(rest);
                }

                public void ShiftLeft(int bits)
                {
                    if (_limbs.Count == 0) return;
                    int whole = bits / 32, part = bits % 32;
                    if (part != 0)
                    {
                        uint carry = 0;
                        for (int i = 0; i < _limbs.Count; ++i)
                        {
                            uint limb = _limbs[i];
                            _limbs[i] = (limb << part) | carry;
                            carry = limb >> (32 - part);
                        }
                        if (carry != 0) _limbs.Add(carry);
                    }
                    if (whole > 0) _limbs.InsertRange(0, new uint[whole]);
                }

                void ShiftRightOne()
                {
                    for (int i = 0; i < _limbs.Count; ++i)
                    {
                        uint high = i + 1 < _limbs.Count ? _limbs[i + 1] & 1 : 0;
                        _limbs[i] = (_limbs[i] >> 1) | (high << 31);
                    }
                    Trim();
                }

                void Trim()
                {
                    while (_limbs.Count > 0 && _limbs[_limbs.Count - 1] == 0) _limbs.RemoveAt(_limbs.Count - 1);
                }

                public int BitLength
                {
                    get
                    {
                        if (_limbs.Count == 0) return 0;
                        uint top = _limbs[_limbs.Count - 1];
                        int length = 0;
                        while (top != 0) { ++length; top >>= 1; }
                        return (_limbs.Count - 1) * 32 + length;
                    }
                }

                bool IsZero { get { return _limbs.Count == 0; } }

                int CompareTo(Big other)
                {
                    if (_limbs.Count != other._limbs.Count) return _limbs.Count.CompareTo(other._limbs.Count);
                    for (int i = _limbs.Count - 1; i >= 0; --i)
                    {
                        if (_limbs[i] != other._limbs[i]) return _limbs[i].CompareTo(other._limbs[i]);
                    }
                    return 0;
                }

                void Subtract(Big other)
                {
                    long borrow = 0;
                    for (int i = 0; i < _limbs.Count; ++i)
                    {
                        long difference = (long)_limbs[i] - (i < other._limbs.Count ? other._limbs[i] : 0) - borrow;
                        borrow = difference < 0 ? 1 : 0;
                        _limbs[i] = (uint)(difference + (borrow << 32));
                    }
                    Trim();
                }

                Big Clone()
                {
                    Big b = new Big();
                    b._limbs = new List<uint>(_limbs);
                    return b;
                }

                // floor(n / d) for a quotient below 2^64 (the callers scale it to a few bits more
                // than a significand), and whether a remainder was left. n is used up.
                public static ulong Divide(Big n, Big d, out bool remainder)
                {
                    int steps = n.BitLength - d.BitLength;
                    ulong quotient = 0;
                    if (steps >= 0)
                    {
                        Big shifted = d.Clone();
                        shifted.ShiftLeft(steps);
                        for (int i = steps; i >= 0; --i)
                        {
                            if (n.CompareTo(shifted) >= 0)
                            {
                                n.Subtract(shifted);
                                quotient |= 1UL << i;
                            }
                            shifted.ShiftRightOne();
                        }
                    }
                    remainder = !n.IsZero;
                    return quotient;
                }

                public string ToDecimal()
                {
                    if (IsZero) return "0";
                    List<uint> limbs = new List<uint>(_limbs);
                    List<string> chunks = new List<string>();
                    while (limbs.Count > 0)
                    {
                        ulong rest = 0;
                        for (int i = limbs.Count - 1; i >= 0; --i)
                        {
                            ulong current = (rest << 32) | limbs[i];
                            limbs[i] = (uint)(current / 1000000000);
                            rest = current % 1000000000;
                        }
                        while (limbs.Count > 0 && limbs[limbs.Count - 1] == 0) limbs.RemoveAt(limbs.Count - 1);
                        chunks.Add(((uint)rest).ToString("D9", System.Globalization.CultureInfo.InvariantCulture));
                    }
                    StringBuilder text = new StringBuilder();
                    for (int i = chunks.Count - 1; i >= 0; --i) text.Append(chunks[i]);
                    int start = 0;
                    while (start < text.Length - 1 && text[start] == '0') ++start;
                    return text.ToString(start, text.Length - start);
                }
            }
        }
    }
}
