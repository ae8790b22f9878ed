// A small tween on game time: a value from `from` to `to` over `duration` seconds, handed to the
// setter each frame, the completion once at the end; Kill stops it without completing. It belongs
// to the logic's domain.
//
//   Tween.To(0f, 1f, 0.5f, v => bar.fillAmount = v).OnComplete(() => Log.Info("full"));
using System;

namespace Engine
{
    // Its Ease enum is written from the engine's table (engine/ui/TweenEase.def).
    public sealed partial class Tween
    {
        readonly long handle;
        Tween(long handle) { this.handle = handle; }

        public static Tween To(float from, float to, float duration, Action<float> setter)
        {
            if (setter == null) throw new ArgumentNullException("setter");
            return new Tween(Downloader.Native.TweenTo(from, to, duration, setter));
        }

        public Tween SetEase(Ease ease) { Downloader.Native.TweenEase(handle, ease); return this; }
        public Tween OnComplete(Action action)
        {
            if (action == null) throw new ArgumentNullException("action");
            Downloader.Native.TweenOnComplete(handle, action);
            return this;
        }
        public bool IsActive { get { return Downloader.Native.TweenIsActive(handle); } }
        public static void Kill(Tween tween) { if (tween != null) Downloader.Native.TweenKill(tween.handle); }
    }
}
