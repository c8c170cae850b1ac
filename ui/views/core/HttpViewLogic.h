#pragma once
// What the request and response view decides without a window: which tabs a
// transaction gets and how the tab row changes into them, when a view still
// shows what it would be filled with, whether a side is still arriving, and
// the texts of the content and raw editors.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/views/core/ViewSide.h"

namespace corvane {

// Each view's control id is its tab's id; the numbers are fixed because the
// tab row carries them as item data and the selection is kept by id.
enum HttpViewTab : int {
    kTabHeaders = 1001,
    kTabContent = 1002,
    kTabRaw = 1003,
    kTabHtml = 1004,
    kTabCookies = 1005,
    kTabUrlParameters = 1006,
    kTabFormData = 1007,
    kTabXml = 1008,
    kTabJson = 1009,
    kTabImage = 1010,
    kTabTrailers = 1012,
};

// The tabs in the order they are arranged.
inline constexpr int kHttpViewTabOrder[] = {kTabHeaders, kTabContent, kTabRaw, kTabTrailers, kTabHtml, kTabCookies,
                                            kTabXml,     kTabJson,    kTabImage, kTabFormData, kTabUrlParameters};
const char* HttpViewTabCaption(int tab);

// The tabs a record's side gets, in arrangement order; only the first three
// without a record.
std::vector<int> ComputeHttpViewTabs(const TransactionRecord* record, ViewSide side);

// One step of turning the tab row into the wanted one. Tabs are removed and
// inserted, never recreated, so their views survive.
struct TabEdit {
    enum Kind { Remove, Insert } Op;
    int Tab;
    int Position;  // the index removed from or inserted at
};
// Removes tabs no longer wanted (last first), then walks the wanted list
// moving or inserting each tab at its position.
std::vector<TabEdit> DiffTabs(const std::vector<int>& current, const std::vector<int>& wanted);
void ApplyTabEdits(std::vector<int>& tabs, const std::vector<TabEdit>& edits);
// The remembered tab when it is still there, otherwise the first tab.
int ChooseSelectedTab(const std::vector<int>& tabs, int remembered);

// What a cached view was filled from; equal keys mean it is up to date.
struct ViewKey {
    uint32_t Id = 0;
    uint64_t BlockCount = 0;
    int ContentSizeUnzip = 0;
    int Extra = 0;  // the content editor's hex view setting, else 0
    bool operator==(const ViewKey&) const = default;
};
ViewKey MakeViewKey(const TransactionRecord& record, ViewSide side, int extra = 0);

class ViewKeyCache {
public:
    // The response of a server-sent-events stream is never cached: its views
    // fill again on every call.
    static bool Applies(const TransactionRecord& record, ViewSide side);
    bool IsUpToDate(int tab, const ViewKey& key) const;
    void Store(int tab, const ViewKey& key);
    void Clear() { keys_.clear(); }

private:
    std::map<int, ViewKey> keys_;
};

// True while the side is still arriving: a WebSocket response until its close
// frame or the end of the stream, an SSE response until either completion
// flag, anything else while fewer payload bytes than announced are in.
bool IsStillStreaming(const TransactionRecord* record, ViewSide side);

struct HttpViewText {
    std::string Text;  // bytes, as the message holds them
    // The charset the side's content type declares (0: none known), which
    // the editor's text is decoded from.
    uint32_t CodePage = 0;
    EditorLanguage Language = EditorLanguage::Text;
    bool WrapOff = false;
    bool IsText = true;
    // Shown above the text (already text, not bytes of the body's charset):
    // the body was not captured whole, or is kept as received.
    std::string Note;
};

// The content tab, in the language of the side's content type: a text body
// up to the display cap, pretty-printed when it is complete and JSON or XML;
// a binary body as a hex dump. A body not captured whole, or not decoded,
// carries a note saying so.
HttpViewText BuildContentText(const TransactionRecord& record, ViewSide side, bool hexView, bool stillStreaming);
// The raw tab: the header text followed by the body (or its hex dump).
HttpViewText BuildRawText(const TransactionRecord& record, ViewSide side, bool hexView);
// The XML printer's indented form; nothing when the text has no root element.
bool PrettyPrintXml(const std::string& text, std::string& out);

}  // namespace corvane
