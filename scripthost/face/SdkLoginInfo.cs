// The login record of the platform SDK: every field null until a login fills it from the SDK's
// JSON answer by field name. SDKMgr.Instance.GetSkdLoginInfo is the boot layer's own record
// (writes reach the dispatcher); one the logic makes with `new` or reads from JSON is its own.
using Downloader;

namespace Platform.And
{
    public sealed class SdkLoginInfo
    {
        readonly RecordFields fields;

        public SdkLoginInfo() { fields = RecordFields.Own(); }
        internal SdkLoginInfo(RecordFields fields) { this.fields = fields; }

        public string productId { get { return fields.Get("productId"); } set { fields.Set("productId", value); } }
        public string channelId { get { return fields.Get("channelId"); } set { fields.Set("channelId", value); } }
        public string accessToken { get { return fields.Get("accessToken"); } set { fields.Set("accessToken", value); } }
        public string uid { get { return fields.Get("uid"); } set { fields.Set("uid", value); } }
        public string channel { get { return fields.Get("channel"); } set { fields.Set("channel", value); } }
        public string channelUid { get { return fields.Get("channelUid"); } set { fields.Set("channelUid", value); } }
        public string nickName { get { return fields.Get("nickName"); } set { fields.Set("nickName", value); } }
        public string serverArea { get { return fields.Get("serverArea"); } set { fields.Set("serverArea", value); } }
    }
}
