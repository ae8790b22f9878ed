package org.hotboot.dev;

import android.view.Window;
import java.io.BufferedWriter;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.UncheckedIOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import org.hotboot.engine.Player;

/**
 * The desktop's stand-in for the app's Android activity: every public method the engine's call
 * table calls, with the device's names and parameter lists, answering as a device would.
 *
 * <p>Answers go asynchronously, from the one daemon thread "hotboot-dev-answers", through {@link
 * Player#sendMessage} to the scene object and method received with {@code InitAnd} (the device
 * queries answer to the names they receive). Until {@code InitAnd} has named them, the requests
 * that pass no names are recorded and answered to nobody. {@link #runOnUiThread} runs its runnable
 * on a daemon thread of its own, "hotboot-dev-ui", as a device runs it on its UI thread.
 *
 * <p>Record: when the system property "hotboot.dev.record" names a file (or after {@link
 * #setRecordFile}), every call and every answer appends one line of compact JSON to it, flushed
 * before the call answers: {"method":"InitAnd","args":["SDKMgr","OnJavaCB"],"thread":"main"}
 * (a Runnable argument as its class name; the window's setFlags as "Window.setFlags"), and
 * {"answer":"OnJavaCB","text":"..."}. The file is appended to, never truncated. The access token
 * of the login answer never reaches it: the record shows "(hidden)" in its place.
 *
 * <p>Test controls, from the system property "hotboot.dev.controls" (comma-separated) or {@link
 * #setControls}: "fail-init", "answer-twice", "answer-late=MILLIS", "never-answer",
 * "throw=METHOD". Any thread may call any method.
 */
public class DevActivity {
    public static final String RECORD_PROPERTY = "hotboot.dev.record";
    public static final String CONTROLS_PROPERTY = "hotboot.dev.controls";

    // A device hands out a fresh token per login session; one per run is enough here.
    private static final String ACCESS_TOKEN = randomToken();
    private static final long IDLE_SECONDS = 1;

    // Each a single thread that ends when idle, so that an activity nobody holds goes away.
    private final ScheduledThreadPoolExecutor answers =
            new ScheduledThreadPoolExecutor(1, r -> daemon(r, "hotboot-dev-answers"));
    private final ThreadPoolExecutor ui = new ThreadPoolExecutor(1, 1, IDLE_SECONDS,
            TimeUnit.SECONDS, new LinkedBlockingQueue<>(), r -> daemon(r, "hotboot-dev-ui"));
    private final DevWindow window = new DevWindow(this);

    private final Object recordLock = new Object();
    private Writer record;

    private volatile Controls controls = Controls.parse("");
    private volatile String answerObject;
    private volatile String answerMethod;

    public DevActivity() {
        answers.setKeepAliveTime(IDLE_SECONDS, TimeUnit.SECONDS);
        answers.allowCoreThreadTimeOut(true);
        ui.allowCoreThreadTimeOut(true);
        setControls(System.getProperty(CONTROLS_PROPERTY, ""));
        String path = System.getProperty(RECORD_PROPERTY);
        if (path != null && !path.isEmpty()) setRecordFile(path);
    }

    // ---- Test controls and the record ----

    /** Replaces the test controls by these (comma-separated; "" for none). */
    public void setControls(String commaSeparated) {
        controls = Controls.parse(commaSeparated == null ? "" : commaSeparated);
    }

    /** Appends the record to this file from now on (created when missing); null or "": none. */
    public void setRecordFile(String path) {
        synchronized (recordLock) {
            closeRecord();
            if (path == null || path.isEmpty()) return;
            try {
                record = new BufferedWriter(new OutputStreamWriter(
                        new FileOutputStream(path, true), StandardCharsets.UTF_8));
            } catch (IOException e) {
                throw new UncheckedIOException("dev activity: cannot open the record " + path, e);
            }
        }
    }

    // ---- Device queries ----

    public void GetDeviceBrand(String gbName, String cbName) {
        call("GetDeviceBrand", gbName, cbName);
        answer(gbName, cbName, envelope(1, "hotboot-desktop"));
    }

    public void GetCutLauguage(String gbName, String cbName) {
        call("GetCutLauguage", gbName, cbName);
        answer(gbName, cbName, envelope(2, "en"));
    }

    public void openApiGetDeviceInfo(String gbName, String method) {
        call("openApiGetDeviceInfo", gbName, method);
        String info = "{\"udid\":\"dev-udid-1\",\"clientVersion\":\"1.0.0\"}";
        answer(gbName, method, "{\"jsonString\":" + Json.quote(info) + "}");
    }

    // ---- Session ----

    public void InitAnd(String gbName, String cbName) {
        call("InitAnd", gbName, cbName);
        answerObject = gbName;
        answerMethod = cbName;
        reply(controls.failInit ? envelope(4, "dev activity: init fails as asked") : envelope(3, ""));
    }

