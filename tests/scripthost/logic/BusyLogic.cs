// A logic that talks to its game server and its SDK as a busy game does: every frame it keeps a
// few POSTs in flight and checks each reply, it checks every SDK callback and reads the login
// record on each login, and now and then it forces a full collection while the boot layer holds
// what crossed. A thread of its own allocates meanwhile, so that collections also begin off the
// main thread. The test reads the counts through Count.
using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using Downloader;
using Engine;
using Platform.And;

namespace Logic
{
    public static class LogicMain
    {
        static string url;
        static int inFlight;
        static int limit;
        static int target;
        static int sent;
        static int replyLength;
        static int collectEvery;
        static int replies;
        static int errors;
        static int wrong;
        static int callbacks;
        static int records;
        static int badRecords;
        static int objects;
        static int arrays;
        static int maps;
        static int objectArrays;
        static int streams;
        static Thread churn;
        static volatile bool stopChurn;
        static volatile int churned;

        public static void LoginMainInitial()
        {
            NetAction.OnResMessage += OnReply;
            NetAction.OnResErrorMessage += OnError;
            SdkPFAction.OnSDKCallback += OnSdk;
            TimerMgr.Run(EveryFrame());
        }

        static IEnumerator EveryFrame()
        {
            while (true)
            {
                OnTick();
                yield return null;
            }
        }

        // Starts polling `serverUrl`: `requests` POSTs in all, at most `parallel` at once, each
        // reply `length` characters long; a full collection every `every` replies and callbacks.
        public static void Poll(string serverUrl, int requests, int parallel, int length, int every)
        {
            url = serverUrl;
            target = requests;
            limit = parallel;
            replyLength = length;
            collectEvery = every;
        }

        // The logic's own thread allocates one batch (about 256 KiB) each time the main thread
        // lets it, so that collections begin there too, as often on a slow machine as on a fast one.
        static readonly SemaphoreSlim batches = new SemaphoreSlim(0);

        public static void StartChurn()
        {
            stopChurn = false;
            churn = new Thread(() =>
            {
                var kept = new object[256];
                int i = 0;
                while (true)
                {
                    batches.Wait();
                    if (stopChurn) break;
                    for (int n = 0; n < 128; n++) kept[i++ & 255] = new byte[1024 + (i & 2047)];
                    churned = i;
                }
            });
            churn.Start();
        }

        public static void StopChurn()
        {
            stopChurn = true;
            if (churn == null) return;
            batches.Release();
            churn.Join();
            churn = null;
        }

        static void Churn()
        {
            if (churn != null && batches.CurrentCount < 4) batches.Release();
        }

        // 0 replies, 1 errors, 2 wrong payloads, 3 callbacks, 4 login records read, 5 bad records,
        // 6 engine objects seen, 7 allocations of the logic's own thread, 8 byte arrays, 9 maps,
        // 10 object arrays, 11 streams.
        public static int Count(int which)
        {
            switch (which)
            {
                case 0: return replies;
                case 1: return errors;
                case 2: return wrong;
                case 3: return callbacks;
                case 4: return records;
                case 5: return badRecords;
                case 6: return objects;
                case 7: return churned;
                case 8: return arrays;
                case 9: return maps;
                case 10: return objectArrays;
                default: return streams;
            }
        }

        // Handlers of the other payloads the boot layer hands over, for the test to call.
        public static Action<byte[]> BytesHandler()
        {
            return bytes =>
            {
                if (bytes.Length == 65536 && bytes[0] == 0 && bytes[65535] == 0xff) arrays++; else wrong++;
                Collect(arrays);
            };
        }

        public static Action<Dictionary<string, string>> MapHandler()
        {
            return map =>
            {
                string value;
                if (map.Count == 64 && map.TryGetValue("key 63", out value) && value == "value é 63") maps++; else wrong++;
                Collect(maps);
            };
        }

        public static Action<GameObject[]> ObjectsHandler()
        {
            return found =>
            {
                if (found.Length == 3 && found[0] != null && found[0].name == "Busy" && found[1] == null && found[2].name == "Busy") objectArrays++; else wrong++;
                Collect(objectArrays);
            };
        }

        public static Action<MemoryStream> StreamHandler()
        {
            return stream =>
            {
                if (stream.Length == 65536 && stream.ReadByte() == 0) streams++; else wrong++;
                Collect(streams);
            };
        }

        static void Collect(int count)
        {
            if (count % 32 == 0) Churn();
            if (collectEvery > 0 && count % collectEvery == 0) GC.Collect();
        }

        static void OnTick()
        {
            Churn();
            while (url != null && inFlight < limit && sent < target)
            {
                NetAction.OnPost.Invoke(url, "{\"seq\":" + sent + ",\"text\":\"\u00e9\u4e2d\ud83d\ude00\"}", "{}");
                inFlight++;
                sent++;
            }
            // Scene objects cross as the face's objects, found by name and by path.
            GameObject found = GameObject.Find("Busy");
            if (found != null && found.name == "Busy") objects++;
        }

        static void OnReply(string from, string text)
        {
            inFlight--;
            replies++;
            Churn();
            // The reply is ASCII with one character from outside the BMP at its end.
            if (text.Length != replyLength || text[text.Length - 3] != '\ud83d' || text[0] != '{') wrong++;
            if (collectEvery > 0 && replies % collectEvery == 0) GC.Collect();
        }

        static void OnError(string from)
        {
            inFlight--;
            errors++;
        }

        static void OnSdk(eSdkCBCode code, string msg)
        {
            callbacks++;
            if (callbacks % 32 == 0) Churn();
            if (code == eSdkCBCode.CODE_Login_Win)
            {
                SdkLoginInfo info = SDKMgr.Instance.GetSkdLoginInfo;
                if (info != null && info.uid == msg.Substring(msg.IndexOf("\"uid\":\"") + 7, 8)) records++;
                else badRecords++;
            }
            if (collectEvery > 0 && callbacks % (collectEvery * 20) == 0) GC.Collect();
        }
    }
}
