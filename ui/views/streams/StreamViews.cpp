#include "ui/views/streams/StreamViews.h"

#include <algorithm>
#include <charconv>

#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamText.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {
namespace {

struct FrameRef {
    const ContentBlock* Frame;
    bool ClientSide;
    uint32_t Index;
};

// Timing, then packet id, then the client's frame first.
bool CompareWebSocketFrames(const FrameRef& a, const FrameRef& b) {
    if (a.Frame->Timing != b.Frame->Timing) return a.Frame->Timing < b.Frame->Timing;
    if (a.Frame->PacketId != b.Frame->PacketId) return a.Frame->PacketId < b.Frame->PacketId;
    return a.ClientSide && !b.ClientSide;
}

std::vector<FrameRef> CollectWebSocketFrames(const TransactionRecord& r, size_t requestStart, size_t responseStart) {
    std::vector<FrameRef> frames;
    auto collect = [&](const std::vector<ContentBlock>& blocks, size_t start, bool clientSide) {
        for (size_t i = start; i < blocks.size(); ++i)
            if (blocks[i].IsWebSocket) frames.push_back(FrameRef{&blocks[i], clientSide, static_cast<uint32_t>(i)});
    };
    collect(r.Request.Blocks, requestStart, true);
    collect(r.Response.Blocks, responseStart, false);
    std::sort(frames.begin(), frames.end(), CompareWebSocketFrames);
    return frames;
}

StreamRow BuildWebSocketRow(const FrameRef& f, int number, int64_t reference) {
    StreamRow row;
    row.Number = number;
    row.OffsetText = FormatStreamOffset(f.Frame->Timing, reference);
    row.DirectionText = f.ClientSide ? "Sent" : "Received";
    row.Direction = f.ClientSide ? kDirectionSent : kDirectionReceived;
    row.TypeText = GetWebSocketOpcodeName(f.Frame->OpCode);
    // A frame kept only in part says how long it was and how much is kept.
    row.BytesText = f.Frame->CutFromLength > 0 ? std::to_string(f.Frame->CutFromLength) + " (" +
                                                     std::to_string(f.Frame->Length) + " kept)"
                                               : std::to_string(f.Frame->Length);
    row.BlockIndex = f.Index;
    row.PacketId = f.Frame->PacketId;
    row.Timing = f.Frame->Timing;
    row.ClientSide = f.ClientSide ? 1 : 0;
    row.OpCode = f.Frame->OpCode;
    row.Ready = 0;
    row.PreviewText = GetWebSocketFramePreview(*f.Frame);
    row.PreferredTab = kTabPretty;
    return row;
}

// Whether a new frame would be listed after the row; a frame that would not
// means the view must be built again.
bool SortsAfter(const FrameRef& f, const StreamRow& last) {
    if (f.Frame->Timing != last.Timing) return f.Frame->Timing > last.Timing;
    if (f.Frame->PacketId != last.PacketId) return f.Frame->PacketId > last.PacketId;
    return !f.ClientSide && last.ClientSide;
}

// The row's short texts but its preview, which costs a pass over the data.
StreamRow SseEventRowKey(const SseEvent& e, uint32_t index, int number, int64_t reference) {
    StreamRow row;
    row.Number = number;
    row.OffsetText = FormatStreamOffset(e.Timing, reference);
    row.DirectionText = "Received";
    row.Direction = kDirectionReceived;
    row.TypeText = e.HasEventType && !e.EventType.empty() ? e.EventType : "Message";
    row.BytesText = std::to_string(e.Data.size());
    row.BlockIndex = index;
    row.PacketId = e.Number;
    row.Timing = e.Timing;
    row.SourceSize = e.Data.size();
    row.Ready = 0;
    return row;
}

StreamRow GrpcMessageRowKey(const GrpcMessage& m, bool request, uint32_t index, int number, int64_t timing,
                              int64_t reference) {
    StreamRow row;
    row.Number = number;
    row.DirectionText = request ? "Sent" : "Received";
    row.Direction = request ? kDirectionSent : kDirectionReceived;
    row.TypeText = request ? "Request" : "Response";
    row.OffsetText = FormatGrpcMessageOffset(timing, reference);
    row.BytesText = std::to_string(m.Size);
    row.BlockIndex = index;
    row.PacketId = m.Number;
    row.ClientSide = request ? 1 : 0;
    row.Timing = timing;
    row.SourceSize = m.Payload.size();
    row.Ready = 0;
    return row;
}

// Whether a row still stands for the message: compared without formatting
// anything, so checking a long stream is cheap.
bool SameSseEvent(const StreamRow& row, const SseEvent& e, uint32_t index) {
    const bool typed = e.HasEventType && !e.EventType.empty();
    return row.BlockIndex == index && row.PacketId == e.Number && row.SourceSize == e.Data.size() &&
           row.Timing == e.Timing && (typed ? row.TypeText == e.EventType : row.TypeText == "Message");
}

bool SameGrpcMessage(const StreamRow& row, const GrpcMessage& m, bool request, uint32_t index, int number,
                     int64_t timing) {
    char size[16];
    auto [end, ec] = std::to_chars(size, size + sizeof(size), m.Size);
    return row.Number == number && row.ClientSide == (request ? 1 : 0) && row.BlockIndex == index &&
           row.PacketId == m.Number && row.SourceSize == m.Payload.size() && row.Timing == timing &&
           ec == std::errc() && row.BytesText == std::string_view(size, static_cast<size_t>(end - size));
}

const SseEvent* FindSseEvent(const TransactionRecord& r, const StreamRow& row) {
    if (row.BlockIndex >= r.SseEvents.size()) return nullptr;
    const SseEvent& e = r.SseEvents[row.BlockIndex];
    return e.Number == row.PacketId && e.Data.size() == row.SourceSize ? &e : nullptr;
}

const GrpcMessage* FindGrpcMessage(const TransactionRecord& r, const StreamRow& row) {
    const std::vector<GrpcMessage>& list = row.ClientSide ? r.RequestGrpcMessages : r.ResponseGrpcMessages;
    if (row.BlockIndex >= list.size()) return nullptr;
    const GrpcMessage& m = list[row.BlockIndex];
    return m.Number == row.PacketId ? &m : nullptr;
}

std::optional<RowDetails> MakeDetails(const TransactionRecord& r, const std::string& kind, const StreamRow& row) {
    if (kind == kKindSse) {
        if (const SseEvent* e = FindSseEvent(r, row)) return BuildSseEventDetails(*e, row);
    } else if (kind == kKindGrpc) {
        if (const GrpcMessage* m = FindGrpcMessage(r, row)) return BuildGrpcMessageDetails(r, *m, row);
    }
    return std::nullopt;
}

std::vector<PropertyLine> WebSocketRowLines(const StreamRow& row) {
    const int dir = row.Direction;
    std::vector<PropertyLine> lines;
    lines.push_back(MakeLine("Direction", row.DirectionText, dir));
    lines.push_back(MakeLine("Type", row.TypeText, kCategoryGeneral));
    if (!row.OffsetText.empty()) lines.push_back(MakeLine("Offset", row.OffsetText, kCategoryGeneral));
    lines.push_back(MakeLine("Bytes", row.BytesText, dir));
    lines.push_back(MakeLine("Opcode", FormatWebSocketOpcode(row.OpCode), kCategoryGeneral));
    return lines;
}

}  // namespace

