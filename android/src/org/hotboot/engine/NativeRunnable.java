package org.hotboot.engine;

/**
 * A Runnable whose run() calls a function of the engine, on whichever Java thread runs it. The
 * engine makes these; the handle names its function, and a handle whose function the engine has
 * released runs nothing.
 */
public final class NativeRunnable implements Runnable {
    private final long handle;

    private NativeRunnable(long handle) {
        this.handle = handle;
    }

    @Override
    public void run() {
        run(handle);
    }

    private static native void run(long handle);
}
