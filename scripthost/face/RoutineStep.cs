// One step of a managed routine, called by the host's routine body: advances the iterator and
// tells the engine what it waits on. The engine's waits are the ones of its C++ routines.
using System.Collections;

namespace Engine
{
    static class RoutineStep
    {
        // A nested iterator comes back as `child`: the host starts it on the parent's own host
        // (a component's routine's children end with the component) and waits for it.
        static Downloader.RoutineWaitKind Next(IEnumerator routine, out double seconds, out long handle, out IEnumerator child)
        {
            seconds = 0;
            handle = 0;
            child = null;
            if (!routine.MoveNext()) return Downloader.RoutineWaitKind.End;
            object current = routine.Current;
            if (current == null || current is NextFrame) return Downloader.RoutineWaitKind.Frame;
            var wait = current as WaitSeconds;
            if (wait != null) { seconds = wait.seconds; return Downloader.RoutineWaitKind.Seconds; }
            if (current is RoutineHandle) { handle = ((RoutineHandle)current).value; return Downloader.RoutineWaitKind.Routine; }
            var request = current as WebRequest;
            if (request != null)
            {
                // A finished one goes on in the next frame, as a frame's wait does.
                handle = request.WaitHandle();
                return handle == 0 ? Downloader.RoutineWaitKind.Frame : Downloader.RoutineWaitKind.Request;
            }
            child = current as IEnumerator;
            if (child != null) return Downloader.RoutineWaitKind.Child;
            // Anything else waits one frame, as a game engine treats a value it does not know.
            return Downloader.RoutineWaitKind.Frame;
        }
    }
}
