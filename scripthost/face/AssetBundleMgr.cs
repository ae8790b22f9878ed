// The resource facade, as the logic sees it: the paths and the remote configuration, the
// registry of opened archives, and the two shortcuts for a clone of a template and a sprite.
// Its parts are null until the boot has set them up, as in the boot layer.
//
//   var server = AssetBundleMgr.Instance.PathConfig.RemoteAssetBundleConfig;
//   GameObject panel = AssetBundleMgr.Instance.GetInstanceGo("ui", "panel");
using Engine;

namespace Downloader
{
    public sealed class AssetBundleMgr
    {
        static readonly AssetBundleMgr instance = new AssetBundleMgr();
        readonly Path path = new Path();
        readonly AssetBundleLoader loader = new AssetBundleLoader();

        AssetBundleMgr() { }

        public static AssetBundleMgr Instance { get { return instance; } }

        public Path PathConfig { get { return Native.ResHas(ResPart.PathConfig) ? path : null; } }
        public AssetBundleLoader ABLoader { get { return Native.ResHas(ResPart.ABLoader) ? loader : null; } }

        // A new clone in the scene of the template `resname` of the archive `abname`, or null.
        public GameObject GetInstanceGo(string abname, string resname)
        {
            return GameObject.Of(Native.ResInstanceGo(abname ?? "", resname ?? ""));
        }

        // The sprite `resname` of the archive `abname`, or null.
        public Sprite GetSprite(string abname, string resname)
        {
            return AssetBundleLoader.Load<Sprite>(abname ?? "", resname ?? "");
        }
    }

    // The local paths and the remote configuration.
    public sealed class Path
    {
        internal Path() { }

        // The remote configuration as last read, or null before the first read. The boot layer's
        // own record, the same object at every read: what the logic writes into it the boot layer
        // reads (URLs, the guest identity request). After a new remote read the same object reads
        // the new record.
        public AssetBundleServer RemoteAssetBundleConfig
        {
            get
            {
                if (!Native.RecordHas(RecordKind.RemoteServerConfig)) return null;
                return remote ?? (remote = new AssetBundleServer(RecordFields.Boot(RecordKind.RemoteServerConfig)));
            }
        }

        AssetBundleServer remote;

        public string strLocalAssetBundlePath { get { return Native.ResText(ResTextKind.LocalAssetBundlePath); } }
        public string strLocalMD5Path { get { return Native.ResText(ResTextKind.LocalMD5Path); } }
        public string strLocalExternalMD5Path { get { return Native.ResText(ResTextKind.LocalExternalMD5Path); } }
        public string strLocalServerPath { get { return Native.ResText(ResTextKind.LocalServerPath); } }
    }

    // The registry of opened archives: the external set first, then the main set.
    public sealed class AssetBundleLoader
    {
        internal AssetBundleLoader() { }

        // The archive's loader, or null (with an error line) when neither set holds it.
        public SingleAssetBundleLoader GetSingleAssetBundleLoaderByName(string abName)
        {
            return Native.ResHasLoader(abName ?? "") ? new SingleAssetBundleLoader(abName) : null;
        }

        internal static T Load<T>(string abName, string objName) where T : ArchiveObject
        {
            ArchiveObjectType type;
            if (!ArchiveObject.TypeCodeOf(typeof(T), out type)) throw new System.NotSupportedException("archives hold no objects of type " + typeof(T).Name);
            return ArchiveObject.Make(type, Native.ResLoad(abName, objName, type), objName) as T;
        }
    }

    // One opened archive; objects are taken out of it by name and type.
    public sealed class SingleAssetBundleLoader
    {
        public readonly string strABName;

        internal SingleAssetBundleLoader(string abName) { strABName = abName; }

        // The object named strObjName of type T (TextAsset, Sprite, AudioClip, VideoClip,
        // SceneTemplate) once the archive is loaded; null before, or when it has none.
        public T LoadAssetBundleObj<T>(string strObjName) where T : ArchiveObject
        {
            return AssetBundleLoader.Load<T>(strABName, strObjName ?? "");
        }
    }
}
