#include "platform/http/CurlHandles.h"

#include <openssl/ssl.h>

#include <string>

namespace corvane::http {

CurlSlist::~CurlSlist() { curl_slist_free_all(list_); }

bool CurlSlist::Append(std::string_view line) {
    std::string text(line);
    curl_slist* grown = curl_slist_append(list_, text.c_str());
    if (!grown) return false;
    list_ = grown;
    return true;
}

CurlGlobal& CurlGlobal::Instance() {
    static CurlGlobal global;
    return global;
}

CurlGlobal::CurlGlobal() {
    ok_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    contextSlot_ = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}

CurlGlobal::~CurlGlobal() {
    if (ok_) curl_global_cleanup();
}

CurlEasy CurlGlobal::MakeEasy() const {
    if (!ok_) return nullptr;
    return CurlEasy(curl_easy_init());
}

}  // namespace corvane::http
