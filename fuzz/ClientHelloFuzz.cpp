// The ClientHello reader over the first bytes of a connection. It reads no
// more than it was given, a complete hello stays complete with bytes after
// it, and every shorter cut of a complete hello asks for more.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/tls/ClientHello.h"

using namespace corvane::tls;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::fuzz::FuzzInput in(data, size);
    uint16_t cut = in.U16();
    std::string_view bytes = in.Rest();

    ClientHelloInfo whole = ParseClientHello(bytes);
    if (whole.status == ClientHelloStatus::NeedMore) FUZZ_CHECK(bytes.size() <= 2 * kMaxClientHelloBytes + 5);
    if (whole.status != ClientHelloStatus::Tls) return 0;
    FUZZ_CHECK(whole.consumed > 0 && whole.consumed <= bytes.size());
    FUZZ_CHECK(whole.serverName.size() <= kMaxClientHelloBytes);

    std::string longer(bytes);
    longer += "\x17\x03\x03";
    ClientHelloInfo more = ParseClientHello(longer);
    FUZZ_CHECK(more.status == ClientHelloStatus::Tls);
    FUZZ_CHECK(more.consumed == whole.consumed && more.serverName == whole.serverName && more.alpn == whole.alpn);

    size_t at = cut % whole.consumed;
    ClientHelloInfo prefix = ParseClientHello(bytes.substr(0, at));
    FUZZ_CHECK(prefix.status == ClientHelloStatus::NeedMore);
    return 0;
}
