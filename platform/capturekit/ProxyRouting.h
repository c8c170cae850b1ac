#pragma once
// What the first bytes a client sends the proxy say, with no I/O: where a
// request goes (CONNECT authority, absolute-form target) and what a tunnel
// speaks (a TLS ClientHello, the HTTP/2 preface, HTTP/1, or something else).

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::kit {

// "host:port" or "[v6]:port"; the port defaults to `defaultPort`. False for
// an empty host, a host with spaces, slashes or user info, or a bad port.
bool SplitAuthority(std::string_view authority, uint16_t defaultPort, std::string& host, uint16_t& port);

// The authority and origin-form target of an absolute "http://" request
// target; user info never goes upstream.
bool SplitAbsoluteTarget(std::string_view target, std::string& authority, std::string& path);

// The request target of the first line of `bytes`, when that line is complete
// (empty when the line has no target at all). A CR that no LF follows ends
// the line too: such a head can only be refused, and is, at once.
bool PeekTarget(std::string_view bytes, std::string_view& target);

// Whether `bytes` (what a server sent first) are, or may still become, the
// SETTINGS frame an HTTP/2 server opens with.
bool MaySettleAsHttp2Settings(std::string_view bytes);

// How a tunnel (after CONNECT, or a redirected connection) is carried on.
enum class TunnelProtocol { Undecided, Tls, Http2, Http1, Raw };

struct TunnelFacts {
    bool interceptTls = false;  // the TLS filter is on and the kit can intercept
    bool http2 = false;         // the HTTP/2 filter is on
    bool reportHttp = false;    // the HTTP filter is on
    bool serverSpoke = false;   // the server sent bytes before the client's first
    bool tlsDecided = false;    // the tunnel's first bytes were already looked at for TLS
};

// `fromClient`: the client's first bytes (not empty). Undecided: more bytes
// are needed (the start of an HTTP/2 preface).
TunnelProtocol ChooseTunnelProtocol(std::string_view fromClient, const TunnelFacts& facts);

}  // namespace corvane::kit
