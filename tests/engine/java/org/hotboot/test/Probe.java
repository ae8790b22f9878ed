package org.hotboot.test;

import java.util.ArrayList;
import java.util.List;
import org.hotboot.engine.Player;

/** What the bridge's tests call: methods of each shape that record their arguments. */
public final class Probe {
    private final List<String> calls = new ArrayList<>();
    private String failure;

    public synchronized void one(String a) {
        record("one(" + a + ")");
    }

    public synchronized void two(String a, String b) {
        record("two(" + a + "," + b + ")");
    }

    public synchronized void four(String a, String b, long c, int d) {
        record("four(" + a + "," + b + "," + c + "," + d + ")");
    }

    public synchronized void none() {
        record("none()");
    }

    /** The calls so far, joined by "|". */
    public synchronized String calls() {
        return String.join("|", calls);
    }

    /** The next recorded call throws an IllegalStateException with this message. */
    public synchronized void failNext(String message) {
        failure = message;
    }

    /** The text's UTF-16 length and its code points in hex, as Java sees them. */
    public String describe(String text) {
        StringBuilder out = new StringBuilder(text.length() + ":");
        text.codePoints().forEach(c -> out.append(' ').append(Integer.toHexString(c)));
        return out.toString();
    }

    /** Made from code points here, so that only Java's own UTF-16 is involved. */
    public String fromCodePoints() {
        return new String(new int[] {0x48, 0xe9, 0x1f600, 0x4e2d, 0x10ffff}, 0, 5);
    }

    public void runOnThread(Runnable runnable) throws InterruptedException {
        Thread thread = new Thread(runnable, "probe-runner");
        thread.start();
        thread.join();
    }

    public void sendFromThread(String object, String method, String text) {
        Thread thread = new Thread(() -> Player.sendMessage(object, method, text), "probe-sender");
        thread.setDaemon(true);
        thread.start();
    }

    public boolean threadAlive(String name) {
        return Thread.getAllStackTraces().keySet().stream().anyMatch(t -> t.getName().equals(name));
    }

    /**
     * Counts the NullPointerExceptions of `rounds` reads through a reference that is null every
     * 1000th round. Once compiled, the reads check for null by a faulting load (SIGSEGV), which
     * the VM's own signal handler turns into the exception.
     */
    public int nullReads(int rounds) {
        int[] present = {1};
        int caught = 0;
        for (int i = 0; i < rounds; i++) {
            int[] values = i % 1000 == 999 ? null : present;
            try {
                caught -= values[0] - 1;
            } catch (NullPointerException e) {
                caught++;
            }
        }
        return caught;
    }

    private void record(String call) {
        if (failure != null) {
            String message = failure;
            failure = null;
            throw new IllegalStateException(message);
        }
        calls.add(call);
    }
}
