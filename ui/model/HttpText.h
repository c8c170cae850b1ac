#pragma once
// Stateless helpers that turn a transaction or a record into text or files:
// header look-ups and splitting, URL pieces, body text and dumps with their
// limits, saving bodies, duration and speed, the streaming state of a side and
// the problem text. Missing input gives an empty string, false or 0.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/model/HttpTransaction.h"

namespace corvane {

struct TransactionRecord;

// The text views never build more than this, whatever the body's size.
inline constexpr size_t kMaxHexViewChars = 65536;
inline constexpr size_t kMaxBodyTextBytes = 2097152;
// What follows the first kMaxBodyTextBytes of a longer body in the text views.
inline constexpr char kTextTooLargeNotice[] =
    "\r\n\r\nThe data is too large to show in the text viewer; save the HTTP content to a file and "
    "open it in an external viewer.\r\n";

struct StreamState {
    bool IsResponseSide = false;
    bool IsSse = false;
    bool SseFinalResponseStateReceived = false;
    bool SseSummaryReceived = false;
    bool IsWebsocket = false;
    bool WebSocketCloseSeen = false;
    bool IsLoaded = false;
    int PayloadBytes = 0;
    int ContentSizeRaw = 0;
    int ContentSizeUnzip = 0;
};

// The value of the first header of that name (ASCII case ignored, ":" added
// when missing), trimmed, as written; empty when absent.
std::string FindHeaderValue(std::string_view block, std::string_view name);
std::string GetLowerHeaderValue(std::string_view block, std::string_view name);
std::string GetRequestMethod(std::string_view requestHeaderText);
std::string GetStatusLineVersion(std::string_view responseHeaderText);
bool SplitFirstLine(std::string& block, std::string& line);
bool SplitHeaderLine(std::string_view line, std::string& name, std::string& value);
std::string NormalizeHeaderBlocks(std::string_view text);
bool HasRequestMetadata(const HttpTransaction* transaction);
bool HasResponseMetadata(const HttpTransaction* transaction);

std::string GetUrlSchemeHost(const HttpTransaction* transaction);
std::string GetUrlPath(const HttpTransaction* transaction);

std::string GetMessageText(const TransactionMessage& message);
std::string GetMessageHexDump(const TransactionMessage& message, bool hexMode);
std::string GetMessageBody(const TransactionMessage& message, bool* truncated = nullptr);
// Both writers report a failed write (a full disk, a closed stream) as false.
bool WriteMessageToFile(std::FILE* file, std::string_view headerText, const TransactionMessage& message,
                        bool withHeaders);
bool WriteTransactionHeaders(std::FILE* file, const HttpTransaction* transaction, bool withHeaders,
                             bool withBodies);
// side 0 request, 1 response. No file is created for a side without payload;
// a failed write removes the partial file. A body kept as received is saved
// decoded (see ReadableBody); `cut`, when given, is set when only its first
// decoded bytes were written.
bool SaveMessageBody(const HttpTransaction* transaction, const std::string& path, int side, bool* cut = nullptr);

double GetTransactionDuration(const HttpTransaction* transaction);
double GetTransactionSpeed(const HttpTransaction* transaction);
StreamState GetStreamState(const TransactionRecord* record, const TransactionMessage& side,
                           bool isResponseSide);
// A live exchange whose response is still to come or still arriving: no
// response head yet, a body short of its announced size, an event stream
// before its end, or a WebSocket before its close. False for what ended
// without a response or short, what came while capture was paused, and
// loaded or imported records.
bool IsResponseStillArriving(const TransactionRecord& record);
std::string GetTransactionProblemText(const TransactionRecord* record);
// What the user must know about one side's body as captured: a response
// body not captured whole (the capture's copy was cut, or the answer ended
// short) or a body kept as received because it was not decoded, with why and
// whether it opens decoded when looked at. Empty when the body is as it came.
std::string GetBodyCaptureNote(const TransactionRecord& record, bool responseSide);
// A body, a WebSocket message or a gRPC message capture kept as received
// rather than decoded.
bool HasBodyKeptAsReceived(const HttpTransaction& transaction);
// gRPC messages capture kept compressed as received (flagged compressed, not
// decoded).
int CountKeptGrpcMessages(const std::vector<GrpcMessage>& messages);
// How many gRPC messages of a side capture kept compressed and that the
// messages pane decodes them; empty when none were.
std::string KeptGrpcMessagesNote(const HttpTransaction& transaction, bool responseSide);

// The end of the reason a body or gRPC message was kept as received, after
// the ratio it inflates by: capture also keeps as received whatever comes
// while its budget for decoded content is full, however little it inflates.
inline constexpr char kKeptForTheBudget[] =
    ", or one that comes while it holds as much decoded content as it keeps at once.";
// WebSocket: how many messages of the side were kept compressed and that the
// messages view decodes them; empty when none were.
std::string KeptCompressedMessagesNote(const TransactionMessage& message, bool responseSide);
// Both sides' notes, response first, one line each; the row's tooltip.
std::string GetRowCaptureNote(const TransactionRecord& record);

// A side in gRPC-Web's text form: the binary form's frames in Base64.
bool IsGrpcWebTextSide(const TransactionMessage& side);
// The frames a gRPC-Web text side carries, its Base64 undone (padded chunks
// one after another, as a streaming server sends them), appended to `out`
// (null: only counted, a block at a time); none when the side is not Base64
// throughout.
std::optional<uint64_t> UndoGrpcWebText(const TransactionMessage& side, std::string* out);
// The same frames handed to `put` a block at a time; none when the side is
// not Base64 throughout or `put` refused a piece (what was put before then
// is no whole body: a caller learns first, counting, that it is Base64).
std::optional<uint64_t> UndoGrpcWebTextInPieces(const TransactionMessage& side,
                                                const std::function<bool(std::string_view)>& put);
// A gRPC-Web text side as its binary form reads: its head, and its frames as
// one block, into `out`; false (`out` as it was) when the side is not in the
// text form, has no body, or is not Base64 throughout. What reads the content
// (the Content tab, Find) takes this in place of the Base64; the raw views
// and the session file keep what crossed the wire.
bool ReadGrpcWebTextAsBinary(const TransactionMessage& side, TransactionMessage& out);
// What the Content tab says above such a body shown with its Base64 undone.
inline constexpr char kGrpcWebTextShownNote[] =
    "This body came Base64-encoded (gRPC-Web text) and is shown with that undone, as the binary form carries it.";

// Most bytes a body kept as received is decoded to when it is shown: a small
// body inflating a thousandfold costs the reader no more than this, and past
// it the first bytes are shown with a note that says so.
inline constexpr size_t kMaxKeptBodyDecodedBytes = size_t{16} << 20;

// A side capture kept as received (still in its content coding), read on
// demand: nothing is kept on the record, each reading decodes again.
struct KeptBodyReading {
    bool Kept = false;     // the side carries the mark; nothing else is set without it
    bool Decoded = false;  // Body holds the decoded bytes
    bool Cut = false;      // the decoded body goes past the limit: Body holds its first bytes
    std::string Body;
    // Why the body was kept as received and how it is shown: decoded (whole
    // or its first bytes), or that and why it could not be decoded.
    std::string Note;
};
KeptBodyReading ReadKeptBody(const HttpTransaction& transaction, bool responseSide,
                             size_t maxDecodedBytes = kMaxKeptBodyDecodedBytes);

// A side kept as received, taken for a reader off the window's thread (the
// record may grow or go meanwhile): its bytes as received and what its
// reading says of the transaction.
struct TakenKeptBody {
    bool Kept = false;  // the side carries the mark; nothing else is set without it
    std::string Coding;
    std::string Opening;  // the note's opening: why it was kept
    std::string Wire;
};
TakenKeptBody TakeKeptBody(const HttpTransaction& transaction, bool responseSide);
// Reads a taken side as ReadKeptBody reads it (the same bound, flags and
// note) but hands the decoded bytes to `put` as they come, never holding
// them: Body stays empty. A body that does not decode puts nothing (it is
// decoded once only to learn that). `put` refusing a piece sets `refused`:
// what was put is then no whole reading.
KeptBodyReading StreamKeptBody(const TakenKeptBody& taken, const std::function<bool(std::string_view)>& put,
                               bool& refused, size_t maxDecodedBytes = kMaxKeptBodyDecodedBytes);

// One side's body as whatever reads its content takes it (the content views,
// Find, Save Body, copy, compare, body exports, the composer): the side
// itself, or for a body kept as received its head with the body decoded by
// ReadKeptBody as its one block, so such a body reads as one decoded at
// capture does. The raw views and the session file read the side itself:
// they keep the bytes as received. Holds a reference to the transaction's
// side: use it while the transaction is held.
class ReadableBody {
public:
    ReadableBody(const HttpTransaction& transaction, bool responseSide,
                 size_t maxDecodedBytes = kMaxKeptBodyDecodedBytes);
    ReadableBody(const ReadableBody&) = delete;
    ReadableBody& operator=(const ReadableBody&) = delete;

    const TransactionMessage& Message() const { return Decoded() ? decoded_ : side_; }
    bool Decoded() const { return kept_.Decoded; }
    // The reading of a kept body, its bytes moved into Message(); nothing
    // set for a body that was not kept.
    const KeptBodyReading& Kept() const { return kept_; }

private:
    const TransactionMessage& side_;
    TransactionMessage decoded_;
    KeptBodyReading kept_;
};

}  // namespace corvane
