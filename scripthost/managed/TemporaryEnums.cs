namespace Downloader { public enum eGameStep { None = 0, GamingLoop = 13 } }
namespace Platform.And { public enum eSdkHandleCode { CODE_Init = 1 } public enum eSdkCBCode { CODE_Init_Win = 1 } }
