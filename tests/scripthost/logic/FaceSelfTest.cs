// FaceSelfTest: checks of the pure managed face (vectors, rotations, JSON, shared records) that
// the script host runs inside the embedded runtime. Run() returns "" when every check holds,
// otherwise one line per failed check: what, what was expected, what came.
//
// The expected JSON texts are what the C++ engine's Json::WriteRecord and Json::Parse give for
// the same values and inputs, so these checks hold the two sides to one format.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using Downloader;
using Engine;
using Platform.And;

public static class FaceSelfTest
{
    public static string Run()
    {
        Checks checks = new Checks();
        Section(checks, "vectors", Vectors);
        Section(checks, "rotations", Rotations);
        Section(checks, "record texts", RecordTexts);
        Section(checks, "record reading", RecordReading);
        Section(checks, "numbers", Numbers);
        Section(checks, "managed field types", ManagedFieldTypes);
        Section(checks, "trees", Trees);
        Section(checks, "decoding errors", DecodingErrors);
        Section(checks, "shared constants", SharedConstants);
        return string.Join("\n", checks.Failures.ToArray());
    }

    // A section that throws where no check expects it fails as a whole, with the exception.
    static void Section(Checks checks, string name, Action<Checks> body)
    {
        try
        {
            body(checks);
        }
        catch (Exception error)
        {
            checks.Fail(name + ": threw " + error.GetType().Name + ": " + error.Message.Replace('\n', ' '));
        }
    }

    sealed class Checks
    {
        public readonly List<string> Failures = new List<string>();

        public void Fail(string line) { Failures.Add(line); }

