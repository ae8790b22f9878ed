// How a scene load treats the scene that is there: Single replaces it (except the objects marked
// to survive scene loads), Additive adds to it.
namespace Engine
{
    public enum SceneLoadMode { Single = 0, Additive = 1 }
}
