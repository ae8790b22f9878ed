// The login record of the platform SDK: every field null until a login fills it from the SDK's
// JSON answer by field name.
namespace Platform.And
{
    public sealed class SdkLoginInfo
    {
        public string productId;
        public string channelId;
        public string accessToken;
        public string uid;
        public string channel;
        public string channelUid;
        public string nickName;
        public string serverArea;
    }
}
