// The shared runner of resumable routines and one-shot timers, for the logic: the engine's
// timer service with managed iterators as routines and managed actions as timers. Everything
// started here belongs to the logic's domain and ends when the domain is dropped.
//
//   TimerMgr.Run(Blink());                          // IEnumerator; its first step runs inside
//   TimerMgr.SetTimeout(() => Retry(), 5f);         // after 5 s of game time
using System;
using System.Collections;
using Engine;

namespace Downloader
{
    public static class TimerMgr
    {
        public static RoutineHandle Run(IEnumerator function)
        {
            if (function == null) throw new ArgumentNullException("function");
            return new RoutineHandle(Native.TimerRun(function));
        }

        public static void Stop(RoutineHandle handle) { Native.TimerStop(handle.value); }

        // Calls `a` once after `s` seconds of game time; always in a later frame.
        public static RoutineHandle SetTimeout(Action a, float s)
        {
            if (a == null) throw new ArgumentNullException("a");
            return new RoutineHandle(Native.TimerSetTimeout(a, s));
        }

        // Calls `a` once in the next frame.
        public static RoutineHandle NextFrame(Action a)
        {
            if (a == null) throw new ArgumentNullException("a");
            return new RoutineHandle(Native.TimerNextFrame(a));
        }

        // Calls `a` once in the numFrames-th frame after the call; inside the call when
        // numFrames <= 0.
        public static RoutineHandle WaitFrames(Action a, int numFrames)
        {
            if (a == null) throw new ArgumentNullException("a");
            return new RoutineHandle(Native.TimerWaitFrames(a, numFrames));
        }
    }
}
