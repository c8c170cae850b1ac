#pragma once
// Whether a shared object is mapped into this test program, for tests of what
// the program loads only on first use.

#include <link.h>

#include <cstring>

namespace corvane::test {

// True when the path of a mapped object contains `nameFragment`.
inline bool IsLibraryMapped(const char* nameFragment) {
    struct Search {
        const char* name;
        bool found;
    } search{nameFragment, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

}  // namespace corvane::test
