#pragma once
// Owners of libcurl's objects and the process's one libcurl initialisation.

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace corvane::http {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A header list that frees itself; a failed append leaves the list as it was.
class CurlSlist {
public:
    CurlSlist() = default;
    ~CurlSlist();
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;

    bool Append(std::string_view line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// libcurl's global set-up, done once before the first handle and undone when
// the process ends; every handle is made through it.
class CurlGlobal {
public:
    static CurlGlobal& Instance();
    bool ok() const { return ok_; }
    // An OpenSSL context slot in which a transfer keeps its own state.
    int ContextSlot() const { return contextSlot_; }
    CurlEasy MakeEasy() const;

    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

private:
    CurlGlobal();
    ~CurlGlobal();
    bool ok_ = false;
    int contextSlot_ = -1;
};

}  // namespace corvane::http
