// settings.xml in its current and its legacy layout, read strictly (as the
// service reads what the desktop program sends) and leniently (as a file on
// disk is read). A catalog that loads is valid, writes out and reads back to
// the same catalog.

#include <tinyxml2.h>

#include <string>

#include "fuzz/FuzzSupport.h"
#include "rules/RulesCatalog.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::fuzz::FuzzInput in(data, size);
    const bool strict = in.Byte() & 1;
    std::string_view text = in.Rest();

    RulesCatalog catalog;
    bool loaded = false;
    if (strict) {
        loaded = catalog.LoadFromXmlText(text);
    } else {
        tinyxml2::XMLDocument document;
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return 0;
        loaded = catalog.LoadXmlDocument(document, false);
    }
    if (!loaded) return 0;
    if (strict) FUZZ_CHECK(catalog.Validate());

    std::string written = catalog.ToXmlText();
    if (written.empty()) return 0;  // the id space ran out while numbering
    RulesCatalog again;
    if (!again.LoadFromXmlText(written)) std::fprintf(stderr, "written:\n%s\n", written.c_str());
    FUZZ_CHECK(again.LoadStatus != RulesLoadStatus::Failed);
    FUZZ_CHECK(again.Validate());
    FUZZ_CHECK(again.ToXmlText() == written);
    return 0;
}
