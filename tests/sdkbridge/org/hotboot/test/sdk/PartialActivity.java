package org.hotboot.test.sdk;

/**
 * A studio's activity that has only some of the call table: InitAnd, LoginSdk and runOnUiThread
 * as they must be, AddCalendarEvent with an int where a long belongs, getWindow with the wrong
 * result type, and nothing else.
 */
public class PartialActivity {
    public void InitAnd(String gbName, String cbName) {}

    public void LoginSdk() {}

    public void runOnUiThread(Runnable action) {}

    public void AddCalendarEvent(String title, String des, int time, int previousDate) {}

    public Object getWindow() {
        return null;
    }
}
