// The boot layer's internal calls: the C++ host implements every method here (scripthost/). Only
// the face itself calls them; the logic uses the hubs, the timer service and the engine types.
using System;
using System.Runtime.CompilerServices;

namespace Downloader
{
    static class Native
    {
        // Hubs: an event is known by its full name and its payload's signature code (one letter
        // per parameter: f float, b bool, i int, s string, g eGameStep, h eSdkHandleCode,
        // c eSdkCBCode). The id is -1 when the host has no such event with that signature.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int EventId(string name, string signature);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool Subscribe(int eventId, Delegate handler, long key);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Unsubscribe(int eventId, long key);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int SubscriberCount(int eventId);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise(int eventId);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_f(int eventId, float a);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_b(int eventId, bool a);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_s(int eventId, string a);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_g(int eventId, eGameStep a);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_ss(int eventId, string a, string b);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_hs(int eventId, Platform.And.eSdkHandleCode a, string b);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_cs(int eventId, Platform.And.eSdkCBCode a, string b);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_sss(int eventId, string a, string b, string c);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_sifb(int eventId, string a, int b, float c, bool d);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Raise_ssifb(int eventId, string a, string b, int c, float d, bool e);

        // Timers and routines: handles are the engine's routine handles (index and generation).
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long TimerRun(System.Collections.IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void TimerStop(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool TimerIsRunning(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long TimerSetTimeout(Action a, float s);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long TimerNextFrame(Action a);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long TimerWaitFrames(Action a, int numFrames);

        // The SDK dispatcher. SdkFlag: 0 logged in, 1 notifications, 2 calendar, 3 permissions.
        // SdkText: 0 channel id, 1 guest identity (null until set). SdkLoginRecord: the login
        // record as JSON, null before the first login.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool SdkAlive();
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool SdkFlag(int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string SdkText(int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string SdkLoginRecord();

        // Scene objects by generational id (0 names nothing) and the logic's script components.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoCreate(string name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GoAlive(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string GoName(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GoSetName(long id, string name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GoActiveSelf(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GoActiveInHierarchy(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GoSetActive(long id, bool active);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoFindChild(long id, string path);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoFindInScene(string nameOrPath);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoParent(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GoDontDestroyOnLoad(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SceneLoad(string name, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string SceneName();
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GoDestroy(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoAddScript(long id, Engine.ScriptComponent component);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern Engine.ScriptComponent GoGetScript(long id, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ScriptDestroy(long componentId);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long ScriptStartRoutine(long componentId, System.Collections.IEnumerator routine);

        // The resource facade. ResHas: 0 the paths, 1 the archive registry. ResText: 0 the remote
        // configuration as JSON, 1..4 the local paths, 5 the external remote manifest as JSON.
        // ResNumber: 0 width, 1 height, 2 length, 3 channels, 4 frequency.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ResHas(int part);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string ResText(int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ResHasLoader(string abName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long ResLoad(string abName, string objName, int type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern byte[] ResBytes(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern double ResNumber(long handle, int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long ResInstantiate(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long ResInstanceGo(string abName, string resName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ResDownLoadAllExternalAB();

        // Engine components and their UI events. Numbers by `which`: 0 interactable, 1 value,
        // 2 minValue, 3 maxValue, 4 isOn, 5 fillAmount, 6 isPlaying, 7 isLooping, 8 length, 9 time.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool ComponentAlive(long componentId);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoAddEngineComponent(long id, string typeName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long GoGetEngineComponent(long id, string typeName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool UiAddListener(long componentId, int which, Delegate listener, long key);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiRemoveListener(long componentId, int which, long key);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool UiRemoveAllListeners(long componentId, int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int UiListenerCount(long componentId, int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool UiClick(long componentId);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern double UiGetNumber(long componentId, int which);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiSetNumber(long componentId, int which, double value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string UiGetText(long componentId);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiSetText(long componentId, string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiSetSprite(long componentId, long spriteHandle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiGetVector(long componentId, int which, out Engine.Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiSetVector(long componentId, int which, ref Engine.Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiGetRotation(long componentId, out Engine.Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiSetRotation(long componentId, ref Engine.Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void UiVideo(long componentId, int action);

        // Tweens.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long TweenTo(float from, float to, float duration, Action<float> setter);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void TweenEase(long handle, int ease);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void TweenOnComplete(long handle, Action action);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool TweenIsActive(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void TweenKill(long handle);

        // The preference store.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int PrefGetInt(string key, int defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float PrefGetFloat(string key, float defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string PrefGetString(string key, string defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool PrefHasKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void PrefSetInt(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void PrefSetFloat(string key, float value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void PrefSetString(string key, string value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void PrefDeleteKey(string key);

        // Any thread: runs the action on the main thread in the next frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void MainThreadPost(Action action);

        // The engine's log and clock.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void LogInfo(string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void LogError(string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern double TimeValue(int which);

        // The engine's JSON (Engine.Json, any thread; see JsonTape.cs for the tapes). A fault
        // comes back as its reason (null when there is none) and its position (line 0: none).
        // JsonRead: the events of a text, up to its first fault, and the texts of its events.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int[] JsonRead(string text, out string chars, out string reason, out long offset, out long line, out long column);
        // The fault of a text whose event `index` fails with `reason`.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void JsonFaultAt(string text, int index, string reason, out string fault, out long offset, out long line, out long column);
        // A write: a writer (IntPtr.Zero when none could be made), fed chunks of a write tape
        // (the first `count` operations and their texts), taken (null when a chunk failed) and
        // freed, once, by its owner.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern IntPtr JsonWriterNew();
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void JsonWriterAdd(IntPtr writer, int[] ops, int count, string[] texts);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string JsonWriterTake(IntPtr writer);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void JsonWriterFree(IntPtr writer);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern long JsonToInt64(string text, long min, long max, out string reason);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern ulong JsonToUInt64(string text, ulong max, out string reason);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern double JsonToDouble(string text, out string reason);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float JsonToFloat(string text, out string reason);
        // Null when the text is a JSON number, otherwise why not.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string JsonCheckNumber(string text);
        // The shortest text of a number; null with `refusal` for NaN and infinities.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string JsonDoubleText(double number, out string refusal);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string JsonFloatText(float number, out string refusal);
    }
}
