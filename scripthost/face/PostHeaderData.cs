// PostHeaderData: the header record of every JSON POST, as the C++ Downloader::PostHeaderData.
// Senders write it (members in this order) and pass the text with NetAction.OnPost; the client
// reads it back by member name and turns it into request headers. An absent or null member keeps
// its default; an empty header text stands for a new PostHeaderData().
namespace Downloader
{
    public class PostHeaderData
    {
        public string contentType = "application/json";
        public string platform = "3000";  // the client platform code the game server expects
        public string version = "";       // resource version of the remote configuration
        public string appid = "";         // product id of the remote configuration
        public string access_token = "";  // the player's token; empty for the guest identity request

        public PostHeaderData() {}
    }
}
