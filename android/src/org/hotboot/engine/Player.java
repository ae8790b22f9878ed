package org.hotboot.engine;

/**
 * The engine's player as the Java side sees it: the activity the engine runs in, and the way
 * back into the engine. The engine reads {@link #currentActivity} to call the activity's methods;
 * any thread may call {@link #sendMessage}, which hands the text to the engine's message queue
 * (delivered on the engine's main thread at the start of its next frame).
 */
public final class Player {
    /** The activity the engine calls; set by the activity (or the desktop dev activity). */
    public static Object currentActivity;

    private Player() {}

    /** Sends {@code text} to {@code method} of the engine's scene object named {@code object}. */
    public static native void sendMessage(String object, String method, String text);
}
