// The messages pane's figures without windows.
// - decoding: 10,000 permessage-deflate messages (32 MiB inflated, context
//   taken over) through the decode state, beside zlib inflating the same
//   bytes directly, in alternating pairs; the decode state may take at most
//   twice as long (the median of the pairs' ratios).
// - stepping: a user holding the Down key through 2,000 compressed JSON
//   messages of 30 KB (the messages pane's model, each row selected in
//   turn): the texts the rows and the decoder hold at most (decoded
//   payloads, and the formatted, raw and hex texts built for rows) stay
//   within the decoder's two bounds, and the p99 of a step. The first row
//   shown again at the end is built again: its time is printed.
// - structure: the structure pane's tree takes 100,000 leaves under one
//   host in at most 1 s.
// - view tick: an SSE stream and a WebSocket connection grow to 100,000
//   events and frames in ticks of 1,000 while a row is selected; per tick the
//   views are updated, the type filter refreshed, the new rows filtered and
//   the selected row's details made. p99 at most 30 ms (the pane's model
//   part of its tick budget).
// - pane tick: the same growth shown by the real messages pane windows (one
//   pane on the SSE stream, one on the WebSocket connection, a row selected
//   in each): both panes' updates and the toolkit events they cause, p99 at
//   most 30 ms. The display server's drawing after each tick (waited for
//   with Update) is printed beside it, for information: it runs in the
//   server's process and depends on the machine's load. The benchmark runs
//   itself on a virtual display of its own.
// - structure pane: the structure pane window takes the 100,000 leaves and
//   lists them in at most 1 s.

#include <unistd.h>
#include <zlib.h>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/support/Smoke.h"
#include "bench/support/Paired.h"
#include "platform/base/ProcessHeap.h"
#include "platform/gui/GuiApp.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/StructurePane.h"
#include "ui/views/analysis/StructureTree.h"
#include "ui/views/streams/MessagesPaneLogic.h"
#include "ui/views/streams/MessagesPanePresenter.h"
#include "ui/views/streams/StreamViews.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

using namespace corvane;

namespace {

const int kMessages = bench::SmokeOr(10000, 200);
const size_t kInflatedBytes = bench::SmokeOr(size_t{32} << 20, size_t{1} << 20);
constexpr double kDecodeLimitRatio = 2.0;
const int kDecodePairs = bench::SmokeOr(3, 1);
const int kStreamSize = bench::SmokeOr(100000, 2000);
constexpr int kTick = 1000;
constexpr double kTickLimitMs = 30.0;
const int kStepMessages = bench::SmokeOr(2000, 100);
constexpr size_t kStepMessageBytes = 30 << 10;
constexpr double kStepLimitMs = 30.0;
const int kStructureLeaves = bench::SmokeOr(100000, 1000);
constexpr double kStructureLimitMs = 1000.0;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string Message(std::mt19937& gen, int n, size_t size) {
    static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "price", "quote", "symbol", "volume",
                                   "open", "close", "high", "low", "tick", "trade", "bid", "ask"};
    std::string m = "{\"seq\":" + std::to_string(n) + ",\"data\":\"";
    while (m.size() + 2 < size) {
        m += kWords[gen() % 16];
        m += ' ';
        m += std::to_string(gen() % 100000);
        m += ' ';
    }
    m.resize(size - 2);
    return m + "\"}";
}

// zlib alone: one raw inflate stream over the same messages.
double InflateDirectly(const std::vector<std::string>& compressed, size_t& total) {
    auto start = std::chrono::steady_clock::now();
    z_stream zs{};
    inflateInit2(&zs, -15);
    std::string out;
    total = 0;
    unsigned char area[4096];
    for (const std::string& c : compressed) {
        std::string input = c + std::string("\x00\x00\xFF\xFF", 4);
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = static_cast<uInt>(input.size());
        out.clear();
        do {
            zs.next_out = area;
            zs.avail_out = sizeof(area);
            inflate(&zs, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(area), sizeof(area) - zs.avail_out);
        } while (zs.avail_in > 0 || zs.avail_out == 0);
        total += out.size();
    }
    inflateEnd(&zs);
    return MsSince(start);
}

// One tick's growth: 1,000 events of the SSE stream and 1,000 frames of the
// WebSocket connection (a third sent, every eleventh a ping).
void GrowStreams(std::mt19937& gen, int done, TransactionRecord& sse, TransactionRecord& frames) {
    for (int i = done; i < done + kTick; ++i) {
        SseEvent e;
        e.Number = i + 1;
        e.HasEventType = 1;
        e.EventType = i % 7 == 0 ? "tick" : "quote";
        e.Data = Message(gen, i, 200);
        e.Timing = 10 + i;
        sse.SseEvents.push_back(std::move(e));
        test::AddFrame(frames, i % 3 == 0, {.OpCode = i % 11 == 0 ? 9 : 1, .Payload = Message(gen, i, 120), .Timing = 10 + i});
    }
}

