// The session file loader over outside XML: it loads or refuses, and a
// refused file leaves no transaction behind.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "ui/model/SessionFile.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TransactionList transactions;
    std::string error;
    if (!LoadSessionFromString(transactions, text, &error)) {
        FUZZ_CHECK(transactions.empty());
        FUZZ_CHECK(!error.empty());
    }
    return 0;
}
