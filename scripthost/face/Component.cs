// A component on a scene object: the engine's own (Button, Slider, Text, Image, Toggle,
// InputField, Transform, VideoPlayer) or one of the logic's (ScriptComponent). It names the engine
// component by a generational id: once that is destroyed, calls fail with one error line.
namespace Engine
{
    public abstract class Component : Object
    {
        // The engine component's id, set by the host when the component is added or found.
        internal long componentId;

        public GameObject gameObject { get; internal set; }

        public bool IsAlive { get { return Downloader.Native.ComponentAlive(componentId); } }

        // Destroys this component at the end of the frame.
        public void Destroy() { Downloader.Native.ScriptDestroy(componentId); }

        // The engine's component types by the names the host knows them by.
        internal static string EngineTypeName(System.Type type)
        {
            if (type == typeof(Button)) return "Button";
            if (type == typeof(Slider)) return "Slider";
            if (type == typeof(Text)) return "Text";
            if (type == typeof(Image)) return "Image";
            if (type == typeof(Toggle)) return "Toggle";
            if (type == typeof(InputField)) return "InputField";
            if (type == typeof(Transform)) return "Transform";
            if (type == typeof(VideoPlayer)) return "VideoPlayer";
            return null;
        }

        // One wrapper per engine component, so that what the logic registered through it (its UI
        // listeners) is found again through GetComponent. Wrappers of destroyed components leave
        // when the table has doubled since its last sweep.
        static readonly System.Collections.Generic.Dictionary<long, Component> wrappers = new System.Collections.Generic.Dictionary<long, Component>();
        static int sweepAt = 64;

        // The wrapper for the engine component `id` of the type named `typeName` on object `objectId`.
        internal static Component Wrap(string typeName, long id, long objectId)
        {
            if (id == 0) return null;
            Component known;
            if (wrappers.TryGetValue(id, out known)) return known;
            if (wrappers.Count >= sweepAt)
            {
                var gone = new System.Collections.Generic.List<long>();
                foreach (var entry in wrappers) if (!entry.Value.IsAlive) gone.Add(entry.Key);
                foreach (long key in gone) wrappers.Remove(key);
                sweepAt = System.Math.Max(64, wrappers.Count * 2);
            }
            Component made;
            switch (typeName.Length == 0 ? ' ' : typeName[0])
            {
                case 'B': made = new Button(); break;
                case 'S': made = new Slider(); break;
                case 'T': made = typeName == "Text" ? (Component)new Text() : typeName == "Toggle" ? (Component)new Toggle() : new Transform(); break;
                case 'I': made = typeName == "Image" ? (Component)new Image() : new InputField(); break;
                case 'V': made = new VideoPlayer(); break;
                default: return null;
            }
            made.componentId = id;
            made.gameObject = GameObject.Of(objectId);
            wrappers[id] = made;
            return made;
        }

        public override bool Equals(object other) { var c = other as Component; return c != null && c.componentId == componentId; }
        public override int GetHashCode() { return componentId.GetHashCode(); }
    }
}
