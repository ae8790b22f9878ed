#pragma once
// Which proxy the engine's HTTP transport uses for a URL, from the usual environment variables,
// read the way curl and most command-line tools read them:
//
//   http://...    http_proxy (lower case only: CGI servers put a request's "Proxy:" header into
//                 HTTP_PROXY, so the upper-case name cannot be trusted)
//   https://...   https_proxy, then HTTPS_PROXY
//   either        all_proxy, then ALL_PROXY, when the scheme's own variable is unset or empty
//
// A host that no_proxy (or, when that is unset, NO_PROXY) lists goes direct: the value "*" lists
// every host; otherwise it is a list separated by commas or blanks of host names (each matching
// itself and its subdomains; a leading "." is ignored), IP addresses and address ranges in CIDR
// form ("10.0.0.0/8", "fd00::/8"). Loopback (localhost, 127.0.0.0/8, ::1) always goes direct,
// whatever the variables say: a proxy on another machine cannot reach this machine's own
// servers, and the development content server runs on loopback.
//
// This is the engine transport's internal; the boot layer never chooses a proxy. Any thread, as
// long as nothing changes the environment meanwhile (the transport reads it on the main thread, and
// on the network thread for the transfers of a lane).
#include <functional>
#include <optional>
#include <string>

namespace Engine {

struct ProxyChoice {
    // The proxy as the variable gives it (credentials included), for libcurl; empty: direct.
    std::string proxy;
    // The variable it came from ("http_proxy", ...); empty when direct.
    std::string variable;
    // The proxy as messages may show it: scheme, host and port, never credentials.
    std::string shown;
    // The hosts that go direct, for libcurl's no-proxy list (it decides for redirects): the
    // no_proxy value plus loopback.
    std::string noProxy;
};

// Looks up an environment variable; nullopt when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The proxy for `url` (an absolute http or https URL) under `environment`.
ProxyChoice ChooseProxy(const std::string& url, const Environment& environment);

// The process's own environment.
Environment ProcessEnvironment();

}  // namespace Engine
