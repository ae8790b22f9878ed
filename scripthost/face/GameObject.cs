// A scene object of the engine, as the logic sees it: named, with children found by path, shown
// and hidden, carrying script components. It names the engine object by a generational id, so a
// GameObject whose object has been destroyed names nothing: its calls fail with one error line
// and give defaults, and `IsAlive` says false.
//
//   var panel = new GameObject("Panel");
//   panel.AddComponent<Spinner>();
//   GameObject.Find("LoadingUI/Bar")?.SetActive(false);
using System;

namespace Engine
{
    public sealed class GameObject : Object, IEquatable<GameObject>
    {
        internal readonly long id;

        internal GameObject(long id) { this.id = id; }
        internal static GameObject Of(long id) { return id == 0 ? null : new GameObject(id); }

        // A new root object in the scene.
        public GameObject(string name) { id = Downloader.Native.GoCreate(name ?? ""); }

        public bool IsAlive { get { return Downloader.Native.GoAlive(id); } }
        public string name { get { return Downloader.Native.GoName(id); } set { Downloader.Native.GoSetName(id, value ?? ""); } }
        public bool activeSelf { get { return Downloader.Native.GoActiveSelf(id); } }
        public bool activeInHierarchy { get { return Downloader.Native.GoActiveInHierarchy(id); } }
        public GameObject parent { get { return Of(Downloader.Native.GoParent(id)); } }

        public void SetActive(bool value) { Downloader.Native.GoSetActive(id, value); }

        // The descendant at a path of child names ("a/b/c"), or null.
        public GameObject FindChild(string path) { return Of(Downloader.Native.GoFindChild(id, path ?? "")); }

        // Calls the method `methodName` now on every component of this object that has it: the
        // engine's (the loading screen's AudioPlayFinished and AudioVolume) and the logic's (an
        // instance method of no parameters or of one string, which gets `value`). One error line
        // when no component has it.
        public void SendMessage(string methodName) { Downloader.Native.GoSendMessage(id, methodName ?? "", null); }
        public void SendMessage(string methodName, string value) { Downloader.Native.GoSendMessage(id, methodName ?? "", value); }

        // Marks the root of `target` to survive scene loads of the single mode.
        public static void DontDestroyOnLoad(GameObject target)
        {
            if (target != null) Downloader.Native.GoDontDestroyOnLoad(target.id);
        }

        // A root object of the scene by name, or an object by its path from a root; null if none.
        public static GameObject Find(string nameOrPath) { return Of(Downloader.Native.GoFindInScene(nameOrPath ?? "")); }

        // Adds a new component of type T: one of the logic's (its Awake runs before this returns)
        // or one of the engine's.
        public T AddComponent<T>() where T : Component
        {
            string engineType = Component.EngineTypeName(typeof(T));
            if (engineType != null)
                return Component.Wrap(engineType, Downloader.Native.GoAddEngineComponent(id, engineType), id) as T;
            var script = System.Activator.CreateInstance(typeof(T), true) as ScriptComponent;
            if (script == null) throw new System.ArgumentException(typeof(T).FullName + " is neither an engine component nor a ScriptComponent");
            script.gameObject = this;
            Downloader.Native.GoAddScript(id, script);
            return script as T;
        }

        // The first component of type T (or, for the logic's, derived from it), or null.
        public T GetComponent<T>() where T : Component
        {
            string engineType = Component.EngineTypeName(typeof(T));
            if (engineType != null)
                return Component.Wrap(engineType, Downloader.Native.GoGetEngineComponent(id, engineType), id) as T;
            return Downloader.Native.GoGetScript(id, typeof(T)) as T;
        }

        // Destroys the object with its children and components at the end of the frame.
        public static void Destroy(GameObject gameObject)
        {
            if (gameObject != null) Downloader.Native.GoDestroy(gameObject.id);
        }

        public bool Equals(GameObject other) { return !ReferenceEquals(other, null) && other.id == id; }
        public override bool Equals(object other) { return Equals(other as GameObject); }
        public override int GetHashCode() { return id.GetHashCode(); }
        public static bool operator ==(GameObject a, GameObject b) { return ReferenceEquals(a, null) ? ReferenceEquals(b, null) : a.Equals(b); }
        public static bool operator !=(GameObject a, GameObject b) { return !(a == b); }
        public override string ToString() { return IsAlive ? name : "(destroyed GameObject)"; }
    }
}