size_t HeldTextBytes(const std::vector<PropertyLine>& lines, const StreamRowTexts& texts) {
    size_t bytes = texts.Formatted.capacity() + texts.Raw.capacity() + texts.Hex.capacity();
    for (const PropertyLine& l : lines) bytes += l.Name.capacity() + l.Value.capacity();
    return bytes;
}

struct SteppingFigures {
    size_t mostHeld = 0;
    double stepP99Ms = 0;
    double againMs = 0;
    bool ok = false;
};

// Every row of a long compressed connection selected in turn, as the pane
// does when the Down key is held.
SteppingFigures StepThroughRows(std::mt19937& gen) {
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    test::MessageDeflater deflater;
    for (int i = 0; i < kStepMessages; ++i) {
        const std::string message = Message(gen, i, kStepMessageBytes);
        test::AddFrame(*r, false, {.OpCode = 1, .Compress = true, .Payload = deflater.Compress(message), .Timing = i + 1});
    }
    MessagesPanePresenter pane;
    pane.ShowStream(r.get());
    const std::string first = pane.Text().Text;
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    SteppingFigures f;
    std::vector<double> steps;
    for (int n = 2; n <= kStepMessages; ++n) {
        const auto start = std::chrono::steady_clock::now();
        pane.SelectRow(n);
        steps.push_back(MsSince(start));
        // Every details object a row or the cache holds, once, and the rows' own texts.
        std::set<const WebSocketFrameDetails*> held;
        size_t bytes = state.CachedBytes();
        for (const StreamRow& row : pane.View().Rows) {
            if (row.Details) held.insert(row.Details.get());
            bytes += HeldTextBytes(row.Lines, row.Texts);
        }
        for (const auto& [index, entry] : state.Cache(false).Entries)
            if (entry.Details) held.insert(entry.Details.get());
        for (const WebSocketFrameDetails* d : held) bytes += HeldTextBytes(d->Lines, d->Texts);
        f.mostHeld = std::max(f.mostHeld, bytes);
    }
    std::sort(steps.begin(), steps.end());
    f.stepP99Ms = steps.empty() ? 0 : steps[std::min(steps.size() - 1, steps.size() * 99 / 100)];
    const auto again = std::chrono::steady_clock::now();
    pane.SelectRow(1);
    f.againMs = MsSince(again);
    f.ok = pane.SelectedNumber() == 1 && pane.Text().Text == first && !first.empty();
    return f;
}

}  // namespace