    public void LoginSdk() {
        call("LoginSdk");
        reply(envelope(5, loginRecord(ACCESS_TOKEN)), envelope(5, loginRecord("(hidden)")));
    }

    public void LogoutSdk() {
        call("LogoutSdk");
        reply(envelope(7, ""));
    }

    public void ExitSdk() {
        call("ExitSdk");
    }

    public void SetUserExtData(String record) {
        call("SetUserExtData", record);
    }

    public void ShopingSdk(String order) {
        call("ShopingSdk", order);
        reply(envelope(8, order));
    }

    // ---- Web pages ----

    public void WV_LoadURL_Lottery(String url) {
        call("WV_LoadURL_Lottery", url);
    }

    public void WV_LoadURL_Center(String url) {
        call("WV_LoadURL_Center", url);
    }

    public void WV_LoadURL_HomePage(String url) {
        call("WV_LoadURL_HomePage", url);
    }

    // ---- Calendar ----

    public void StartGetPermissionCalendar() {
        call("StartGetPermissionCalendar");
        reply(envelope(11, "1"));
    }

    public void StartRequestPermissionCalendar() {
        call("StartRequestPermissionCalendar");
        reply(envelope(11, "1"));
    }

    public void DeleteCalendarEvent(String event) {
        call("DeleteCalendarEvent", event);
    }

    public void DeleteCalendarEventByTitle(String title) {
        call("DeleteCalendarEventByTitle", title);
    }

    public void AddCalendarEvent(String title, String des, long time, int previousDate) {
        call("AddCalendarEvent", title, des, time, previousDate);
        reply(envelope(16, ""));
    }

    // ---- Other apps ----

    public void InstallApk(String path) {
        call("InstallApk", path);
        reply(envelope(14, ""));
    }

    public void IsAppInstalled(String packageName) {
        call("IsAppInstalled", packageName);
        reply(envelope(12, "0"));
    }

    public void StartAnotherApp(String packageName) {
        call("StartAnotherApp", packageName);
    }

    // ---- Window and UI thread ----

    public void runOnUiThread(Runnable action) {
        call("runOnUiThread", action == null ? null : action.getClass().getName());
        ui.execute(() -> {
            try {
                action.run();
            } catch (RuntimeException | Error e) {
                write("{\"uiFailed\":" + Json.quote(e.toString()) + "}");
            }
        });
    }

    public Window getWindow() {
        call("getWindow");
        return window;
    }

    // ---- Permissions and notifications ----

    public void StartGetPermission() {
        call("StartGetPermission");
        reply(envelope(13, "1"));
    }

    public void StartRequestPermission() {
        call("StartRequestPermission");
        reply(envelope(13, "1"));
    }

    public void OpenToNotificationSetting() {
        call("OpenToNotificationSetting");
    }

    public void GetIsNotifyEnabled() {
        call("GetIsNotifyEnabled");
        reply(envelope(15, "YES"));
    }

    public void GetTTChannel() {
        call("GetTTChannel");
        reply(envelope(18, "dev-channel"));
    }

    // ---- Clipboard and gallery ----

    public void CopyTextToClipboard(String text) {
        call("CopyTextToClipboard", text);
    }

    public void SaveImageToGallery(String image) {
        call("SaveImageToGallery", image);
    }

    public void RefreshImageToGallery(String image) {
        call("RefreshImageToGallery", image);
    }

    // ---- Sharing ----

    public void WXInit(String appId) {
        call("WXInit", appId);
    }

    public void WXSendText(String text, int scene) {
        call("WXSendText", text, scene);
    }

    public void WXSendUrl(String url, String title, String description, int scene) {
        call("WXSendUrl", url, title, description, scene);
    }

    public void WXSendImg(String filePath, int scene) {
        call("WXSendImg", filePath, scene);
    }

    public void ShareSdk(String message) {
        call("ShareSdk", message);
    }

    // ---- Inner working ----

    /** Records a call, then throws when the controls ask this method to fail. */
    void call(String method, Object... args) {
        StringBuilder line = new StringBuilder("{\"method\":").append(Json.quote(method));
        line.append(",\"args\":[");
        for (int i = 0; i < args.length; i++) {
            if (i > 0) line.append(',');
            Object arg = args[i];
            if (arg instanceof Number) {
                line.append(arg);
            } else {
                line.append(arg == null ? "null" : Json.quote(arg.toString()));
            }
        }
        line.append("],\"thread\":").append(Json.quote(Thread.currentThread().getName()));
        write(line.append('}').toString());
        if (controls.throwing.contains(method))
            throw new IllegalStateException("dev activity: " + method + " fails as asked");
    }

    private void reply(String text) {
        reply(text, text);
    }

    /** An answer to the names received with InitAnd; `recorded` is what the record shows. */
    private void reply(String text, String recorded) {
        answer(answerObject, answerMethod, text, recorded);
    }

    private void answer(String object, String method, String text) {
        answer(object, method, text, text);
    }

