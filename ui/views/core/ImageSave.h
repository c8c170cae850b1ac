#pragma once
// Saving the image viewer's picture: the file type offered, and the write of
// the received bytes (WebP pictures are saved as they came). A failed write
// is reported and leaves no partial file; an existing file stays as it was.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace corvane {

struct ImageSaveChoice {
    std::string Extension;  // "jpeg", "png", ...
    std::string Filter;     // for the save dialog: "JPEG files (*.jpeg)|*.jpeg"
};

inline constexpr char kImageSaveFileName[] = "Corvane Capture";

std::optional<ImageSaveChoice> GetImageSaveChoice(std::string_view format);

// The bytes written whole or not at all; nothing to write is no file.
Status SaveReceivedImageBytes(const std::string& path, std::string_view bytes);

}  // namespace corvane
