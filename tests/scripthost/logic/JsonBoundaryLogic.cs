// JsonBoundaryLogic: the face's Engine.Json as a logic meets it, where the engine's parser and
// writer are reached across the managed boundary. ManagedFaceTest compares ParseThenWrite and
// ReadManifest with the C++ engine's own results for the same texts; Run() checks what a UTF-8
// text cannot hold (lone surrogates of a C# string) and use from a thread of the logic's own,
// and returns "" when every check holds, otherwise one line per failed check.
using System;
using System.Collections.Generic;
using System.Text;
using System.Threading;
using Downloader;
using Engine;

public static class JsonBoundaryLogic
{
    // The text written again, or the decoding error's message.
    public static string ParseThenWrite(string text)
    {
        try
        {
            return Json.Write(Json.Parse(text));
        }
        catch (Json.DecodeError error)
        {
            return error.Message;
        }
    }

    // The manifest read from the text and written again, or the decoding error's message.
    public static string ReadManifest(string text)
    {
        try
        {
            return Json.WriteRecord(Json.ReadRecord<MD5Diff>(text));
        }
        catch (Json.DecodeError error)
        {
            return error.Message;
        }
    }

    // How many elements and members each container of the tree has, in document order: the
    // tree's shape, which the text alone does not show when containers are nested.
    public static string Shape(string text)
    {
        StringBuilder shape = new StringBuilder();
        AddShape(Json.Parse(text), shape);
        return shape.ToString();
    }

    static void AddShape(Json.Value value, StringBuilder shape)
    {
        if (value.IsArray)
        {
            shape.Append('[').Append(value.Count);
            foreach (Json.Value item in value.Items) AddShape(item, shape);
            shape.Append(']');
        }
        else if (value.IsObject)
        {
            shape.Append('{').Append(value.Count);
            foreach (Json.Member member in value.Members) AddShape(member.Value, shape);
            shape.Append('}');
        }
    }

    public static string Run()
    {
        List<string> failures = new List<string>();
        Action<string, string, string> equal = (what, expected, got) =>
        {
            if (expected != got) failures.Add(what + ": expected \"" + expected + "\", got \"" + got + "\"");
        };

        // A lone surrogate of the logic's string and a fault of the record: the first in the text
        // is the one reported, with the place where it stands.
        string prefix = "{\"AssetsBundleMD5List\":[{\"key\":";
        equal("a record's fault before a lone surrogate",
              "JSON decoding failed at line 1, column " + (prefix.Length + 1) + " (byte " + prefix.Length +
                  "): AssetsBundleMD5List[0].key: expected a string, found a number",
              ReadManifest(prefix + "1}],\"x\":\"\uD800\"}"));
        equal("a lone surrogate before a record's fault",
              "JSON decoding failed at line 1, column 7 (byte 6): invalid text: the character U+DC00 is a lone surrogate, which is no character",
              ReadManifest("{\"x\":\"\uDC00\",\"AssetsBundleMD5List\":[{\"key\":1}]}"));
        equal("a lone surrogate after a syntax fault",
              "JSON decoding failed at line 1, column 4 (byte 3): missing a comma or ']' after an array element",
              ParseThenWrite("[1 \"\uDBFF\"]"));
        equal("a lone surrogate in a member name",
              "JSON decoding failed at line 1, column 4 (byte 4): invalid text: the character U+DBFF is a lone surrogate, which is no character",
              ParseThenWrite("{\"\u00E9\uDBFF\":1}"));
        // Written, a lone surrogate is one U+FFFD, a pair one escaped character.
        Json.Value strings = Json.Value.Array();
        strings.Push("\uDC00a\uD800");
        strings.Push(Json.Parse("\"\\uD83D\\uDE00\""));
        equal("lone surrogates written", "[\"\\uFFFDa\\uFFFD\",\"\\uD83D\\uDE00\"]", Json.Write(strings));

        // Text, tree and numbers from a thread of the logic's own, beside the main thread.
        string fromThread = null;
        Thread worker = new Thread(() =>
        {
            try
            {
                Json.Value tree = Json.Parse("{\"n\":12345678901234567890,\"d\":0.1,\"s\":\"\\u00e9\"}");
                fromThread = Json.Write(tree) + " " + tree["d"].AsDouble().ToString("R") + " " +
                             Json.WriteRecord(Json.ReadRecord<MD5Diff>("{\"AssetsBundleMD5List\":[{\"key\":\"k\"}]}"));
            }
            catch (Exception error)
            {
                fromThread = error.GetType().Name + ": " + error.Message;
            }
        });
        worker.Start();
        worker.Join();
        equal("JSON on a thread of the logic's own",
              "{\"n\":12345678901234567890,\"d\":0.1,\"s\":\"\\u00E9\"} 0.1 {\"AssetsBundleMD5List\":[{\"key\":\"k\",\"value\":\"\"}]}",
              fromThread);

        // Records and trees whose events fill many chunks of the writer's tape.
        MD5Diff large = new MD5Diff();
        StringBuilder manyChunks = new StringBuilder("{\"AssetsBundleMD5List\":[");
        for (int i = 0; i < 3000; ++i)
        {
            string key = "a\u00E9\"" + i;
            large.AssetsBundleMD5List.Add(new AssetsBundleMD5 { key = key, value = i % 7 == 0 ? "" : "v" + i });
            if (i > 0) manyChunks.Append(',');
            manyChunks.Append("{\"key\":\"a\\u00E9\\\"").Append(i).Append("\",\"value\":\"").Append(i % 7 == 0 ? "" : "v" + i).Append("\"}");
        }
        manyChunks.Append("]}");
        string written = Json.WriteRecord(large);
        equal("a record of many chunks", manyChunks.ToString(), written);
        equal("its tree written again", written, Json.Write(Json.Parse(written)));
        equal("a record read back from it", written, Json.WriteRecord(Json.ReadRecord<MD5Diff>(written)));

        // A write that fails half-way (NaN has no text) leaves nothing behind for the next one.
        bool refused = false;
        try
        {
            Json.WriteRecord(new double[] { 1, 2, double.NaN });
        }
        catch (ArgumentException)
        {
            refused = true;
        }
        equal("NaN in a record refused", "True", refused.ToString());
        equal("the next write", "[1,2.5]", Json.WriteRecord(new double[] { 1, 2.5 }));
        return string.Join("\n", failures.ToArray());
    }
}