        public void Equal<T>(string what, T expected, T got)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, got)) Fail(what + ": expected " + Show(expected) + ", got " + Show(got));
        }

        public void True(string what, bool condition)
        {
            if (!condition) Fail(what + ": expected true, got false");
        }

        // Component-wise within 1e-4: enough for float arithmetic over a few rotations.
        public void Near(string what, Vector3 expected, Vector3 got)
        {
            if (Math.Abs(expected.x - got.x) > 1e-4 || Math.Abs(expected.y - got.y) > 1e-4 || Math.Abs(expected.z - got.z) > 1e-4)
            {
                Fail(what + ": expected " + expected.ToString("F5") + ", got " + got.ToString("F5"));
            }
        }

        // The same rotation (q and -q included).
        public void Near(string what, Quaternion expected, Quaternion got)
        {
            if (Math.Abs(Quaternion.Dot(expected, got)) < 1f - 1e-5f)
            {
                Fail(what + ": expected " + expected.ToString("F5") + ", got " + got.ToString("F5"));
            }
        }

        public void Near(string what, float expected, float got)
        {
            if (Math.Abs(expected - got) > 1e-3f) Fail(what + ": expected " + expected + ", got " + got);
        }

        // `action` throws DecodeError with exactly this message.
        public void Decodes(string what, string expectedMessage, Action action)
        {
            try
            {
                action();
                Fail(what + ": expected DecodeError \"" + expectedMessage + "\", got no error");
            }
            catch (Json.DecodeError error)
            {
                if (error.Message != expectedMessage) Fail(what + ": expected \"" + expectedMessage + "\", got \"" + error.Message + "\"");
            }
        }

        static string Show<T>(T value)
        {
            if (value == null) return "null";
            // Round-trip digits, so two floats that differ never look the same.
            if (value is float) return ((float)(object)value).ToString("R", System.Globalization.CultureInfo.InvariantCulture);
            if (value is double) return ((double)(object)value).ToString("R", System.Globalization.CultureInfo.InvariantCulture);
            string text = value as string;
            return text != null ? "\"" + text + "\"" : value.ToString();
        }
    }

    static void Vectors(Checks c)
    {
        Vector3 a = new Vector3(1f, 2f, 3f);
        c.Equal("Vector3 + - * /", new Vector3(1f, 0.5f, 0f), (a * 2f + 2f * Vector3.one - new Vector3(0f, 1f, 2f)) / 2f + -a);
        c.Equal("magnitude of (3, 4, 0)", 5f, new Vector3(3f, 4f, 0f).magnitude);
        c.Equal("normalized of (3, 4, 0)", new Vector3(0.6f, 0.8f, 0f), new Vector3(3f, 4f, 0f).normalized);
        c.True("normalized of zero is exactly zero", Vector3.zero.normalized.Equals(Vector3.zero));
        c.True("Vector2 normalized of zero is exactly zero", Vector2.zero.normalized.Equals(Vector2.zero));
        Vector3 tiny = new Vector3(1e-7f, 0f, 0f);
        tiny.Normalize();
        c.True("Normalize of a vector too short to have a direction gives zero", tiny.Equals(Vector3.zero));
        c.Equal("Cross(right, up) is forward in a left-handed frame", Vector3.forward, Vector3.Cross(Vector3.right, Vector3.up));
        c.Equal("Dot", 32f, Vector3.Dot(a, new Vector3(4f, 5f, 6f)));
        c.Near("Angle(right, up)", 90f, Vector3.Angle(Vector3.right, Vector3.up));
        c.Near("Angle(right, left)", 180f, Vector3.Angle(Vector3.right, Vector3.left));
        c.Equal("Angle with a zero vector", 0f, Vector3.Angle(Vector3.zero, Vector3.up));
        c.Near("Vector2.Angle", 45f, Vector2.Angle(Vector2.right, Vector2.one));
        c.Equal("Distance", 5f, Vector3.Distance(Vector3.zero, new Vector3(0f, 3f, 4f)));
        c.Equal("Lerp clamps t", Vector3.one, Vector3.Lerp(Vector3.zero, Vector3.one, 2f));
        c.Equal("LerpUnclamped", new Vector3(2f, 2f, 2f), Vector3.LerpUnclamped(Vector3.zero, Vector3.one, 2f));
        c.Equal("MoveTowards takes one step", new Vector3(3f, 0f, 0f), Vector3.MoveTowards(Vector3.zero, new Vector3(10f, 0f, 0f), 3f));
        c.True("MoveTowards lands on the target", Vector3.MoveTowards(Vector3.zero, new Vector3(10f, 0f, 0f), 20f).Equals(new Vector3(10f, 0f, 0f)));
        c.Equal("Scale, Min, Max", new Vector3(4f, 2f, 3f),
                Vector3.Max(Vector3.Scale(a, new Vector3(4f, 0f, 0f)), Vector3.Min(a, new Vector3(9f, 9f, 9f))));
        c.True("== is approximate", a == new Vector3(1f, 2f, 3f + 1e-6f));
        c.True("!= beyond the tolerance", a != new Vector3(1f, 2f, 3.001f));
        c.True("Equals is exact", !a.Equals(new Vector3(1f, 2f, 3f + 1e-6f)));
        Vector3 widened = new Vector2(1f, 2f);
        Vector2 narrowed = a;
        c.True("Vector2 to Vector3 and back", widened.Equals(new Vector3(1f, 2f, 0f)) && narrowed.Equals(new Vector2(1f, 2f)));
        c.Equal("Vector3.ToString", "(1.00, 2.35, -0.50)", new Vector3(1f, 2.346f, -0.5f).ToString());
        c.Equal("Vector2.ToString", "(-1.00, 0.00)", Vector2.left.ToString());
        c.Equal("Vector2 arithmetic", new Vector2(1f, 3f), (new Vector2(1f, 1f) + Vector2.up * 4f - 2f * Vector2.up) * 1f / 1f + -Vector2.zero);
        // The host passes these as plain C structs.
        c.Equal("size of Vector2", 8, Marshal.SizeOf(typeof(Vector2)));
        c.Equal("size of Vector3", 12, Marshal.SizeOf(typeof(Vector3)));
        c.Equal("size of Quaternion", 16, Marshal.SizeOf(typeof(Quaternion)));
        c.Equal("offset of Vector3.z", 8, (int)Marshal.OffsetOf(typeof(Vector3), "z"));
        c.Equal("offset of Quaternion.w", 12, (int)Marshal.OffsetOf(typeof(Quaternion), "w"));
    }

    static void Rotations(Checks c)
    {
        // (x, y, z degrees, vector, expected): single axes, then orders that tell Z-X-Y apart
        // from any other order.
        object[][] cases =
        {
            new object[] { 0f, 90f, 0f, Vector3.forward, Vector3.right },
            new object[] { 90f, 0f, 0f, Vector3.forward, Vector3.down },
            new object[] { 0f, 0f, 90f, Vector3.right, Vector3.up },
            new object[] { 0f, 90f, 90f, Vector3.right, Vector3.up },       // Z first: right to up, Y leaves up
            new object[] { 90f, 0f, 90f, Vector3.right, Vector3.forward },  // Z to up, then X to forward
            new object[] { 90f, 90f, 0f, Vector3.forward, Vector3.down },   // X to down, Y leaves down
            new object[] { 0f, -90f, 0f, Vector3.forward, Vector3.left },
            new object[] { 0f, 180f, 0f, new Vector3(1f, 2f, 3f), new Vector3(-1f, 2f, -3f) },
        };
        foreach (object[] row in cases)
        {
            float x = (float)row[0], y = (float)row[1], z = (float)row[2];
            c.Near("Euler(" + x + ", " + y + ", " + z + ") * " + row[3], (Vector3)row[4], Quaternion.Euler(x, y, z) * (Vector3)row[3]);
        }
        Quaternion composed = Quaternion.AngleAxis(45f, Vector3.up) * Quaternion.AngleAxis(30f, Vector3.right) * Quaternion.AngleAxis(60f, Vector3.forward);
        c.Near("Euler(30, 45, 60) is Y * X * Z", composed, Quaternion.Euler(30f, 45f, 60f));

        // eulerAngles gives back what Euler took, in [0, 360); at a pitch of 90 the turn is Y's.
        float[][] angles = { new[] { 30f, 45f, 60f }, new[] { -30f, 200f, 10f }, new[] { 90f, 30f, 0f }, new[] { 0f, 0f, 0f } };
        foreach (float[] e in angles)
        {
            Vector3 back = Quaternion.Euler(e[0], e[1], e[2]).eulerAngles;
            Vector3 expected = new Vector3((e[0] + 360f) % 360f, (e[1] + 360f) % 360f, (e[2] + 360f) % 360f);
            c.Near("eulerAngles of Euler(" + e[0] + ", " + e[1] + ", " + e[2] + ")", expected, back);
        }

        Quaternion quarter = Quaternion.Euler(0f, 90f, 0f);
        c.Near("Slerp halfway", Quaternion.Euler(0f, 45f, 0f), Quaternion.Slerp(Quaternion.identity, quarter, 0.5f));
        Quaternion negated = new Quaternion(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
        c.Near("Slerp takes the shorter arc to -q", Quaternion.Euler(0f, 45f, 0f), Quaternion.Slerp(Quaternion.identity, negated, 0.5f));
        c.Near("Slerp clamps t", quarter, Quaternion.Slerp(Quaternion.identity, quarter, 3f));
        c.Near("Slerp of nearly equal rotations", Quaternion.Euler(0f, 0.0005f, 0f), Quaternion.Slerp(Quaternion.identity, Quaternion.Euler(0f, 0.001f, 0f), 0.5f));

        c.Near("LookRotation(right) turns forward to right", Vector3.right, Quaternion.LookRotation(Vector3.right) * Vector3.forward);
        Quaternion look = Quaternion.LookRotation(new Vector3(1f, 1f, 0f), Vector3.up);
        c.Near("LookRotation: forward", new Vector3(1f, 1f, 0f).normalized, look * Vector3.forward);
        c.Near("LookRotation: up as near to up as forward allows", new Vector3(-1f, 1f, 0f).normalized, look * Vector3.up);
        c.Near("LookRotation(back, up)", Quaternion.Euler(0f, 180f, 0f), Quaternion.LookRotation(Vector3.back, Vector3.up));
        c.True("LookRotation(zero) is identity", Quaternion.LookRotation(Vector3.zero).Equals(Quaternion.identity));
        c.Near("LookRotation with up along forward still turns forward", Vector3.up, Quaternion.LookRotation(Vector3.up, Vector3.up) * Vector3.forward);

        Quaternion q = Quaternion.Euler(10f, 20f, 30f);
        c.Near("q * Inverse(q)", Quaternion.identity, q * Quaternion.Inverse(q));
        c.Near("Inverse undoes a rotation", new Vector3(1f, 2f, 3f), Quaternion.Inverse(q) * (q * new Vector3(1f, 2f, 3f)));
        c.Near("AngleAxis", Vector3.back, Quaternion.AngleAxis(90f, Vector3.up * 5f) * Vector3.right);
        c.Near("Quaternion.Angle", 90f, Quaternion.Angle(Quaternion.identity, quarter));
        c.True("== is approximate", quarter == new Quaternion(quarter.x, quarter.y + 1e-7f, quarter.z, quarter.w));
        c.True("!= between different rotations", quarter != Quaternion.identity);
        c.Equal("Quaternion.ToString", "(0.00, 0.00, 0.00, 1.00)", Quaternion.identity.ToString());
    }

    static PostHeaderData EscapedHeader()
    {
        return new PostHeaderData { version = "1.0.3", appid = "\u00E9\U0001F600", access_token = "tab\tquote\"slash/back\\ctl\u0001\u001F\u007F nl\n" };
    }

    static MD5Diff Manifest()
    {
        MD5Diff manifest = new MD5Diff();
        manifest.AssetsBundleMD5List.Add(new AssetsBundleMD5 { key = "ui.ab", value = "0123456789abcdef0123456789ABCDEF" });
        manifest.AssetsBundleMD5List.Add(new AssetsBundleMD5 { key = "\u5730\u56FE.ab" });
        return manifest;
    }

    static AssetBundleServer ServerConfig()
    {
        return new AssetBundleServer { version = "7", resurl = "http://127.0.0.1:8080/res", updateExplain = "\u66F4\u65B0", extend = "" };
    }

    // Each record written, compared with the C++ writer's text for the same values, then read
    // back and written again.
    static void RecordTexts(Checks c)
    {
        Check(c, "new PostHeaderData", new PostHeaderData(),
              "{\"contentType\":\"application/json\",\"platform\":\"3000\",\"version\":\"\",\"appid\":\"\",\"access_token\":\"\"}");
        Check(c, "PostHeaderData with escapes", EscapedHeader(),
              "{\"contentType\":\"application/json\",\"platform\":\"3000\",\"version\":\"1.0.3\",\"appid\":\"\\u00E9\\uD83D\\uDE00\"," +
              "\"access_token\":\"tab\\tquote\\\"slash/back\\\\ctl\\u0001\\u001F\\u007F nl\\n\"}");
        Check(c, "MD5Diff", Manifest(),
              "{\"AssetsBundleMD5List\":[{\"key\":\"ui.ab\",\"value\":\"0123456789abcdef0123456789ABCDEF\"},{\"key\":\"\\u5730\\u56FE.ab\",\"value\":\"\"}]}");
        Check(c, "empty MD5Diff", new MD5Diff(), "{\"AssetsBundleMD5List\":[]}");
        Check(c, "AssetsBundleMD5", Manifest().AssetsBundleMD5List[0], "{\"key\":\"ui.ab\",\"value\":\"0123456789abcdef0123456789ABCDEF\"}");
        Check(c, "AssetBundleServer", ServerConfig(),
              "{\"version\":\"7\",\"resurl\":\"http://127.0.0.1:8080/res\",\"config\":null,\"serverUrl\":null,\"productId\":null," +
              "\"packageNames\":null,\"homePage\":null,\"lottery\":null,\"personalCore\":null,\"updateList\":null,\"updateUrl\":null," +
              "\"updateExplain\":\"\\u66F4\\u65B0\",\"extend\":\"\"}");
        c.Equal("ToValue writes as WriteRecord", Json.WriteRecord(ServerConfig()), Json.Write(Json.ToValue(ServerConfig())));
        c.Equal("string read back from escapes", EscapedHeader().access_token, Json.ReadRecord<PostHeaderData>(Json.WriteRecord(EscapedHeader())).access_token);
        c.Equal("emoji read back from escapes", "\u00E9\U0001F600", Json.ReadRecord<PostHeaderData>(Json.WriteRecord(EscapedHeader())).appid);
    }

    static void Check<T>(Checks c, string what, T record, string expected)
    {
        string text = Json.WriteRecord(record);
        c.Equal(what + " written", expected, text);
        c.Equal(what + " read back and written again", text, Json.WriteRecord(Json.ReadRecord<T>(text)));
    }

    static void RecordReading(Checks c)
    {
        PostHeaderData header = Json.ReadRecord<PostHeaderData>(
            "{\"extra\":[1,{\"platform\":\"no\"}],\"appid\":\"a\",\"contentType\":null,\"appid\":\"second\",\"access_token\":\"\\u00e9\\/\"}");
        c.Equal("unknown members are ignored", "3000", header.platform);
        c.Equal("null keeps the default", "application/json", header.contentType);
        c.Equal("absent members keep the default", "", header.version);
        c.Equal("of repeated members the first counts", "a", header.appid);
        c.Equal("lower-case \\u escape and \\/ read", "\u00E9/", header.access_token);

        MD5Diff manifest = Json.ReadRecord<MD5Diff>("{\"AssetsBundleMD5List\":[{\"key\":\"a\",\"value\":\"1\"},{\"key\":\"b\"},{}]}");
        c.Equal("manifest entries", 3, manifest.AssetsBundleMD5List.Count);
        c.Equal("an entry without value has \"\"", "", manifest.AssetsBundleMD5List[1].value);
        c.Equal("an empty entry", "{\"key\":\"\",\"value\":\"\"}", Json.WriteRecord(manifest.AssetsBundleMD5List[2]));
        c.Equal("a null list is empty", 0, Json.ReadRecord<MD5Diff>("{\"AssetsBundleMD5List\":null}").AssetsBundleMD5List.Count);

        AssetBundleServer config = Json.ReadRecord<AssetBundleServer>("{\"version\":null,\"lottery\":\"L\",\"bogus\":true}");
        c.True("absent and null configuration members stay null", config.version == null && config.resurl == null);
        c.Equal("configuration member", "L", config.lottery);

        Json.Value tree = Json.Parse("{\"appid\":\"t\",\"platform\":\"9\"}");
        c.Equal("a record read from a tree", "{\"contentType\":\"application/json\",\"platform\":\"9\",\"version\":\"\",\"appid\":\"t\",\"access_token\":\"\"}",
                Json.WriteRecord(Json.ReadRecord<PostHeaderData>(tree)));
        c.Decodes("a tree of the wrong shape has no position", "JSON decoding failed: appid: expected a string, found a number",
                  () => Json.ReadRecord<PostHeaderData>(Json.Parse("{\"appid\":1}")));
    }

    // Fields filled only by the reader are initialised explicitly, as the compiler cannot see
    // reflection assign them.

    // A record as the C++ side's test record: the expected texts are the C++ writer's.
    class Sample
    {
        public int i = 7;
        public long l = 0;
        public float f = 0f;
        public double d = 0.0;
        public bool b = false;
        public string s = "dflt";
        public List<int> v = new List<int>();
        public List<AssetsBundleMD5> list = new List<AssetsBundleMD5>();
        public PostHeaderData head = new PostHeaderData();
        public uint u = 0;
    }

    static void Numbers(Checks c)
    {
        // Shortest texts that read back, laid out as std::to_chars does.
        // A tie in length goes to plain digits: 10000 and 0.001 against 1e+04 and 1e-03.
        double[] doubles = { 0.1, 1e21, 123456789012345680000.0, -0.0, 5e-324, 1.7976931348623157e308, 100000.0, 10000.0, 0.001, 0.0001, 2.5e-5 };
        c.Equal("doubles written", "0.1 1e+21 123456789012345683968 -0 5e-324 1.7976931348623157e+308 1e+05 10000 0.001 1e-04 2.5e-05",
                string.Join(" ", Array.ConvertAll(doubles, d => Json.Write(Json.Value.Number(d)))));
        float[] floats = { 0.1f, 16777217f, 3.4028235e38f, 1e-45f, 1.1f };
        c.Equal("floats written", "0.1 16777216 3.4028235e+38 1e-45 1.1", string.Join(" ", Array.ConvertAll(floats, f => Json.Write(Json.Value.Number(f)))));

        Sample read = Json.ReadRecord<Sample>("{\"i\":3.0,\"l\":1200e-2,\"f\":1.1,\"d\":0.1,\"b\":true,\"s\":\"x\",\"v\":[1,2,3],\"u\":5,\"head\":{\"platform\":\"7\"}}");
        c.Equal("numbers read as exact integers and nearest values",
                "{\"i\":3,\"l\":12,\"f\":1.1,\"d\":0.1,\"b\":true,\"s\":\"x\",\"v\":[1,2,3],\"list\":[],\"head\":{\"contentType\":\"application/json\",\"platform\":\"7\",\"version\":\"\",\"appid\":\"\",\"access_token\":\"\"},\"u\":5}",
                Json.WriteRecord(read));
        c.Equal("a double too small reads as negative zero", "-0", Json.Write(Json.Value.Number(Json.ReadRecord<Sample>("{\"d\":-1e-400}").d)));
        c.Equal("the largest double", double.MaxValue, Json.ReadRecord<Sample>("{\"d\":1.7976931348623157e308}").d);
        c.Equal("the largest float", float.MaxValue, Json.ReadRecord<Sample>("{\"f\":3.4028235e38}").f);
        c.Equal("a float rounds to nearest", 16777216f, Json.ReadRecord<Sample>("{\"f\":16777217}").f);
        c.Equal("a subnormal double", 1e-318, Json.ReadRecord<Sample>("{\"d\":1e-318}").d);

        string[][] faults =
        {
            new[] { "{\"i\":3.5}", "JSON decoding failed at line 1, column 6 (byte 5): i: expected an integer, found 3.5" },
            new[] { "{\"i\":2147483648}", "JSON decoding failed at line 1, column 6 (byte 5): i: expected an integer from -2147483648 to 2147483647, found 2147483648" },
            new[] { "{\"l\":1e19}", "JSON decoding failed at line 1, column 6 (byte 5): l: expected an integer from -9223372036854775808 to 9223372036854775807, found 1e19" },
            new[] { "{\"u\":-1}", "JSON decoding failed at line 1, column 6 (byte 5): u: expected an integer from 0 to 4294967295, found -1" },
            new[] { "{\"f\":3.4028236e38}", "JSON decoding failed at line 1, column 6 (byte 5): f: the number 3.4028236e38 is too large for a float" },
            new[] { "{\"d\":1e309}", "JSON decoding failed at line 1, column 6 (byte 5): d: the number 1e309 is too large for a double" },
            new[] { "{\"i\":" + new string('1', 50) + "}", "JSON decoding failed at line 1, column 6 (byte 5): i: expected an integer from -2147483648 to 2147483647, found " + new string('1', 40) + "..." },
            new[] { "{\"v\":[1,\"2\"]}", "JSON decoding failed at line 1, column 12 (byte 11): v[1]: expected an integer, found a string" },
            new[] { "{\"head\":{\"platform\":7}}", "JSON decoding failed at line 1, column 21 (byte 20): head.platform: expected a string, found a number" },
        };
        foreach (string[] fault in faults)
        {
            string text = fault[0];
            c.Decodes("Sample from " + text, fault[1], () => Json.ReadRecord<Sample>(text));
        }
        bool refused = false;
        try
        {
            Json.Value.Number(double.NaN);
        }
        catch (ArgumentException)
        {
            refused = true;
        }
        c.True("NaN has no JSON text", refused);
    }

    enum Mode { Off = 0, On = 2 }

    // Field types of the managed side alone; written and read back here only.
    class Extras
    {
        public Mode mode = Mode.On;
        public int? count = 4;
        public int[] codes = null;
        public Dictionary<string, int> weights = null;
        public Vector3 position;
        public Json.Value extra = null;
        public PostHeaderData header = new PostHeaderData { platform = "9" };
        public readonly int skipped = 5;
        public string Name { get; set; }
    }

    static void ManagedFieldTypes(Checks c)
    {
        c.Equal("fields in order, then properties; readonly fields left out",
                "{\"mode\":2,\"count\":4,\"codes\":null,\"weights\":null,\"position\":{\"x\":0,\"y\":0,\"z\":0},\"extra\":null," +
                "\"header\":{\"contentType\":\"application/json\",\"platform\":\"9\",\"version\":\"\",\"appid\":\"\",\"access_token\":\"\"},\"Name\":\"n\"}",
                Json.WriteRecord(new Extras { Name = "n" }));
        Extras read = Json.ReadRecord<Extras>(
            "{\"header\":{\"appid\":\"x\"},\"count\":null,\"mode\":0,\"codes\":[1,2],\"weights\":{\"a\":1,\"b\":2,\"a\":3}," +
            "\"position\":{\"y\":2.5},\"extra\":{\"k\":[1.50,null]},\"Name\":\"m\",\"skipped\":9}");
        c.Equal("enums read as integers", Mode.Off, read.mode);
        c.True("null empties a Nullable", read.count == null);
        c.Equal("an array", "1,2", string.Join(",", Array.ConvertAll(read.codes, x => x.ToString())));
        c.Equal("a dictionary, first of repeated keys", "a=1 b=2", "a=" + read.weights["a"] + " b=" + read.weights["b"]);
        c.True("a struct record", read.position.Equals(new Vector3(0f, 2.5f, 0f)));
        c.Equal("a tree keeps number texts", "{\"k\":[1.50,null]}", Json.Write(read.extra));
        c.Equal("a nested record is filled in place and keeps its defaults", "9 x", read.header.platform + " " + read.header.appid);
        c.Equal("a property", "m", read.Name);
        c.Equal("a readonly field is not read", 5, read.skipped);
        c.Equal("an array as the whole document", 3, Json.ReadRecord<List<int>>("[1,2,3]").Count);
        c.True("a Nullable document of just null", Json.ReadRecord<int?>("null") == null);
        c.Decodes("a wrong element of a dictionary", "JSON decoding failed at line 1, column 21 (byte 20): weights.b: expected an integer, found a boolean",
                  () => Json.ReadRecord<Extras>("{\"weights\":{\"b\":true}}"));
    }

    static void Trees(Checks c)
    {
        Json.Value tree = Json.Parse(" {\"b\":[true,false,null,{}],\"a\":1.50,\"a\":-0,\"s\":\"\\u00e9\"} ");
        c.Equal("members in document order, duplicates kept", "{\"b\":[true,false,null,{}],\"a\":1.50,\"a\":-0,\"s\":\"\\u00E9\"}", Json.Write(tree));
        c.Equal("Count", 4, tree.Count);
        c.Equal("the indexer finds the first member", "1.50", tree["a"].NumberText());
        c.True("an absent member is null", tree["none"] == null);
        c.Equal("index into an array", Json.Type.Null, tree["b"][2].Type);
        c.True("HasDuplicateMembers", tree.HasDuplicateMembers());
        c.Equal("AsInt64 of an exact integer", 300L, Json.Parse("3e2").AsInt64());
        c.Equal("MemberText of a number", "1.50", Json.MemberText(tree, "a"));
        Json.Value built = Json.Value.Object();
        built.Add("n", 5L);
        built.Add("list", Json.Value.Array()).Push("x");
        built.Set("n", 2.5);
        built["t"] = true;
        c.Equal("a built tree", "{\"n\":2.5,\"list\":[\"x\"],\"t\":true}", Json.Write(built));
        c.True("trees compare by content", Json.Parse(Json.Write(built)).Equals(built));
        c.Decodes("a value of the wrong type", "JSON decoding failed: expected a string, found a number", () => Json.Parse("1").AsString());
        c.Decodes("AsInt64 of a fraction", "JSON decoding failed: expected an integer, found 3.5", () => Json.Parse("3.5").AsInt64());
        c.Decodes("NumberFromText", "JSON decoding failed: \"01\" is not a JSON number", () => Json.Value.NumberFromText("01"));
    }

    // Texts that the C++ parser refuses, with its messages: the same words at the same place.
    static void DecodingErrors(Checks c)
    {
        string[][] cases =
        {
            new[] { "", "JSON decoding failed at line 1, column 1 (byte 0): the text holds no JSON value (it is empty or only whitespace)" },
            new[] { "[1,]", "JSON decoding failed at line 1, column 4 (byte 3): a trailing comma before ']' is not allowed" },
            new[] { "{\"a\":1,}", "JSON decoding failed at line 1, column 8 (byte 7): a trailing comma before '}' is not allowed" },
            new[] { "[1", "JSON decoding failed at line 1, column 3 (byte 2): missing a comma or ']' after an array element" },
            new[] { "{\"a\" 1}", "JSON decoding failed at line 1, column 6 (byte 5): missing a colon after a member name" },
            new[] { "{a:1}", "JSON decoding failed at line 1, column 2 (byte 1): expected a member name in double quotes" },
            new[] { "\"abc", "JSON decoding failed at line 1, column 5 (byte 4): unterminated string (the closing quotation mark is missing)" },
            new[] { "\"a\tb\"", "JSON decoding failed at line 1, column 3 (byte 2): a control character in a string must be written as an escape" },
            new[] { "\"\\u12\"", "JSON decoding failed at line 1, column 2 (byte 1): a \\u escape needs four hex digits" },
            new[] { "\"\\uD800\"", "JSON decoding failed at line 1, column 2 (byte 1): a \\u escape of a high surrogate must be followed by one of a low surrogate" },
            new[] { "\"\\uDC00\"", "JSON decoding failed at line 1, column 9 (byte 8): a \\u escape in the string before this point is a lone surrogate, which is no character" },
            new[] { "1.", "JSON decoding failed at line 1, column 3 (byte 2): missing digits after the decimal point of a number" },
            new[] { "01", "JSON decoding failed at line 1, column 2 (byte 1): unexpected text after the JSON value" },
            new[] { "\"\U0001F600\" x", "JSON decoding failed at line 1, column 5 (byte 7): unexpected text after the JSON value" },
            new[] { " \n [1,\n  2,\n  x]", "JSON decoding failed at line 4, column 3 (byte 14): expected a value (an object, array, string, number, true, false or null)" },
            new[] { "[1\0]", "JSON decoding failed at line 1, column 3 (byte 2): a NUL byte is not allowed in JSON text" },
            new[] { "\uFEFF", "JSON decoding failed at line 1, column 1 (byte 3): the text holds no JSON value (it is empty or only whitespace)" },
            new[] { new string('[', 513), "JSON decoding failed at line 1, column 514 (byte 513): arrays and objects are nested deeper than 512 levels" },
        };
        foreach (string[] row in cases)
        {
            string text = row[0];
            c.Decodes("Parse of " + Printable(text), row[1], () => Json.Parse(text));
        }
        c.Equal("512 levels are allowed", 1024, Json.Write(Json.Parse(new string('[', 512) + new string(']', 512))).Length);

        c.Decodes("MD5Diff with a number for a digest",
                  "JSON decoding failed at line 1, column 56 (byte 55): AssetsBundleMD5List[1].value: expected a string, found a number",
                  () => Json.ReadRecord<MD5Diff>("{\"AssetsBundleMD5List\":[{\"key\":\"a\"},{\"key\":\"b\",\"value\":3}]}"));
        c.Decodes("a cut manifest", "JSON decoding failed at line 1, column 49 (byte 48): missing a comma or '}' after an object member",
                  () => Json.ReadRecord<MD5Diff>("{\"AssetsBundleMD5List\":[{\"key\":\"a\",\"value\":\"1\"}]"));
        c.Decodes("PostHeaderData of just null", "JSON decoding failed at line 1, column 5 (byte 4): expected an object, found null",
                  () => Json.ReadRecord<PostHeaderData>("null"));
        c.Decodes("AssetBundleServer with a number", "JSON decoding failed at line 1, column 11 (byte 10): resurl: expected a string, found a number",
                  () => Json.ReadRecord<AssetBundleServer>("{\"resurl\":1}"));
        // A C# string can hold what UTF-8 cannot: a lone surrogate is refused where it stands.
        c.Decodes("a lone surrogate in the text",
                  "JSON decoding failed at line 1, column 3 (byte 2): invalid text: the character U+D800 is a lone surrogate, which is no character",
                  () => Json.Parse("[\"\uD800\"]"));
        c.Equal("a lone surrogate is written as U+FFFD", "\"a\\uFFFDb\"", Json.Write(Json.Value.String("a\uDC00b")));
    }

    static string Printable(string text)
    {
        StringBuilder shown = new StringBuilder();
        foreach (char ch in text.Length > 20 ? text.Substring(0, 20) + "..." : text)
        {
            if (ch < 0x20 || ch > 0x7E) shown.Append("\\u").Append(((int)ch).ToString("X4"));
            else shown.Append(ch);
        }
        return shown.ToString();
    }

    static void SharedConstants(Checks c)
    {
        c.Equal("TAG_AND as UTF-8", "51-65-6C-76-61-6E-5F-53-44-4B-20-EF-BC-9A", BitConverter.ToString(Encoding.UTF8.GetBytes(PlatformDefine.TAG_AND)));
        c.Equal("an enum field is written as its number", "{\"mode\":13}", Json.WriteRecord(new StepRecord()));
    }

    class StepRecord
    {
        public eGameStep mode = eGameStep.GamingLoop;
    }
}
