#include "ui/views/core/ImageSave.h"

#include "platform/base/AtomicFile.h"
#include "ui/model/TextUtil.h"
#include "ui/views/core/ImageProbe.h"

namespace corvane {

std::optional<ImageSaveChoice> GetImageSaveChoice(std::string_view format) {
    const std::string name = GetImageTypeName(format);
    if (name.empty()) return std::nullopt;
    ImageSaveChoice choice;
    choice.Extension = modeltext::Lower(name);
    choice.Filter = name + " files (*." + choice.Extension + ")|*." + choice.Extension;
    return choice;
}

Status SaveReceivedImageBytes(const std::string& path, std::string_view bytes) {
    if (bytes.empty()) return Fail(std::string("no picture bytes to save"));
    AtomicWriteOptions options;
    options.mode = 0644;  // a file the user keeps, readable like any other
    return ReplaceFileAtomically(path, bytes, options);
}

}  // namespace corvane
