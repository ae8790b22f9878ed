package org.hotboot.test.sdk;

import java.lang.ref.WeakReference;

/** Tells whether an object is still reachable: whether some reference to it was left behind. */
public final class Reachability {
    private WeakReference<Object> watched = new WeakReference<>(null);

    public void watch(Object object) {
        watched = new WeakReference<>(object);
    }

    /** True once the watched object has been collected (full collections, a few tries). */
    public boolean collected() {
        for (int i = 0; i < 20 && watched.get() != null; i++) System.gc();
        return watched.get() == null;
    }
}
