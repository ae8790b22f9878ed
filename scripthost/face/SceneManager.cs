// Scene loads, as the logic sees them: a load takes effect at the end of the frame; its listeners
// on sceneLoaded then get the scene and the mode, in the engine's one list of that notification.
//
//   SceneManager.sceneLoaded.AddListener((scene, mode) => Log.Info("now in " + scene.name));
//   SceneManager.LoadScene("Battle", SceneLoadMode.Single);
namespace Engine
{
    public static class SceneManager
    {
        static UiEvent<Scene, SceneLoadMode> loaded;

        // The scene's loaded notification (the list behind it is the engine's, shared with C++).
        public static UiEvent<Scene, SceneLoadMode> sceneLoaded
        {
            get { return loaded ?? (loaded = new UiEvent<Scene, SceneLoadMode>(0, Downloader.UiListKind.SceneLoaded)); }
        }

        // Loads an empty scene named `name` at the end of the frame; the single mode first
        // destroys every root object not marked with GameObject.DontDestroyOnLoad.
        public static void LoadScene(string name, SceneLoadMode mode = SceneLoadMode.Single)
        {
            Downloader.Native.SceneLoad(name ?? "", mode);
        }

        // The scene loaded last ("" before the first load).
        public static Scene GetActiveScene() { return new Scene(Downloader.Native.SceneName()); }
    }
}
