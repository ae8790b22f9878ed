// One step of a managed routine, called by the host's routine body: advances the iterator and
// tells the engine what it waits on. The engine's waits are the ones of its C++ routines.
using System.Collections;

namespace Engine
{
    static class RoutineStep
    {
        const int End = -1, Frame = 0, Seconds = 1, Routine = 2, Child = 3, Request = 4;

        // A nested iterator comes back as `child`: the host starts it on the parent's own host
        // (a component's routine's children end with the component) and waits for it.
        static int Next(IEnumerator routine, out double seconds, out long handle, out IEnumerator child)
        {
            seconds = 0;
            handle = 0;
            child = null;
            if (!routine.MoveNext()) return End;
            object current = routine.Current;
            if (current == null || current is NextFrame) return Frame;
            var wait = current as WaitSeconds;
            if (wait != null) { seconds = wait.seconds; return Seconds; }
            if (current is RoutineHandle) { handle = ((RoutineHandle)current).value; return Routine; }
            var request = current as WebRequest;
            if (request != null)
            {
                // A finished one goes on in the next frame, as a frame's wait does.
                handle = request.WaitHandle();
                return handle == 0 ? Frame : Request;
            }
            child = current as IEnumerator;
            if (child != null) return Child;
            // Anything else waits one frame, as a game engine treats a value it does not know.
            return Frame;
        }
    }
}
