package org.hotboot.test.sdk;

/** Sets and clears system properties, for the tests of what reads them. */
public final class SystemProperties {
    public void set(String name, String value) {
        System.setProperty(name, value);
    }

    public void clear(String name) {
        System.clearProperty(name);
    }
}
