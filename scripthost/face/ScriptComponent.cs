// The base of the logic's own components: a class derived from ScriptComponent and attached with
// GameObject.AddComponent<T>() gets four callbacks from the engine — Awake when it is added,
// Start before its first frame, Update once per frame and OnGUI in the immediate-mode GUI pass —
// while its object is active, and no others (no fixed steps, no destroy notification). A callback
// that throws is one error line naming the component; the engine goes on. It belongs to the
// logic's domain and goes with it.
//
//   class Spinner : ScriptComponent { protected override void Update() { ... } }
using System.Collections;

namespace Engine
{
    public abstract class ScriptComponent : Component
    {
        protected virtual void Awake() { }
        protected virtual void Start() { }
        protected virtual void Update() { }
        protected virtual void OnGUI() { }

        // Starts a routine hosted by this component: it ends when the component goes.
        public RoutineHandle StartRoutine(IEnumerator routine)
        {
            if (routine == null) throw new System.ArgumentNullException("routine");
            return new RoutineHandle(Downloader.Native.ScriptStartRoutine(componentId, routine));
        }

        // The engine's callbacks, as the host's ManagedComponent names them.
        static void Dispatch(ScriptComponent component, Downloader.ComponentCallback callback)
        {
            switch (callback)
            {
                case Downloader.ComponentCallback.Awake: component.Awake(); break;
                case Downloader.ComponentCallback.Start: component.Start(); break;
                case Downloader.ComponentCallback.Update: component.Update(); break;
                case Downloader.ComponentCallback.OnGUI: component.OnGUI(); break;
            }
        }
    }
}
