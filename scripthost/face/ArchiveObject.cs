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

        // The object of `type` for a handle, or null for 0.
        internal static ArchiveObject Make(ArchiveObjectType type, long handle, string name)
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

        // The kind of an object type; false for a type archives do not hold.
        internal static bool TypeCodeOf(System.Type type, out ArchiveObjectType code)
        {
            code = ArchiveObjectType.TextAsset;
            if (type == typeof(TextAsset)) return true;
            code = ArchiveObjectType.Sprite;
            if (type == typeof(Sprite)) return true;
            code = ArchiveObjectType.AudioClip;
            if (type == typeof(AudioClip)) return true;
            code = ArchiveObjectType.VideoClip;
            if (type == typeof(VideoClip)) return true;
            code = ArchiveObjectType.SceneTemplate;
            return type == typeof(SceneTemplate);
        }
    }

    // Raw bytes, e.g. a text file or an assembly.
    public sealed class TextAsset : ArchiveObject
    {
        internal const ArchiveObjectType TypeCode = ArchiveObjectType.TextAsset;
        internal TextAsset() { }
        public byte[] bytes { get { return Downloader.Native.ResBytes(handle); } }
        // The bytes as UTF-8 text.
        public string text { get { return System.Text.Encoding.UTF8.GetString(bytes ?? new byte[0]); } }
    }

    public sealed class Sprite : ArchiveObject
    {
        internal const ArchiveObjectType TypeCode = ArchiveObjectType.Sprite;
        internal Sprite() { }
        public int width { get { return (int)Downloader.Native.ResNumber(handle, Downloader.ResNumberKind.SpriteWidth); } }
        public int height { get { return (int)Downloader.Native.ResNumber(handle, Downloader.ResNumberKind.SpriteHeight); } }
    }

    public sealed class AudioClip : ArchiveObject
    {
        internal const ArchiveObjectType TypeCode = ArchiveObjectType.AudioClip;
        internal AudioClip() { }
        // Seconds.
        public float length { get { return (float)Downloader.Native.ResNumber(handle, Downloader.ResNumberKind.AudioLength); } }
        public int channels { get { return (int)Downloader.Native.ResNumber(handle, Downloader.ResNumberKind.AudioChannels); } }
        public int frequency { get { return (int)Downloader.Native.ResNumber(handle, Downloader.ResNumberKind.AudioFrequency); } }
    }

    public sealed class VideoClip : ArchiveObject
    {
        internal const ArchiveObjectType TypeCode = ArchiveObjectType.VideoClip;
        internal VideoClip() { }
    }

    // A scene-object template: Instantiate clones it into the scene.
    public sealed class SceneTemplate : ArchiveObject
    {
        internal const ArchiveObjectType TypeCode = ArchiveObjectType.SceneTemplate;
        internal SceneTemplate() { }
        public GameObject Instantiate() { return GameObject.Of(Downloader.Native.ResInstantiate(handle)); }
    }
}
