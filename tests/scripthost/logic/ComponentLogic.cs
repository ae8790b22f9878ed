// A logic that attaches its own component: the engine must forward Awake, Start, Update and
// OnGUI, and nothing else — its FixedUpdate and OnDestroy are plain methods no one calls.
using System.Collections;
using Engine;

namespace Logic
{
    public sealed class Counter : ScriptComponent
    {
        int updates;
        protected override void Awake() { Log.Info("component: Awake on " + gameObject.name); }
        protected override void Start() { Log.Info("component: Start"); StartRoutine(Blink()); StartRoutine(Outer()); }
        protected override void Update() { updates++; Log.Info("component: Update " + updates); }
        protected override void OnGUI() { Log.Info("component: OnGUI"); }
        public void FixedUpdate() { Log.Info("component: FixedUpdate must not be called"); }
        public void OnDestroy() { Log.Info("component: OnDestroy must not be called"); }

        // A child yielded from a component's routine runs on the component too.
        IEnumerator Outer() { yield return Inner(); }
        IEnumerator Inner()
        {
            while (true)
            {
                Log.Info("component: child routine");
                yield return null;
            }
        }

        IEnumerator Blink()
        {
            while (true)
            {
                Log.Info("component: routine");
                yield return null;
            }
        }
    }

    public sealed class Failing : ScriptComponent
    {
        protected override void Update() { throw new System.InvalidOperationException("update failed"); }
    }

    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            var host = new GameObject("LogicHost");
            host.AddComponent<Counter>();
            Log.Info("component: found " + (host.GetComponent<Counter>() != null) + " " + (host.GetComponent<Failing>() == null));
        }

        public static void AddFailing() { GameObject.Find("LogicHost").AddComponent<Failing>(); }
        public static void DestroyCounter() { GameObject.Find("LogicHost").GetComponent<Counter>().Destroy(); }
    }
}
