// Quaternion: a rotation in the game's left-handed, Y-up world, as a unit quaternion (x, y, z, w).
//
// A plain value of four floats laid out in declaration order, so the host passes it to and from
// C++ as struct { float x, y, z, w; }. q * v rotates a vector; a * b is the rotation b followed
// by a. Euler angles are in degrees and apply about Z first, then X, then Y, each positive angle
// turning clockwise when seen looking along the positive axis (the left-handed convention):
// Euler(0, 90, 0) turns forward into right. == is approximate (the rotations' dot product within
// 1e-6 of 1); Equals and GetHashCode are exact.
using System;
using System.Globalization;
using System.Runtime.InteropServices;

namespace Engine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Quaternion : IEquatable<Quaternion>
    {
        const double Deg2Rad = Math.PI / 180.0;
        const double Rad2Deg = 180.0 / Math.PI;
        // Two rotations whose dot product is above this are the same rotation for ==.
        const float SameRotationDot = 1f - 1e-6f;

        public float x;
        public float y;
        public float z;
        public float w;

        public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }

        public static Quaternion identity { get { return new Quaternion(0f, 0f, 0f, 1f); } }

        public static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

        // The rotation of unit length; identity for a quaternion too short to have a direction.
        public Quaternion normalized
        {
            get
            {
                float length = (float)Math.Sqrt(Dot(this, this));
                return length < 1e-6f ? identity : new Quaternion(x / length, y / length, z / length, w / length);
            }
        }

        public void Normalize() { this = normalized; }

        public static Quaternion Normalize(Quaternion q) { return q.normalized; }

        // The rotation that undoes q; for a unit quaternion its conjugate.
        public static Quaternion Inverse(Quaternion q)
        {
            float lengthSquared = Dot(q, q);
            if (lengthSquared < 1e-12f)
            {
                return identity;
            }
            return new Quaternion(-q.x / lengthSquared, -q.y / lengthSquared, -q.z / lengthSquared, q.w / lengthSquared);
        }

        // A rotation of `angle` degrees about `axis` (any length but zero; zero gives identity).
        public static Quaternion AngleAxis(float angle, Vector3 axis)
        {
            Vector3 unit = axis.normalized;
            if (unit.sqrMagnitude == 0f)
            {
                return identity;
            }
            double half = angle * Deg2Rad * 0.5;
            float s = (float)Math.Sin(half);
            return new Quaternion(unit.x * s, unit.y * s, unit.z * s, (float)Math.Cos(half));
        }

        // Z first, then X, then Y: the product Y * X * Z.
        public static Quaternion Euler(float x, float y, float z)
        {
            double hx = x * Deg2Rad * 0.5, hy = y * Deg2Rad * 0.5, hz = z * Deg2Rad * 0.5;
            double sx = Math.Sin(hx), cx = Math.Cos(hx);
            double sy = Math.Sin(hy), cy = Math.Cos(hy);
            double sz = Math.Sin(hz), cz = Math.Cos(hz);
            return new Quaternion((float)(cy * sx * cz + sy * cx * sz),
                                  (float)(sy * cx * cz - cy * sx * sz),
                                  (float)(cy * cx * sz - sy * sx * cz),
                                  (float)(cy * cx * cz + sy * sx * sz));
        }

        public static Quaternion Euler(Vector3 euler) { return Euler(euler.x, euler.y, euler.z); }

        // The Euler angles of this rotation in degrees, each in [0, 360). At a pitch of +-90
        // degrees Y and Z turn about the same axis; the angle is then given to Y and Z is 0.
        public Vector3 eulerAngles
        {
            get
            {
                double qx = x, qy = y, qz = z, qw = w;
                double r12 = 2.0 * (qy * qz - qw * qx);
                double pitch, yaw, roll;
                if (Math.Abs(r12) < 0.9999995)
                {
                    pitch = Math.Asin(-r12);
                    yaw = Math.Atan2(2.0 * (qx * qz + qw * qy), 1.0 - 2.0 * (qx * qx + qy * qy));
                    roll = Math.Atan2(2.0 * (qx * qy + qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz));
                }
                else
                {
                    pitch = r12 < 0 ? Math.PI / 2 : -Math.PI / 2;
                    yaw = Math.Atan2(-2.0 * (qx * qz - qw * qy), 1.0 - 2.0 * (qy * qy + qz * qz));
                    roll = 0.0;
                }
                return new Vector3(Degrees360(pitch), Degrees360(yaw), Degrees360(roll));
            }
            set { this = Euler(value.x, value.y, value.z); }
        }

        static float Degrees360(double radians)
        {
            double degrees = radians * Rad2Deg % 360.0;
            if (degrees < 0.0)
            {
                degrees += 360.0;
            }
            // A value that rounds to 360 as a float is shown as 0.
            float result = (float)degrees;
            return result >= 360f ? 0f : result;
        }

        // The angle in degrees, 0 to 180, of the rotation that turns a into b.
        public static float Angle(Quaternion a, Quaternion b)
        {
            float dot = Math.Min(Math.Abs(Dot(a, b)), 1f);
            return dot > SameRotationDot ? 0f : (float)(Math.Acos(dot) * 2.0 * Rad2Deg);
        }

        // Spherical interpolation along the shorter arc, t clamped to [0, 1].
        public static Quaternion Slerp(Quaternion a, Quaternion b, float t)
        {
            return SlerpUnclamped(a, b, t < 0f ? 0f : t > 1f ? 1f : t);
        }

        public static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t)
        {
            double dot = Dot(a, b);
            double bx = b.x, by = b.y, bz = b.z, bw = b.w;
            if (dot < 0.0)
            {
                // q and -q are the same rotation; the negated one is the shorter way.
                dot = -dot;
                bx = -bx; by = -by; bz = -bz; bw = -bw;
            }
            double wa, wb;
            if (dot > 0.9995)
            {
                // Nearly the same rotation: the arc is a line within float precision.
                wa = 1.0 - t;
                wb = t;
            }
            else
            {
                double theta = Math.Acos(dot);
                double sin = Math.Sin(theta);
                wa = Math.Sin((1.0 - t) * theta) / sin;
                wb = Math.Sin(t * theta) / sin;
            }
            return new Quaternion((float)(wa * a.x + wb * bx), (float)(wa * a.y + wb * by),
                                  (float)(wa * a.z + wb * bz), (float)(wa * a.w + wb * bw)).normalized;
        }

        public static Quaternion LookRotation(Vector3 forward) { return LookRotation(forward, Vector3.up); }

        // The rotation that turns Vector3.forward into `forward` and Vector3.up as near to `up`
        // as that allows. A zero forward gives identity; an up along forward is replaced by
        // another axis so the result is still a rotation.
        public static Quaternion LookRotation(Vector3 forward, Vector3 up)
        {
            Vector3 f = forward.normalized;
            if (f.sqrMagnitude == 0f)
            {
                return identity;
            }
            Vector3 r = Vector3.Cross(up, f);
            if (r.sqrMagnitude < 1e-12f)
            {
                r = Vector3.Cross(Math.Abs(f.y) < 0.9f ? Vector3.up : Vector3.right, f);
            }
            r = r.normalized;
            Vector3 u = Vector3.Cross(f, r);
            return FromBasis(r, u, f);
        }

        // The rotation whose matrix has the columns right, up, forward (orthonormal).
        static Quaternion FromBasis(Vector3 r, Vector3 u, Vector3 f)
        {
            double m00 = r.x, m01 = u.x, m02 = f.x;
            double m10 = r.y, m11 = u.y, m12 = f.y;
            double m20 = r.z, m21 = u.z, m22 = f.z;
            double trace = m00 + m11 + m22;
            double qx, qy, qz, qw;
            if (trace > 0.0)
            {
                double s = Math.Sqrt(trace + 1.0) * 2.0;
                qw = 0.25 * s;
                qx = (m21 - m12) / s;
                qy = (m02 - m20) / s;
                qz = (m10 - m01) / s;
            }
            else if (m00 > m11 && m00 > m22)
            {
                double s = Math.Sqrt(1.0 + m00 - m11 - m22) * 2.0;
                qw = (m21 - m12) / s;
                qx = 0.25 * s;
                qy = (m01 + m10) / s;
                qz = (m02 + m20) / s;
            }
            else if (m11 > m22)
            {
                double s = Math.Sqrt(1.0 + m11 - m00 - m22) * 2.0;
                qw = (m02 - m20) / s;
                qx = (m01 + m10) / s;
                qy = 0.25 * s;
                qz = (m12 + m21) / s;
            }
            else
            {
                double s = Math.Sqrt(1.0 + m22 - m00 - m11) * 2.0;
                qw = (m10 - m01) / s;
                qx = (m02 + m20) / s;
                qy = (m12 + m21) / s;
                qz = 0.25 * s;
            }
            return new Quaternion((float)qx, (float)qy, (float)qz, (float)qw).normalized;
        }

        // The rotation b followed by the rotation a.
        public static Quaternion operator *(Quaternion a, Quaternion b)
        {
            return new Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                  a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                                  a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                                  a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }

        // v rotated by q (q v q*, expanded).
        public static Vector3 operator *(Quaternion q, Vector3 v)
        {
            float tx = 2f * (q.y * v.z - q.z * v.y);
            float ty = 2f * (q.z * v.x - q.x * v.z);
            float tz = 2f * (q.x * v.y - q.y * v.x);
            return new Vector3(v.x + q.w * tx + (q.y * tz - q.z * ty),
                               v.y + q.w * ty + (q.z * tx - q.x * tz),
                               v.z + q.w * tz + (q.x * ty - q.y * tx));
        }

        public static bool operator ==(Quaternion a, Quaternion b) { return Dot(a, b) > SameRotationDot; }
        public static bool operator !=(Quaternion a, Quaternion b) { return !(a == b); }

        public bool Equals(Quaternion other)
        {
            return x.Equals(other.x) && y.Equals(other.y) && z.Equals(other.z) && w.Equals(other.w);
        }
        public override bool Equals(object other) { return other is Quaternion && Equals((Quaternion)other); }
        public override int GetHashCode()
        {
            return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2) ^ (w.GetHashCode() >> 1);
        }

        public override string ToString() { return ToString("F2"); }

        public string ToString(string format)
        {
            CultureInfo c = CultureInfo.InvariantCulture;
            return "(" + x.ToString(format, c) + ", " + y.ToString(format, c) + ", " + z.ToString(format, c) + ", " +
                   w.ToString(format, c) + ")";
        }
    }
}
