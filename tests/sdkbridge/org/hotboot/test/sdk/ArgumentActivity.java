package org.hotboot.test.sdk;

import org.hotboot.dev.DevActivity;

/** The whole call table, but only a constructor that takes an argument. */
public class ArgumentActivity extends DevActivity {
    public ArgumentActivity(String name) {
        setControls(name);
    }
}