    private void answer(String object, String method, String text, String recorded) {
        Controls now = controls;
        if (now.neverAnswer || object == null || method == null) return;
        int times = now.answerTwice ? 2 : 1;
        for (int i = 0; i < times; i++) {
            answers.schedule(() -> send(object, method, text, recorded), now.answerLateMillis,
                    TimeUnit.MILLISECONDS);
        }
    }

    // On the answer thread.
    private void send(String object, String method, String text, String recorded) {
        write("{\"answer\":" + Json.quote(method) + ",\"text\":" + Json.quote(recorded) + "}");
        try {
            Player.sendMessage(object, method, text);
        } catch (RuntimeException | Error e) {
            write("{\"answerFailed\":" + Json.quote(method) + ",\"error\":"
                    + Json.quote(e.toString()) + "}");
        }
    }

    void write(String line) {
        synchronized (recordLock) {
            if (record == null) return;
            try {
                record.write(line);
                record.write('\n');
                record.flush();
            } catch (IOException e) {
                throw new UncheckedIOException("dev activity: cannot write the record", e);
            }
        }
    }

    private void closeRecord() {
        if (record == null) return;
        try {
            record.close();
        } catch (IOException e) {
            // The lines written so far were flushed; nothing more to keep.
        }
        record = null;
    }

    static String envelope(int code, String msg) {
        return "{\"code\":" + code + ",\"msg\":" + Json.quote(msg) + "}";
    }

    private static String loginRecord(String token) {
        return "{\"productId\":\"dev\",\"channelId\":\"dev\",\"accessToken\":" + Json.quote(token)
                + ",\"uid\":\"dev-uid-1\",\"channel\":\"dev\",\"channelUid\":\"dev-uid-1\","
                + "\"nickName\":\"Dev Player\",\"serverArea\":\"1\"}";
    }

    private static String randomToken() {
        byte[] bytes = new byte[16];
        new SecureRandom().nextBytes(bytes);
        StringBuilder token = new StringBuilder("dev-");
        for (byte b : bytes) token.append(String.format("%02x", b & 0xff));
        return token.toString();
    }

    private static Thread daemon(Runnable runnable, String name) {
        Thread thread = new Thread(runnable, name);
        thread.setDaemon(true);
        return thread;
    }

    /** The window getWindow returns: it records setFlags as "Window.setFlags". */
    private static final class DevWindow extends Window {
        private final DevActivity activity;

        DevWindow(DevActivity activity) {
            this.activity = activity;
        }

        @Override
        public void setFlags(int flags, int mask) {
            activity.call("Window.setFlags", flags, mask);
            super.setFlags(flags, mask);
        }
    }

    /** The parsed test controls; not changed after parsing, replaced as a whole. */
    private static final class Controls {
        boolean failInit;
        boolean answerTwice;
        boolean neverAnswer;
        long answerLateMillis;
        final Set<String> throwing = new HashSet<>();

        static Controls parse(String commaSeparated) {
            Controls parsed = new Controls();
            List<String> unknown = new ArrayList<>();
            for (String raw : commaSeparated.split(",")) {
                String control = raw.trim();
                if (control.isEmpty()) continue;
                if (control.equals("fail-init")) {
                    parsed.failInit = true;
                } else if (control.equals("answer-twice")) {
                    parsed.answerTwice = true;
                } else if (control.equals("never-answer")) {
                    parsed.neverAnswer = true;
                } else if (control.startsWith("answer-late=")) {
                    parsed.answerLateMillis = millis(control.substring("answer-late=".length()));
                } else if (control.startsWith("throw=") && control.length() > "throw=".length()) {
                    parsed.throwing.add(control.substring("throw=".length()));
                } else {
                    unknown.add(control);
                }
            }
            if (!unknown.isEmpty())
                throw new IllegalArgumentException("dev activity: unknown controls " + unknown
                        + " (known: fail-init, answer-twice, answer-late=MILLIS, never-answer,"
                        + " throw=METHOD)");
            return parsed;
        }

        private static long millis(String text) {
            try {
                long value = Long.parseLong(text);
                if (value >= 0) return value;
            } catch (NumberFormatException e) {
                // reported below
            }
            throw new IllegalArgumentException(
                    "dev activity: answer-late needs a number of milliseconds >= 0, not " + text);
        }
    }

    /** Compact JSON strings: everything outside printable ASCII as an upper-case \\u escape. */
    static final class Json {
        private Json() {}

        static String quote(String text) {
            StringBuilder out = new StringBuilder(text.length() + 2).append('"');
            for (int i = 0; i < text.length(); i++) {
                char c = text.charAt(i);
                if (c == '"' || c == '\\') {
                    out.append('\\').append(c);
                } else if (c >= 0x20 && c < 0x7f) {
                    out.append(c);
                } else {
                    out.append(String.format("\\u%04X", (int) c));
                }
            }
            return out.append('"').toString();
        }
    }
}
