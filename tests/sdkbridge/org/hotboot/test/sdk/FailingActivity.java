package org.hotboot.test.sdk;

import org.hotboot.dev.DevActivity;

/** The whole call table, with a constructor that throws. */
public class FailingActivity extends DevActivity {
    public FailingActivity() {
        throw new IllegalStateException("studio activity fails to start");
    }
}