namespace {

// Messages dropped while capture was paused have no row: the stream's
// lines say how many and why.
std::vector<PropertyLine> WebSocketStreamLines(const TransactionRecord& record) {
    std::vector<PropertyLine> lines;
    if (std::string notKept = WebSocketMessagesNotKeptText(record); !notKept.empty())
        lines.push_back({kWebSocketNotKeptLine, std::move(notKept), kCategoryGeneral});
    return lines;
}

}  // namespace

StreamView BuildWebSocketView(const TransactionRecord* record) {
    StreamView view;
    view.Kind = kKindWebSocket;
    if (!record) return view;
    view.StreamLines = WebSocketStreamLines(*record);
    const int64_t reference = StreamReferenceTime(*record);
    std::vector<FrameRef> frames = CollectWebSocketFrames(*record, 0, 0);
    int number = 0;
    for (const FrameRef& f : frames) view.Rows.push_back(BuildWebSocketRow(f, ++number, reference));
    view.RequestBlocksSeen = static_cast<uint32_t>(record->Request.Blocks.size());
    view.ResponseBlocksSeen = static_cast<uint32_t>(record->Response.Blocks.size());
    view.ResponseHeaderSnapshot = record->Response.HeaderText;
    return view;
}

int UpdateWebSocketView(const TransactionRecord* record, StreamView& view) {
    if (!record || view.Kind != kKindWebSocket) return kViewRebuildNeeded;
    if (record->Response.HeaderText != view.ResponseHeaderSnapshot) return kViewRebuildNeeded;
    if (WebSocketStreamLines(*record) != view.StreamLines) return kViewRebuildNeeded;
    const size_t requestCount = record->Request.Blocks.size();
    const size_t responseCount = record->Response.Blocks.size();
    if (requestCount < view.RequestBlocksSeen || responseCount < view.ResponseBlocksSeen) return kViewRebuildNeeded;
    if (requestCount == view.RequestBlocksSeen && responseCount == view.ResponseBlocksSeen) return kViewUnchanged;
    std::vector<FrameRef> frames = CollectWebSocketFrames(*record, view.RequestBlocksSeen, view.ResponseBlocksSeen);
    if (!view.Rows.empty() && !frames.empty() && !SortsAfter(frames.front(), view.Rows.back()))
        return kViewRebuildNeeded;
    const int64_t reference = StreamReferenceTime(*record);
    int number = view.Rows.empty() ? 0 : view.Rows.back().Number;
    for (const FrameRef& f : frames) view.Rows.push_back(BuildWebSocketRow(f, ++number, reference));
    view.RequestBlocksSeen = static_cast<uint32_t>(requestCount);
    view.ResponseBlocksSeen = static_cast<uint32_t>(responseCount);
    view.ResponseHeaderSnapshot = record->Response.HeaderText;
    return frames.empty() ? kViewUnchanged : kViewRowsAppended;
}

