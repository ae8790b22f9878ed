// Objects taken out of content archives, as the logic sees them: text assets, sprites, audio
// clips, video clips and scene-object templates. Each names the engine's loaded object, which
// stays loaded while the logic's domain lives.
//
//   var loader = AssetBundleMgr.Instance.ABLoader.GetSingleAssetBundleLoaderByName("ui");
//   TextAsset strings = loader.LoadAssetBundleObj<TextAsset>("strings");
namespace Engine
{
    public abstract class ArchiveObject : Object
    {
        internal long handle;
        public string name { get; internal set; }
        public override string ToString() { return GetType().Name + " " + name; }

        // The object of `type` (an ArchiveObjectType value) for a handle, or null for 0.
        internal static ArchiveObject Make(int type, long handle, string name)
        {
            if (handle == 0) return null;
            ArchiveObject made;
            switch (type)
            {
                case TextAsset.TypeCode: made = new TextAsset(); break;
                case Sprite.TypeCode: made = new Sprite(); break;
                case AudioClip.TypeCode: made = new AudioClip(); break;
                case VideoClip.TypeCode: made = new VideoClip(); break;
                case SceneTemplate.TypeCode: made = new SceneTemplate(); break;
                default: return null;
            }
            made.handle = handle;
            made.name = name;
            return made;
        }

        internal static int TypeCodeOf(System.Type type)
        {
            if (type == typeof(TextAsset)) return TextAsset.TypeCode;
            if (type == typeof(Sprite)) return Sprite.TypeCode;
            if (type == typeof(AudioClip)) return AudioClip.TypeCode;
            if (type == typeof(VideoClip)) return VideoClip.TypeCode;
            if (type == typeof(SceneTemplate)) return SceneTemplate.TypeCode;
            return -1;
        }
    }

    // Raw bytes, e.g. a text file or an assembly.
    public sealed class TextAsset : ArchiveObject
    {
        internal const int TypeCode = 0;
        internal TextAsset() { }
        public byte[] bytes { get { return Downloader.Native.ResBytes(handle); } }
        // The bytes as UTF-8 text.
        public string text { get { return System.Text.Encoding.UTF8.GetString(bytes ?? new byte[0]); } }
    }

    public sealed class Sprite : ArchiveObject
    {
        internal const int TypeCode = 1;
        internal Sprite() { }
        public int width { get { return (int)Downloader.Native.ResNumber(handle, 0); } }
        public int height { get { return (int)Downloader.Native.ResNumber(handle, 1); } }
    }

    public sealed class AudioClip : ArchiveObject
    {
        internal const int TypeCode = 2;
        internal AudioClip() { }
        // Seconds.
        public float length { get { return (float)Downloader.Native.ResNumber(handle, 2); } }
        public int channels { get { return (int)Downloader.Native.ResNumber(handle, 3); } }
        public int frequency { get { return (int)Downloader.Native.ResNumber(handle, 4); } }
    }

    public sealed class VideoClip : ArchiveObject
    {
        internal const int TypeCode = 3;
        internal VideoClip() { }
    }

    // A scene-object template: Instantiate clones it into the scene.
    public sealed class SceneTemplate : ArchiveObject
    {
        internal const int TypeCode = 4;
        internal SceneTemplate() { }
        public GameObject Instantiate() { return GameObject.Of(Downloader.Native.ResInstantiate(handle)); }
    }
}