int main(int, char** argv) {
    if (!std::getenv("CORVANE_MESSAGES_BENCH_DISPLAY")) {
        // Once more, on a display of its own.
        ::setenv("CORVANE_MESSAGES_BENCH_DISPLAY", "1", 1);
        const std::string wrapper = std::string(CORVANE_SOURCE_DIR) + "/tests/support/run-under-xvfb";
        ::execl(wrapper.c_str(), wrapper.c_str(), argv[0], static_cast<char*>(nullptr));
        std::perror("run-under-xvfb");
        return 1;
    }
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    gui::ToolkitSession toolkit;
    if (!toolkit.started()) {
        std::fprintf(stderr, "messages_bench: no display\n");
        return 1;
    }
    std::mt19937 gen(42);
    const size_t perMessage = kInflatedBytes / kMessages;
    test::MessageDeflater deflater;
    std::vector<std::string> compressed;
    auto ws = test::MakeWebSocketRecord("permessage-deflate");
    for (int i = 0; i < kMessages; ++i) {
        compressed.push_back(deflater.Compress(Message(gen, i, perMessage)));
        test::AddFrame(*ws, false, {.OpCode = 1, .Compress = true, .Payload = compressed.back(), .Timing = i + 1});
    }
    // The decode state and zlib alone in alternating pairs (the ratio is the
    // median of the pairs' own), each decode from a fresh state.
    size_t directBytes = 0;
    const DecodedWebSocketPayload* last = nullptr;
    bench::PairedTimes decodes;
    const bool paired = bench::RunPairs(
        kDecodePairs,
        [&] {
            ws->WebSocketState.reset();
            const auto start = std::chrono::steady_clock::now();
            last = EnsureWebSocketDecodeState(*ws).GetDecodedPayload(ws.get(), kMessages - 1,
                                                                       ws->Response.Blocks.back().PacketId, false);
            return MsSince(start);
        },
        [&] { return InflateDirectly(compressed, directBytes); }, decodes);
    const double zlibMs = decodes.PeerMedian(), decodeMs = decodes.SubjectMedian();
    const double decodePerZlib = decodes.Ratio();
    const bool decodedAll = paired && last && last->Decoded && last->Payload.size() == perMessage &&
                            directBytes == perMessage * kMessages;

    const SteppingFigures stepping = StepThroughRows(gen);
    const size_t stepHeldLimit = kMaxDecodedCacheBytes + kMaxKeptDetailsBytes + (size_t{1} << 20);

    // The growing streams.
    TransactionRecord sse;
    sse.IsSse = 1;
    sse.Timings.sendStart = 1;
    auto frames = test::MakeWebSocketRecord("");
    StreamView sseView = BuildSseView(&sse);
    StreamView wsView = BuildWebSocketView(frames.get());
    TypeFilterModel sseTypes, wsTypes;
    StreamFilter filter;
    filter.Direction = 2;
    std::vector<double> ticks;
    for (int done = 0; done < kStreamSize; done += kTick) {
        GrowStreams(gen, done, sse, *frames);
        auto tick = std::chrono::steady_clock::now();
        const size_t sseBefore = sseView.Rows.size();
        RefreshSseView(&sse, sseView);
        const size_t wsBefore = wsView.Rows.size();
        UpdateWebSocketView(frames.get(), wsView);
        sseTypes.Refresh(sseView, false);
        wsTypes.Refresh(wsView, false);
        size_t visible = 0;
        for (size_t i = sseBefore; i < sseView.Rows.size(); ++i)
            visible += RowPassesFilter(&sse, sseView.Kind, sseView.Rows[i], filter);
        for (size_t i = wsBefore; i < wsView.Rows.size(); ++i)
            visible += RowPassesFilter(frames.get(), wsView.Kind, wsView.Rows[i], filter);
        // The selected row stays the first one; its details are made once.
        EnsureRowDetails(&sse, sseView.Kind, sseView.Rows[0]);
        EnsureRowDetails(frames.get(), wsView.Kind, wsView.Rows[0]);
        ticks.push_back(MsSince(tick));
        if (visible == 0) std::fprintf(stderr, "messages_bench: no rows passed\n");
    }
    std::sort(ticks.begin(), ticks.end());
    const double p99 = ticks[std::min(ticks.size() - 1, ticks.size() * 99 / 100)];

    // The same growth through the pane windows.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "messages_bench", wxDefaultPosition, wxSize(900, 700));
    frame->Show();
    CPaneMessagesEvents ssePane, wsPane;
    ssePane.CreatePane(frame, "sse", 1032);
    wsPane.CreatePane(frame, "ws", 1033);
    ssePane.Window()->SetSize(0, 0, 450, 700);
    wsPane.Window()->SetSize(450, 0, 450, 700);
    // The panes are on screen before the stream starts, as in the program.
    for (int i = 0; i < 20; ++i) {
        gui::ProcessPendingEvents();
        frame->Update();
        wxMilliSleep(10);
    }
    TransactionRecord paneSse;
    paneSse.IsSse = 1;
    paneSse.Timings.sendStart = 1;
    auto paneFrames = test::MakeWebSocketRecord("");
    std::vector<double> paneTicks, paintTicks;
    for (int done = 0; done < kStreamSize; done += kTick) {
        GrowStreams(gen, done, paneSse, *paneFrames);
        // A pane's tick: its update and the toolkit events it causes. The
        // display server's drawing that follows runs in its own process and
        // is measured apart, for information.
        auto tick = std::chrono::steady_clock::now();
        for (auto [pane, record] : {std::pair{&ssePane, &paneSse}, std::pair{&wsPane, paneFrames.get()}}) {
            pane->ShowStream(record);
            // A row in the middle of the first tick is the selected one.
            if (done == 0) pane->OnGridSelChanged(500);
        }
        gui::ProcessPendingEvents();
        paneTicks.push_back(MsSince(tick));
        auto paint = std::chrono::steady_clock::now();
        frame->Update();
        paintTicks.push_back(MsSince(paint));
    }
    std::sort(paneTicks.begin(), paneTicks.end());
    const double paneP99 = paneTicks[std::min(paneTicks.size() - 1, paneTicks.size() * 99 / 100)];
    std::sort(paintTicks.begin(), paintTicks.end());
    const double paintP99 = paintTicks[std::min(paintTicks.size() - 1, paintTicks.size() * 99 / 100)];
    const bool panesOk = ssePane.Grid()->GetItemCount() == kStreamSize &&
                         wsPane.Grid()->GetItemCount() == kStreamSize && ssePane.Presenter().SelectedNumber() == 501 &&
                         wsPane.Presenter().SelectedNumber() == 501;
    ssePane.DestroyPane();
    wsPane.DestroyPane();

    // The structure pane takes 100,000 leaves under one host, in a few folders.
    std::vector<std::unique_ptr<TransactionRecord>> leaves;
    for (int i = 0; i < kStructureLeaves; ++i) {
        auto r = std::make_unique<TransactionRecord>();
        r->Id = static_cast<uint32_t>(i + 1);
        r->IsClient = 1;
        r->ServerName = "api.example.test";
        r->UrlPath = "/v1/items/" + std::to_string(i % 100) + "/item" + std::to_string(i);
        r->ExtraInfo = "?page=" + std::to_string(i);
        r->Response.ContentSizeRaw = 1000 + i;
        leaves.push_back(std::move(r));
    }
    StructureTree tree;
    auto structureStart = std::chrono::steady_clock::now();
    for (const auto& r : leaves) tree.Add(*r);
    const double structureMs = MsSince(structureStart);
    const bool structureOk = tree.TotalCount() == kStructureLeaves;
    CStructureDlg structurePane(nullptr);
    structurePane.CreatePane(frame, "structure", 1005);
    structurePane.Window()->SetSize(0, 0, 600, 700);
    auto paneStart = std::chrono::steady_clock::now();
    for (const auto& r : leaves) structurePane.AddRow(*r);
    structurePane.RepopulateKeepTop();
    gui::ProcessPendingEvents();
    const double structurePaneMs = MsSince(paneStart);
    const bool structurePaneOk = structurePane.Tree().TotalCount() == kStructureLeaves &&
                                 static_cast<size_t>(structurePane.Grid()->GetItemCount()) == structurePane.Tree().Rows().size();
    structurePane.DestroyPane();
    frame->Destroy();
    gui::ProcessPendingEvents();

    const bool listed = decodedAll && stepping.ok && structureOk && sseView.Rows.size() == static_cast<size_t>(kStreamSize) &&
                        wsView.Rows.size() == static_cast<size_t>(kStreamSize) && panesOk && structurePaneOk;
    const bool ok = listed && decodePerZlib <= kDecodeLimitRatio && p99 <= kTickLimitMs &&
                    stepping.mostHeld <= stepHeldLimit && stepping.stepP99Ms <= kStepLimitMs &&
                    structureMs <= kStructureLimitMs && paneP99 <= kTickLimitMs && structurePaneMs <= kStructureLimitMs;
    std::printf(
        "messages_bench messages=%d inflated_bytes=%zu decode_ms=%.1f zlib_direct_ms=%.1f decode_per_zlib=%.2f decode_per_zlib_limit=%.1f "
        "step_rows=%d step_message_bytes=%zu step_held_mb=%.1f step_held_limit_mb=%.1f step_p99_ms=%.2f "
        "step_again_ms=%.2f "
        "stream_rows=%d tick_rows=%d view_tick_p99_ms=%.2f pane_tick_p99_ms=%.2f pane_paint_p99_ms=%.2f "
        "view_tick_limit_ms=%.0f "
        "structure_leaves=%d structure_insert_ms=%.1f structure_pane_ms=%.1f structure_limit_ms=%.0f ok=%d\n",
        kMessages, perMessage * kMessages, decodeMs, zlibMs, decodePerZlib, kDecodeLimitRatio, kStepMessages,
        kStepMessageBytes, static_cast<double>(stepping.mostHeld) / (1 << 20),
        static_cast<double>(stepHeldLimit) / (1 << 20), stepping.stepP99Ms, stepping.againMs, kStreamSize, kTick, p99, paneP99, paintP99,
        kTickLimitMs, kStructureLeaves, structureMs, structurePaneMs, kStructureLimitMs, ok ? 1 : 0);
    if (!panesOk) std::fprintf(stderr, "messages_bench: the panes did not list every row\n");
    if (!structurePaneOk) std::fprintf(stderr, "messages_bench: the structure pane did not list every leaf\n");
    if (!decodedAll) std::fprintf(stderr, "messages_bench: the messages did not decode\n");
    if (!stepping.ok) std::fprintf(stderr, "messages_bench: the first row shown again read otherwise\n");
    // A smoke pass's times are no measurement: only what was listed counts.
    return (bench::SmokeRun() ? listed : ok) ? 0 : 1;
}