StreamView BuildSseView(const TransactionRecord* record) {
    StreamView view;
    RefreshSseView(record, view);
    return view;
}

void RefreshSseView(const TransactionRecord* record, StreamView& view) {
    const int64_t reference = record ? StreamReferenceTime(*record) : 0;
    if (!record || view.Kind != kKindSse || view.ReferenceTime != reference) {
        view = StreamView();
        view.Kind = kKindSse;
        view.ReferenceTime = reference;
        if (!record) return;
    }
    // Events that were not kept have no row: the stream's lines say how
    // many and why.
    view.StreamLines.clear();
    if (std::string notKept = SseEventsNotKeptText(*record); !notKept.empty())
        view.StreamLines.push_back({kSseNotKeptLine, std::move(notKept), kCategoryGeneral});
    const std::vector<SseEvent>& events = record->SseEvents;
    size_t keep = std::min(view.Rows.size(), events.size());
    for (size_t i = 0; i < keep; ++i) {
        if (!SameSseEvent(view.Rows[i], events[i], static_cast<uint32_t>(i))) {
            keep = i;
            break;
        }
    }
    view.Rows.erase(view.Rows.begin() + static_cast<ptrdiff_t>(keep), view.Rows.end());
    for (size_t i = keep; i < events.size(); ++i) {
        StreamRow row = SseEventRowKey(events[i], static_cast<uint32_t>(i), static_cast<int>(i) + 1, reference);
        row.PreviewText = MakeOneLinePreview(events[i].Data);
        view.Rows.push_back(std::move(row));
    }
}

StreamView BuildGrpcView(const TransactionRecord* record) {
    StreamView view;
    RefreshGrpcView(record, view);
    return view;
}

void RefreshGrpcView(const TransactionRecord* record, StreamView& view) {
    const int64_t reference = record ? StreamReferenceTime(*record) : 0;
    if (!record || view.Kind != kKindGrpc || view.ReferenceTime != reference) {
        view = StreamView();
        view.Kind = kKindGrpc;
        view.ReferenceTime = reference;
        if (!record) return;
    }
    view.StreamLines = BuildGrpcCallLines(*record);
    const size_t total = record->RequestGrpcMessages.size() + record->ResponseGrpcMessages.size();
    size_t position = 0;
    bool keeping = true;
    auto add = [&](const std::vector<GrpcMessage>& list, bool request, int64_t timing) {
        for (size_t i = 0; i < list.size(); ++i, ++position) {
            const int number = static_cast<int>(position) + 1;
            const auto index = static_cast<uint32_t>(i);
            if (keeping && position < view.Rows.size() &&
                SameGrpcMessage(view.Rows[position], list[i], request, index, number, timing))
                continue;
            if (keeping) {
                keeping = false;
                view.Rows.erase(view.Rows.begin() + static_cast<ptrdiff_t>(position), view.Rows.end());
            }
            StreamRow row = GrpcMessageRowKey(list[i], request, index, number, timing, reference);
            row.PreviewText = GrpcPayloadPreview(list[i]);
            view.Rows.push_back(std::move(row));
        }
    };
    add(record->RequestGrpcMessages, true, record->Timings.sendStart);
    add(record->ResponseGrpcMessages, false, record->Timings.recvStart);
    if (keeping && view.Rows.size() > total)
        view.Rows.erase(view.Rows.begin() + static_cast<ptrdiff_t>(total), view.Rows.end());
}

