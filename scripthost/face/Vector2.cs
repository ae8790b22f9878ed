// Vector2: a point or direction in a plane (screen positions, UI sizes, texture coordinates).
//
// A plain value of two floats laid out in declaration order, so the host passes it to and from
// C++ as struct { float x, y; }. == and != compare approximately (squared distance below 1e-10);
// Equals and GetHashCode are exact. Converts implicitly to and from Vector3 (z dropped or zero).
using System;
using System.Globalization;
using System.Runtime.InteropServices;

namespace Engine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Vector2 : IEquatable<Vector2>
    {
        // Below this a vector counts as zero and is not normalised.
        const float NormalizeEpsilon = 1e-5f;

        public float x;
        public float y;

        public Vector2(float x, float y) { this.x = x; this.y = y; }

        public static Vector2 zero { get { return new Vector2(0f, 0f); } }
        public static Vector2 one { get { return new Vector2(1f, 1f); } }
        public static Vector2 up { get { return new Vector2(0f, 1f); } }
        public static Vector2 down { get { return new Vector2(0f, -1f); } }
        public static Vector2 left { get { return new Vector2(-1f, 0f); } }
        public static Vector2 right { get { return new Vector2(1f, 0f); } }

        public float sqrMagnitude { get { return x * x + y * y; } }
        public float magnitude { get { return (float)Math.Sqrt(x * x + y * y); } }

        // The unit vector of this direction; zero for a vector too short to have one.
        public Vector2 normalized
        {
            get
            {
                float length = magnitude;
                return length > NormalizeEpsilon ? this / length : zero;
            }
        }

        public void Normalize() { this = normalized; }

        public void Set(float newX, float newY) { x = newX; y = newY; }

        public float this[int index]
        {
            get
            {
                switch (index)
                {
                    case 0: return x;
                    case 1: return y;
                    default: throw new IndexOutOfRangeException("Vector2 has the components 0 and 1, not " + index);
                }
            }
            set
            {
                switch (index)
                {
                    case 0: x = value; break;
                    case 1: y = value; break;
                    default: throw new IndexOutOfRangeException("Vector2 has the components 0 and 1, not " + index);
                }
            }
        }

        public static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

        public static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude; }

        public static Vector2 Scale(Vector2 a, Vector2 b) { return new Vector2(a.x * b.x, a.y * b.y); }
        public void Scale(Vector2 factors) { x *= factors.x; y *= factors.y; }

        public static Vector2 Min(Vector2 a, Vector2 b) { return new Vector2(Math.Min(a.x, b.x), Math.Min(a.y, b.y)); }
        public static Vector2 Max(Vector2 a, Vector2 b) { return new Vector2(Math.Max(a.x, b.x), Math.Max(a.y, b.y)); }

        // t is clamped to [0, 1], so the result lies on the segment from a to b.
        public static Vector2 Lerp(Vector2 a, Vector2 b, float t)
        {
            return LerpUnclamped(a, b, t < 0f ? 0f : t > 1f ? 1f : t);
        }

        public static Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t)
        {
            return new Vector2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
        }

        // One step of at most maxDistanceDelta from current toward target, landing on target
        // rather than passing it.
        public static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta)
        {
            Vector2 delta = target - current;
            float distance = delta.magnitude;
            if (distance <= maxDistanceDelta || distance == 0f)
            {
                return target;
            }
            return current + delta / distance * maxDistanceDelta;
        }

        // The unsigned angle between two directions in degrees, 0 to 180; 0 when either is too
        // short.
        public static float Angle(Vector2 from, Vector2 to)
        {
            double lengths = Math.Sqrt((double)from.sqrMagnitude * to.sqrMagnitude);
            if (lengths < 1e-15)
            {
                return 0f;
            }
            double cos = Dot(from, to) / lengths;
            cos = cos < -1.0 ? -1.0 : cos > 1.0 ? 1.0 : cos;
            return (float)(Math.Acos(cos) * 180.0 / Math.PI);
        }

        public static Vector2 operator +(Vector2 a, Vector2 b) { return new Vector2(a.x + b.x, a.y + b.y); }
        public static Vector2 operator -(Vector2 a, Vector2 b) { return new Vector2(a.x - b.x, a.y - b.y); }
        public static Vector2 operator -(Vector2 a) { return new Vector2(-a.x, -a.y); }
        public static Vector2 operator *(Vector2 a, float d) { return new Vector2(a.x * d, a.y * d); }
        public static Vector2 operator *(float d, Vector2 a) { return new Vector2(a.x * d, a.y * d); }
        public static Vector2 operator /(Vector2 a, float d) { return new Vector2(a.x / d, a.y / d); }

        public static bool operator ==(Vector2 a, Vector2 b) { return (a - b).sqrMagnitude < 1e-10f; }
        public static bool operator !=(Vector2 a, Vector2 b) { return !(a == b); }

        public bool Equals(Vector2 other) { return x.Equals(other.x) && y.Equals(other.y); }
        public override bool Equals(object other) { return other is Vector2 && Equals((Vector2)other); }
        public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2); }

        public override string ToString() { return ToString("F2"); }

        public string ToString(string format)
        {
            CultureInfo c = CultureInfo.InvariantCulture;
            return "(" + x.ToString(format, c) + ", " + y.ToString(format, c) + ")";
        }
    }
}
