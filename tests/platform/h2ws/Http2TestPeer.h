#pragma once
// A real nghttp2 client or server session for the tests: it stands on the far
// side of the HTTP/2 layer (or of a socket) and records what it saw per stream.

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::kit {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline std::string Find(const Headers& h, const std::string& name) {
    for (const auto& [n, v] : h)
        if (n == name) return v;
    return "<none>";
}

inline std::string Pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 61);
    return s;
}

// What a test peer saw of one stream.
struct Exchange {
    Headers headers;
    Headers trailers;
    std::string body;
    bool ended = false;
    bool closed = false;
    uint32_t closeCode = 0;
};

// A real nghttp2 session on the far side of the layer: the client the layer
// serves, or the server it talks to.
class TestPeer {
public:
    enum class Role { Client, Server };

    explicit TestPeer(Role role, std::vector<nghttp2_settings_entry> settings = {}) : role_(role) {
        nghttp2_session_callbacks* cb;
        nghttp2_session_callbacks_new(&cb);
        nghttp2_session_callbacks_set_on_begin_headers_callback(cb, &BeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(cb, &OnHeader);
        nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &FrameRecv);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &DataChunk);
        nghttp2_session_callbacks_set_on_stream_close_callback(cb, &StreamClose);
        if (role == Role::Client)
            nghttp2_session_client_new(&session_, cb, this);
        else
            nghttp2_session_server_new(&session_, cb, this);
        nghttp2_session_callbacks_del(cb);
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
    }
    ~TestPeer() { nghttp2_session_del(session_); }

    nghttp2_session* session() { return session_; }

    std::string Drain() {
        std::string out;
        while (true) {
            const uint8_t* data;
            ssize_t n = nghttp2_session_mem_send(session_, &data);
            if (n <= 0) break;
            out.append(reinterpret_cast<const char*>(data), n);
            if (out.size() > (1u << 20) && holdOutput) break;
        }
        return out;
    }
    void Feed(std::string_view bytes) {
        ssize_t rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (rv < 0) feedError = static_cast<int>(rv);
    }

    int32_t Request(const Headers& headers, std::string body = {}, Headers trailers = {}, bool open = false) {
        auto nv = Nv(headers);
        Outgoing o{std::move(body), 0, std::move(trailers), !open};
        bool bodyless = o.body.empty() && o.trailers.empty() && !open;
        nghttp2_data_provider p{};
        p.read_callback = &ReadBody;
        int32_t id = nghttp2_submit_request(session_, nullptr, nv.data(), nv.size(), bodyless ? nullptr : &p, nullptr);
        if (id > 0) outgoing_[id] = std::move(o);
        return id;
    }
    void Respond(int32_t id, const Headers& headers, std::string body = {}, Headers trailers = {}, bool open = false) {
        auto nv = Nv(headers);
        Outgoing o{std::move(body), 0, std::move(trailers), !open};
        bool bodyless = o.body.empty() && o.trailers.empty() && !open;
        outgoing_[id] = std::move(o);
        nghttp2_data_provider p{};
        p.read_callback = &ReadBody;
        nghttp2_submit_response(session_, id, nv.data(), nv.size(), bodyless ? nullptr : &p);
    }
    // More bytes on an open body (extended CONNECT).
    void Send(int32_t id, std::string_view bytes, bool end = false) {
        outgoing_[id].body.append(bytes);
        outgoing_[id].ended = end;
        nghttp2_session_resume_data(session_, id);
    }

    Role role_;
    std::map<int32_t, Exchange> streams;
    std::function<void(TestPeer&, int32_t, Exchange&)> onHeaders;  // server: request head arrived
    std::function<void(TestPeer&, int32_t, Exchange&)> onEnd;      // server: request ended
    std::function<void(TestPeer&, int32_t, Exchange&)> onData;     // body bytes arrived
    int feedError = 0;
    uint32_t goawayCode = 0;
    bool goaway = false;
    bool holdOutput = false;

private:
    struct Outgoing {
        std::string body;
        size_t offset = 0;
        Headers trailers;
        bool ended = true;
    };

    static std::vector<nghttp2_nv> Nv(const Headers& headers) {
        std::vector<nghttp2_nv> nv;
        for (const auto& [n, v] : headers)
            nv.push_back({(uint8_t*)n.data(), (uint8_t*)v.data(), n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
        return nv;
    }
    static TestPeer& Self(void* p) { return *static_cast<TestPeer*>(p); }
    static int BeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* p) {
        // A block after a final head is the trailers; after an interim (1xx)
        // answer the final head follows and is kept with it.
        auto& e = Self(p).streams[f->hd.stream_id];
        if (f->hd.type == NGHTTP2_HEADERS && !e.headers.empty() && Find(e.headers, ":status").rfind('1', 0) != 0)
            Self(p).inTrailers_[f->hd.stream_id] = true;
        return 0;
    }
    static int OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl, const uint8_t* v,
                        size_t vl, uint8_t, void* p) {
        auto& e = Self(p).streams[f->hd.stream_id];
        auto& list = Self(p).inTrailers_[f->hd.stream_id] ? e.trailers : e.headers;
        list.emplace_back(std::string((const char*)n, nl), std::string((const char*)v, vl));
        return 0;
    }
    static int FrameRecv(nghttp2_session*, const nghttp2_frame* f, void* p) {
        TestPeer& self = Self(p);
        if (f->hd.type == NGHTTP2_GOAWAY) {
            self.goaway = true;
            self.goawayCode = f->goaway.error_code;
        }
        if (f->hd.type != NGHTTP2_HEADERS && f->hd.type != NGHTTP2_DATA) return 0;
        auto& e = self.streams[f->hd.stream_id];
        if (f->hd.type == NGHTTP2_HEADERS && !self.inTrailers_[f->hd.stream_id] && self.onHeaders)
            self.onHeaders(self, f->hd.stream_id, e);
        if (f->hd.flags & NGHTTP2_FLAG_END_STREAM) {
            e.ended = true;
            if (self.onEnd) self.onEnd(self, f->hd.stream_id, e);
        }
        return 0;
    }
    static int DataChunk(nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t n, void* p) {
        auto& e = Self(p).streams[id];
        e.body.append((const char*)d, n);
        if (Self(p).onData) Self(p).onData(Self(p), id, e);
        return 0;
    }
    static int StreamClose(nghttp2_session*, int32_t id, uint32_t code, void* p) {
        auto& e = Self(p).streams[id];
        e.closed = true;
        e.closeCode = code;
        return 0;
    }
    static ssize_t ReadBody(nghttp2_session* s, int32_t id, uint8_t* buf, size_t len, uint32_t* flags,
                            nghttp2_data_source*, void* p) {
        auto& o = Self(p).outgoing_[id];
        size_t n = std::min(len, o.body.size() - o.offset);
        std::memcpy(buf, o.body.data() + o.offset, n);
        o.offset += n;
        if (o.offset == o.body.size()) {
            if (!o.ended) {
                if (n == 0) return NGHTTP2_ERR_DEFERRED;
                return static_cast<ssize_t>(n);
            }
            *flags |= NGHTTP2_DATA_FLAG_EOF;
            if (!o.trailers.empty()) {
                auto nv = Nv(o.trailers);
                nghttp2_submit_trailer(s, id, nv.data(), nv.size());
                *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
            }
        }
        return static_cast<ssize_t>(n);
    }

    nghttp2_session* session_ = nullptr;
    std::map<int32_t, Outgoing> outgoing_;
    std::map<int32_t, bool> inTrailers_;
};

}  // namespace corvane::kit
