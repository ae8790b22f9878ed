// A web request of the logic's, on the engine's HTTP transport (its body limit, proxy rules and
// redirect policy; headers the logic sets itself never follow a redirect to another server).
// Send() starts it and returns it; the logic then yields it in a routine, or polls isDone, and
// reads status (the HTTP status, 0 on a network error), text, bytes and error, or hears
// `completed`. The result arrives on the main thread, in the frame's network phase. The request belongs to the logic's domain: when the domain goes,
// a request in flight is cancelled and never finishes. Main thread only.
//
//   IEnumerator Fetch() {
//       var request = WebRequest.Post(url, "{\"a\":1}", "application/json");
//       request.SetHeader("X-Token", token);
//       yield return request.Send();
//       if (request.error != null) Log.Error(request.error); else Use(request.text);
//   }
//   TimerMgr.Run(Fetch());
using System;
using System.Collections.Generic;
using System.Text;

namespace Engine
{
    public sealed class WebRequest
    {
        readonly string method;
        readonly byte[] body;
        readonly List<string> headerNames = new List<string>();
        readonly List<string> headerValues = new List<string>();
        long handle;
        bool sent;
        byte[] received;
        string decoded;

        WebRequest(string method, string url, byte[] body)
        {
            if (url == null) throw new ArgumentNullException("url");
            this.method = method;
            this.url = url;
            this.body = body;
        }

        // A GET of `url`.
        public static WebRequest Get(string url) { return new WebRequest("GET", url, null); }

        // A POST of `body` (sent as UTF-8; null for none) to `url`, with the Content-Type
        // `contentType` unless that is null.
        public static WebRequest Post(string url, string body, string contentType)
        {
            var request = new WebRequest("POST", url, body == null ? null : Encoding.UTF8.GetBytes(body));
            if (contentType != null) request.SetHeader("Content-Type", contentType);
            return request;
        }

        // Adds a request header, sent in the order they were set. Before Send only.
        public void SetHeader(string name, string value)
        {
            if (sent) throw new InvalidOperationException("the web request to " + url + " is sent already: set its headers before Send()");
            if (name == null) throw new ArgumentNullException("name");
            headerNames.Add(name);
            headerValues.Add(value ?? "");
        }

        // Starts the request and returns it; a second Send does nothing. A request that cannot
        // start (an unsafe header) is done at once with its reason in `error`.
        public WebRequest Send()
        {
            if (sent) return this;
            sent = true;
            string refused;
            handle = Downloader.Native.WebSend(this, method, url, headerNames.ToArray(), headerValues.ToArray(), body, out refused);
            if (handle == 0 && !isDone) Done(0, null, refused, url);
            return this;
        }

        // Ends a request in flight: it is done, with status 0 and an error that says so.
        public void Abort()
        {
            if (isDone || handle == 0) return;
            Downloader.Native.WebAbort(handle);
            Done(0, null, "the web request to " + url + " was aborted", url);
        }

        public bool isDone { get; private set; }
        // The URL as the engine reports it once done (escaped, after redirects); before, as given.
        public string url { get; private set; }
        // The HTTP status; 0 before the end and on a network error.
        public int status { get; private set; }
        // Null on success; the engine's text for a network error or an HTTP status of 400 or above.
        public string error { get; private set; }
        // The response body (empty before the end and on a network error).
        public byte[] bytes { get { return received ?? new byte[0]; } }
        public string text { get { return decoded ?? (decoded = received == null ? "" : Encoding.UTF8.GetString(received)); } }

        // What a routine that yields it waits on: 0 once done.
        internal long WaitHandle()
        {
            if (!sent) throw new InvalidOperationException("the web request to " + url + " was yielded before Send()");
            return isDone ? 0 : handle;
        }

        // Called once, on the main thread, when the request is done (at once for a handler added
        // after that); a handler that throws is one error line.
        public event Action<WebRequest> completed
        {
            add
            {
                if (value == null) return;
                if (isDone) value(this);
                else onCompleted += value;
            }
            remove { onCompleted -= value; }
        }

        Action<WebRequest> onCompleted;

        void Done(int status, byte[] bytes, string error, string url)
        {
            this.status = status;
            received = bytes;
            decoded = null;
            this.error = error;
            this.url = url;
            isDone = true;
            Action<WebRequest> handlers = onCompleted;
            onCompleted = null;
            if (handlers != null) handlers(this);
        }

        // The host, when the engine's request has finished.
        static void Finish(WebRequest request, int status, byte[] bytes, string error, string url)
        {
            request.Done(status, bytes, error, url);
        }
    }
}
