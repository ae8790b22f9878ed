// The engine's scene as a scene-loaded notification names it: the name it was loaded under.
namespace Engine
{
    public sealed class Scene : System.IEquatable<Scene>
    {
        public string name { get; private set; }

        internal Scene(string name) { this.name = name ?? ""; }

        public bool Equals(Scene other) { return other != null && other.name == name; }
        public override bool Equals(object other) { return Equals(other as Scene); }
        public override int GetHashCode() { return name.GetHashCode(); }
        public override string ToString() { return "Scene " + name; }
    }
}
