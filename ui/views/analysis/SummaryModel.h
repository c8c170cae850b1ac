#pragma once
// The summary pane's property list, without windows: the categories of one
// transaction (who sent it, its connection, both sides with sizes,
// compression and picture facts) and the totals of a selection, summed in 64
// bits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct TransactionMessage;
struct TransactionRecord;

struct SummaryItem {
    std::string Caption;
    std::string Value;
    bool operator==(const SummaryItem&) const = default;
};

struct SummaryCategory {
    std::string Caption;
    std::vector<SummaryItem> Items;
    std::vector<SummaryCategory> Children;  // after the items
};

// What the image viewer's header parsers read from a side's picture; the
// summary never decodes pixels.
struct PictureFacts {
    std::string TypeName;
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    int64_t Colours = 0;
    bool HasResolution = false;  // BMP, JPEG and PNG
    int HorizontalResolution = 0;
    int VerticalResolution = 0;
    int Frames = 1;
    int DelayCentiseconds = 0;
    bool HasExif = false;
    std::string CameraMaker;
    std::string CameraModel;
    int ExifWidth = 0;
    int ExifHeight = 0;
    std::string Timestamp;
    int Orientation = 0;
};

// The picture facts of one side's body, read from its headers with the image
// viewer's limits; nothing when the body is not a picture whose size those
// headers give.
std::optional<PictureFacts> ReadPictureFacts(const TransactionMessage& message);

std::vector<SummaryCategory> BuildTransactionSummary(const TransactionRecord& record,
                                                     const PictureFacts* requestPicture = nullptr,
                                                     const PictureFacts* responsePicture = nullptr);
std::vector<SummaryCategory> BuildSelectionSummary(const std::vector<const TransactionRecord*>& records);

}  // namespace corvane
