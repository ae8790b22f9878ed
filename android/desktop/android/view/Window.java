package android.view;

import java.util.ArrayList;
import java.util.List;

/**
 * Desktop stand-in for the platform's window, with the platform's name and signatures, so that
 * the engine's calls on it are the device's calls. It records each setFlags call as "flags/mask".
 */
public class Window {
    private final List<String> calls = new ArrayList<>();

    public void setFlags(int flags, int mask) {
        synchronized (calls) {
            calls.add(flags + "/" + mask);
        }
    }

    /** The recorded setFlags calls, in order, joined by ",". */
    public String calls() {
        synchronized (calls) {
            return String.join(",", calls);
        }
    }
}
