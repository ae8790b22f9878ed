// Names a routine or timer of the engine; a handle whose routine has ended names nothing.
// `yield return handle;` in a routine waits until that routine has ended.
namespace Engine
{
    public struct RoutineHandle
    {
        internal readonly long value;
        internal RoutineHandle(long value) { this.value = value; }
        public bool IsRunning { get { return value != 0 && Downloader.Native.TimerIsRunning(value); } }
        public override string ToString() { return "RoutineHandle(" + value + ")"; }
    }
}
