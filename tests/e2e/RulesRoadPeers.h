#pragma once
// The peers of the rules road, shared by its window tests: what curl through
// the proxy got back, the echo origin's addresses and what it saw, an IPv6
// loopback server and a python3 client that goes through the proxy.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/ServiceRoad.h"

namespace corvane::e2e {

// What curl printed with "-D -": the status, the head and the body.
struct Fetched {
    int status = 0;
    std::string head, body;
};

// curl through the proxy, the response head printed before the body.
inline std::vector<std::string> FetchArgs(const std::string& proxy, const std::string& url) {
    return {"curl", "-s", "-S", "--max-time", "20", "-x", proxy, "-D", "-", url};
}

inline Fetched ParseFetched(const std::string& out) {
    Fetched f;
    const size_t split = out.find("\r\n\r\n");
    f.head = out.substr(0, split);
    f.body = split == std::string::npos ? "" : out.substr(split + 4);
    std::sscanf(f.head.c_str(), "HTTP/%*s %d", &f.status);
    return f;
}

// The origin echoes the request it got on /echo paths.
inline std::string EchoUrl(uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + "/echo" + path;
}

// The paths the origin has served, one a line, asked for past the proxy.
inline std::string OriginSeen(uint16_t port) {
    return RunProgram({"curl", "-s", "--noproxy", "*", "http://127.0.0.1:" + std::to_string(port) + "/__seen"}).out;
}

// Whether the store holds a record of this address part; `answered`: one
// whose response came.
template <class Store>
bool HoldsRecordOf(const Store& store, const std::string& urlPart, bool answered) {
    for (const auto& r : store.Records())
        if (r->Url.find(urlPart) != std::string::npos && (!answered || !r->Response.HeaderText.empty())) return true;
    return false;
}

// Whether a socket binds ::1 here (containers often run without IPv6).
inline bool HasIpv6Loopback() {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0) ::close(probe);
    return bound;
}

// A python3 server on ::1 answering "ok"; prints "port N" once it listens.
inline constexpr char kIpv6OkServer[] =
    "import http.server, socket, sys\n"
    "class S(http.server.HTTPServer):\n    address_family = socket.AF_INET6\n"
    "class H(http.server.BaseHTTPRequestHandler):\n"
    "    def do_GET(self):\n        self.send_response(200); self.send_header('Content-Length', '2');"
    " self.end_headers(); self.wfile.write(b'ok')\n"
    "    def log_message(self, *a): pass\n"
    "s = S(('::1', 0), H)\nprint('port %d' % s.server_address[1], flush=True)\ns.serve_forever()\n";

// A python3 client fetching argv[2] through the proxy argv[1]; prints the status.
inline constexpr char kProxiedPythonClient[] =
    "import sys, urllib.request\n"
    "opener = urllib.request.build_opener(urllib.request.ProxyHandler({'http': sys.argv[1]}))\n"
    "print(opener.open(sys.argv[2], timeout=20).status)\n";

}  // namespace corvane::e2e
