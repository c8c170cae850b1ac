#include "platform/gui/WindowText.h"

#include <string>

#include "platform/text/WindowText.h"

namespace corvane::gui {

wxString WindowText(std::string_view bytes, uint32_t codePage) {
    std::string scratch;
    const std::string_view shown = DisplayTextView(bytes, scratch, codePage);
    return wxString::FromUTF8Unchecked(shown.data(), shown.size());
}

}  // namespace corvane::gui
