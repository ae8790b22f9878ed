/*
 * Picks the proxy for one URL from an environment lookup passed in as a function. ChooseProxy
 * first builds the no-proxy text for libcurl, then splits the URL, tests its host against loopback
 * and the exemption list, and only then reads the proxy variables. The helpers keep no state
 * between calls but rely on normalised input: hosts and list entries are compared in lower case
 * and without IPv6 brackets.
 */
#include "engine/io/HttpProxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace Engine {
namespace {

// The hosts that never go through a proxy, in libcurl's no-proxy syntax.
constexpr const char* LoopbackHosts = "localhost,127.0.0.0/8,::1";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F can be.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// URLs write IPv6 hosts as [::1], but inet_pton accepts only the bare form.
std::string_view WithoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// An IP address as bytes (4 or 16), when the text is one.
struct Address {
    std::array<unsigned char, 16> bytes{};
    size_t size = 0;
};
std::optional<Address> ParseAddress(const std::string& text) {
    Address address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.size = 4;
        return address;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.size = 16;
        return address;
    }
    return std::nullopt;
}

bool SamePrefix(const Address& a, const Address& b, size_t bits) {
    for (size_t i = 0; i < a.size && bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
        const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
    }
    return true;
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    auto address = ParseAddress(host);
    if (!address) return false;
    if (address->size == 4) return address->bytes[0] == 127;
    static const Address one = *ParseAddress("::1");
    // An IPv4 address mapped into IPv6 has a 96-bit prefix; 8 more bits cover the 127, hence 104
    // below.
    static const Address mapped = *ParseAddress("::ffff:127.0.0.0");
    return SamePrefix(*address, one, 128) || SamePrefix(*address, mapped, 104);
}

// True when one entry of a no_proxy list names `host` (lower case, without brackets).
bool Lists(std::string_view entry, const std::string& host) {
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    entry = WithoutBrackets(entry);
    // An entry of dots alone ends up empty; as a name it would match a host that ends in a dot.
    if (entry.empty()) return false;
    const std::string name = Lower(entry);
    // A numeric host is compared only as an address. By the suffix rule below, the entry "0.0.1"
    // would match 10.0.0.1.
    if (auto address = ParseAddress(host)) {
        const size_t slash = name.find('/');
        auto range = ParseAddress(name.substr(0, slash));
        if (!range || range->size != address->size) return false;
        size_t bits = address->size * 8;
        if (slash != std::string::npos) {
            char* end = nullptr;
            const long n = std::strtol(name.c_str() + slash + 1, &end, 10);
            // A length beyond the address width, such as /33 for IPv4, makes the entry match
            // nothing.
            if (*end != '\0' || n < 0 || static_cast<size_t>(n) > bits) return false;
            bits = static_cast<size_t>(n);
        }
        return SamePrefix(*address, *range, bits);
    }
    // The character before the suffix must be a dot: "example.com" matches "api.example.com" but
    // not "badexample.com".
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
}

bool NoProxyLists(std::string_view list, const std::string& host) {
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = list.find_first_of(", \t", start);
        const size_t stop = end == std::string_view::npos ? list.size() : end;
        // Neighbouring separators, as in "a, b", give an empty piece, which is skipped.
        if (stop > start && Lists(list.substr(start, stop - start), host)) return true;
        start = stop + 1;
    }
    return false;
}

// The result is a view into the argument, whose text must outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A URL part through libcurl's parser.
std::optional<std::string> Part(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
    std::optional<std::string> out;
    // A part the URL lacks, such as a port, makes the call fail and gives nullopt. The text is
    // copied before libcurl's buffer is freed.
    if (curl_url_get(handle, part, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
}

// The scheme and host of `url`, lower case, the host without brackets.
std::optional<std::pair<std::string, std::string>> SchemeAndHost(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> out;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        auto scheme = Part(handle, CURLUPART_SCHEME);
        auto host = Part(handle, CURLUPART_HOST);
        if (scheme && host) out.emplace(Lower(*scheme), Lower(WithoutBrackets(*host)));
    }
    curl_url_cleanup(handle);
    return out;
}

// The proxy without its credentials: scheme, host and (when given) port.
std::string Shown(const std::string& proxy) {
    CURLU* handle = curl_url();
    std::string shown;
    if (handle && curl_url_set(handle, CURLUPART_URL, proxy.c_str(),
                               CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        auto scheme = Part(handle, CURLUPART_SCHEME);
        auto host = Part(handle, CURLUPART_HOST);
        auto port = Part(handle, CURLUPART_PORT);
        if (scheme && host) shown = *scheme + "://" + *host + (port ? ":" + *port : "");
    }
    if (handle) curl_url_cleanup(handle);
    if (!shown.empty()) return shown;
    // Not a URL libcurl reads: at least never show what stands before an '@'.
    const size_t at = proxy.rfind('@');
    // The last '@' is the cut, so a password containing one is dropped whole; a scheme is kept
    // only if it stands before the cut.
    const size_t scheme = proxy.find("://");
    if (at == std::string::npos) return proxy;
    return (scheme != std::string::npos && scheme < at ? proxy.substr(0, scheme + 3) : "") +
           proxy.substr(at + 1);
}

}  // namespace

ProxyChoice ChooseProxy(const std::string& url, const Environment& environment) {
    ProxyChoice choice;
    auto noProxy = environment("no_proxy");
    // A no_proxy that is set but empty still hides NO_PROXY, unlike the proxy variables below,
    // where a blank value counts as unset.
    if (!noProxy) noProxy = environment("NO_PROXY");
    const std::string_view exempt = noProxy ? Trimmed(*noProxy) : std::string_view();
    choice.noProxy =
        exempt == "*" ? "*" : (exempt.empty() ? "" : std::string(exempt) + ",") + LoopbackHosts;

    auto parts = SchemeAndHost(url);
    if (!parts) return choice;  // not a URL: the transfer fails before any connection
    const auto& [scheme, host] = *parts;
    if (IsLoopback(host) || exempt == "*" || NoProxyLists(exempt, host)) return choice;

    std::vector<const char*> names;
    if (scheme == "http") names = {"http_proxy"};
    if (scheme == "https") names = {"https_proxy", "HTTPS_PROXY"};
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const char* name : names) {
        auto value = environment(name);
        if (!value || Trimmed(*value).empty()) continue;
        choice.proxy = std::string(Trimmed(*value));
        choice.variable = name;
        choice.shown = Shown(choice.proxy);
        break;
    }
    return choice;
}

Environment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        // Copied at once, since a later change to the environment may invalidate getenv's pointer.
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace Engine