void EnsureWebSocketRowDetails(TransactionRecord* record, StreamRow& row) {
    if (!record || row.Ready) return;
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*record);
    const bool clientSide = row.ClientSide != 0;
    const ContentBlock* frame = FindWebSocketFrame(*record, row.BlockIndex, row.PacketId, clientSide);
    if (!frame) return;
    // Texts still kept need no payload: one the cache let go is not
    // decoded again only to be dropped.
    state.EnsureNegotiation(record);
    std::shared_ptr<WebSocketFrameDetails> details = state.KeptDetails(clientSide, row.BlockIndex, row.PacketId);
    if (!details) {
        const DecodedWebSocketPayload* decoded =
            state.GetDecodedPayload(record, row.BlockIndex, row.PacketId, clientSide);
        if (!decoded) return;
        details = std::make_shared<WebSocketFrameDetails>(BuildWebSocketFrameDetails(row, *frame, *decoded));
        state.KeepDetails(clientSide, row.BlockIndex, row.PacketId, details);
    }
    // The row shares the texts rather than copying them: a long connection
    // stepped through would otherwise hold each message's texts twice.
    row.PreviewText = details->Preview;
    row.PreferredTab = details->PreferredTab;
    row.Details = std::move(details);
    row.Ready = 1;
}

void ReleaseWebSocketRowDetails(StreamRow& row) {
    if (!row.Details) return;
    row.Details.reset();
    row.Lines.clear();
    row.Texts = StreamRowTexts();
    row.Ready = 0;
}

bool EnsureRowDetails(TransactionRecord* record, const std::string& kind, StreamRow& row) {
    if (!record || row.Ready) return false;
    if (kind == kKindWebSocket) {
        EnsureWebSocketRowDetails(record, row);
        return row.Ready != 0;
    }
    std::optional<RowDetails> d = MakeDetails(*record, kind, row);
    if (!d) return false;
    row.Lines = std::move(d->Lines);
    row.Texts = std::move(d->Texts);
    row.PreferredTab = d->PreferredTab;
    row.Ready = 1;
    return true;
}

std::optional<RowDetails> MakeRowDetailsForSearch(const TransactionRecord* record, const std::string& kind,
                                                  const StreamRow& row) {
    if (!record || row.Ready || kind == kKindWebSocket) return std::nullopt;
    return MakeDetails(*record, kind, row);
}

std::vector<PropertyLine> RowDisplayLines(const std::string& kind, const StreamRow& row) {
    if (row.Details) return row.Details->Lines;
    if (!row.Lines.empty() || kind != kKindWebSocket) return row.Lines;
    return WebSocketRowLines(row);
}

const StreamRowTexts& RowDisplayTexts(const StreamRow& row) {
    return row.Details ? row.Details->Texts : row.Texts;
}

void CarryOverRowDetails(StreamView& newView, const StreamView& shown) {
    if (newView.Kind != kKindWebSocket || shown.Kind != kKindWebSocket) return;
    const size_t n = std::min(newView.Rows.size(), shown.Rows.size());
    for (size_t i = 0; i < n; ++i) {
        StreamRow& row = newView.Rows[i];
        const StreamRow& old = shown.Rows[i];
        if (!old.Ready || row.Number != old.Number || row.PacketId != old.PacketId ||
            row.ClientSide != old.ClientSide || row.Direction != old.Direction || row.TypeText != old.TypeText ||
            row.BytesText != old.BytesText)
            continue;
        row.DetailsGeneration = old.DetailsGeneration;
        row.PreviewText = old.PreviewText;
        row.Lines = old.Lines;
        row.Texts = old.Texts;
        row.Details = old.Details;
        row.PreferredTab = old.Details ? old.Details->PreferredTab : old.PreferredTab;
        row.Ready = 1;
    }
}

bool AreRowsEqual(const StreamView& newView, const StreamView& shown) {
    if (newView.Kind != shown.Kind || newView.Rows.size() != shown.Rows.size()) return false;
    for (size_t i = 0; i < newView.Rows.size(); ++i) {
        const StreamRow& a = newView.Rows[i];
        const StreamRow& b = shown.Rows[i];
        if (a.Number != b.Number || a.OffsetText != b.OffsetText || a.DirectionText != b.DirectionText ||
            a.Direction != b.Direction || a.TypeText != b.TypeText || a.BytesText != b.BytesText ||
            a.BlockIndex != b.BlockIndex || a.PacketId != b.PacketId || a.Timing != b.Timing ||
            a.ClientSide != b.ClientSide)
            return false;
    }
    return true;
}

}  // namespace corvane
