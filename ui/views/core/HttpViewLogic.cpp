#include "ui/views/core/HttpViewLogic.h"

#include <tinyxml2.h>

#include <algorithm>

#include "platform/text/WindowText.h"
#include "ui/model/CharsetDecoding.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/TextUtil.h"
#include "ui/views/core/HttpViewTables.h"
#include "ui/views/core/ImageProbe.h"
#include "ui/views/core/JsonPrettyPrint.h"
#include "ui/views/core/XmlJsonTree.h"

namespace corvane {
namespace {

bool HasCookieHeader(std::string_view headerText, ViewSide side) {
    bool found = false;
    ForEachTextLine(headerText, [&](std::string_view line) {
        std::string name, value;
        if (found || !SplitHeaderLine(line, name, value)) return;
        found = side == ViewSide::Request ? IsRequestCookieHeader(name) : IsResponseCookieHeader(name);
    });
    return found;
}

bool HasFormBody(const TransactionRecord& r) {
    return modeltext::Lower(r.Method).find("post") != std::string::npos &&
           GetLowerHeaderValue(r.Request.HeaderText, "content-type").find("application/x-www-form-urlencoded") !=
               std::string::npos &&
           // A body kept as received is compressed bytes until it is read.
           (r.RequestDecodingFailed != 0 || r.Request.IsTextBody());
}

uint32_t DeclaredCodePage(const TransactionMessage& m) {
    return LookupCodePage(GetCharsetFromContentType(GetLowerHeaderValue(m.HeaderText, "content-type")));
}

}  // namespace

const char* HttpViewTabCaption(int tab) {
    switch (tab) {
        case kTabHeaders: return "Headers";
        case kTabContent: return "Content";
        case kTabRaw: return "Raw";
        case kTabTrailers: return "Trailers";
        case kTabHtml: return "HTML";
        case kTabCookies: return "Cookies";
        case kTabXml: return "XML";
        case kTabJson: return "JSON";
        case kTabImage: return "Image";
        case kTabFormData: return "Form Data";
        case kTabUrlParameters: return "URL Parameters";
        default: return "";
    }
}

std::vector<int> ComputeHttpViewTabs(const TransactionRecord* r, ViewSide side) {
    std::vector<int> tabs{kTabHeaders, kTabContent, kTabRaw};
    if (!r) return tabs;
    const std::string& header = SideMessage(*r, side).HeaderText;
    const bool request = side == ViewSide::Request;
    if (!request && !modeltext::TrimView(r->TrailersRaw).empty()) tabs.push_back(kTabTrailers);
    if (ClassifyHeaderContentType(header, "") == "html") tabs.push_back(kTabHtml);
    if (HasCookieHeader(header, side)) tabs.push_back(kTabCookies);
    if (IsXmlContent(header)) tabs.push_back(kTabXml);
    if (IsJsonContent(header)) tabs.push_back(kTabJson);
    if (IsViewableImageType(header)) tabs.push_back(kTabImage);
    if (request && HasFormBody(*r)) tabs.push_back(kTabFormData);
    if (request && !UrlQueryText(*r).empty()) tabs.push_back(kTabUrlParameters);
    return tabs;
}

std::vector<TabEdit> DiffTabs(const std::vector<int>& current, const std::vector<int>& wanted) {
    std::vector<TabEdit> edits;
    std::vector<int> tabs = current;
    auto wantedHas = [&](int tab) { return std::find(wanted.begin(), wanted.end(), tab) != wanted.end(); };
    for (size_t i = tabs.size(); i-- > 0;) {
        if (wantedHas(tabs[i])) continue;
        edits.push_back({TabEdit::Remove, tabs[i], static_cast<int>(i)});
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    size_t position = 0;
    for (int tab : wanted) {
        auto it = std::find(tabs.begin(), tabs.end(), tab);
        const size_t at = static_cast<size_t>(it - tabs.begin());
        if (it != tabs.end() && at == position) {
            ++position;
            continue;
        }
        if (it != tabs.end()) {
            edits.push_back({TabEdit::Remove, tab, static_cast<int>(at)});
            tabs.erase(it);
        }
        edits.push_back({TabEdit::Insert, tab, static_cast<int>(position)});
        tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(position), tab);
        ++position;
    }
    return edits;
}

void ApplyTabEdits(std::vector<int>& tabs, const std::vector<TabEdit>& edits) {
    for (const TabEdit& e : edits) {
        if (e.Op == TabEdit::Remove)
            tabs.erase(tabs.begin() + e.Position);
        else
            tabs.insert(tabs.begin() + e.Position, e.Tab);
    }
}

int ChooseSelectedTab(const std::vector<int>& tabs, int remembered) {
    if (tabs.empty()) return 0;
    return std::find(tabs.begin(), tabs.end(), remembered) != tabs.end() ? remembered : tabs.front();
}

ViewKey MakeViewKey(const TransactionRecord& r, ViewSide side, int extra) {
    const TransactionMessage& m = SideMessage(r, side);
    return {r.Id, m.Blocks.size(), m.ContentSizeUnzip, extra};
}

bool ViewKeyCache::Applies(const TransactionRecord& r, ViewSide side) {
    return !(side == ViewSide::Response && r.IsSse);
}

bool ViewKeyCache::IsUpToDate(int tab, const ViewKey& key) const {
    auto it = keys_.find(tab);
    return it != keys_.end() && it->second == key;
}

void ViewKeyCache::Store(int tab, const ViewKey& key) { keys_[tab] = key; }

bool IsStillStreaming(const TransactionRecord* r, ViewSide side) {
    if (!r) return false;
    const bool response = side == ViewSide::Response;
    StreamState s = GetStreamState(r, SideMessage(*r, side), response);
    if (response && s.IsWebsocket) return !(s.WebSocketCloseSeen || s.IsLoaded);
    if (response && s.IsSse) return !(s.SseFinalResponseStateReceived || s.SseSummaryReceived);
    return s.ContentSizeUnzip > 0 && s.PayloadBytes < s.ContentSizeUnzip;
}

bool PrettyPrintXml(const std::string& text, std::string& out) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return false;
    tinyxml2::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);
    out.assign(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
    return true;
}

namespace {

HttpViewText BuildBodyText(const TransactionMessage& m, bool hexView, bool stillStreaming) {
    HttpViewText e;
    e.Language = GetContentSyntax(m.HeaderText);
    e.CodePage = DeclaredCodePage(m);
    if (!m.IsTextBody()) {
        e.Text = GetMessageHexDump(m, hexView);
        e.WrapOff = true;
        e.IsText = false;
        return e;
    }
    bool truncated = false;
    e.Text = GetMessageBody(m, &truncated);
    if (stillStreaming) e.Text.resize(WithoutCutUtf8Tail(e.Text));
    if (truncated || stillStreaming) return e;
    if (e.Language == EditorLanguage::Json) {
        if (PrettyJson pretty = PrettyPrintJson(e.Text); pretty.Valid) e.Text = std::move(pretty.Text);
    } else if (e.Language == EditorLanguage::Xml) {
        std::string printed;
        if (PrettyPrintXml(e.Text, printed)) e.Text = std::move(printed);
    }
    return e;
}

}  // namespace

HttpViewText BuildContentText(const TransactionRecord& r, ViewSide side, bool hexView, bool stillStreaming) {
    if (r.IsWebsocket) {
        HttpViewText e;
        e.WrapOff = true;
        return e;
    }
    // A body capture kept as received is decoded here, for this showing only.
    const ReadableBody body(r, side == ViewSide::Response);
    const KeptBodyReading& kept = body.Kept();
    // gRPC-Web's text form shows as its binary form does, its frames with the
    // Base64 undone; a body that is not Base64 throughout shows as it came.
    if (TransactionMessage undone; !kept.Kept && ReadGrpcWebTextAsBinary(body.Message(), undone)) {
        HttpViewText e = BuildBodyText(undone, hexView, false);
        const std::string capture = GetBodyCaptureNote(r, side == ViewSide::Response);
        e.Note = capture.empty() ? std::string(kGrpcWebTextShownNote) : capture + "\n" + kGrpcWebTextShownNote;
        return e;
    }
    HttpViewText e = BuildBodyText(body.Message(), hexView, stillStreaming && !body.Decoded());
    // A body not captured whole, or kept as received, says so above what is
    // shown of it: the bytes alone would pass for the whole body.
    e.Note = kept.Kept ? kept.Note : GetBodyCaptureNote(r, side == ViewSide::Response);
    return e;
}

HttpViewText BuildRawText(const TransactionRecord& r, ViewSide side, bool hexView) {
    HttpViewText e;
    if (r.IsWebsocket) return e;
    const TransactionMessage& m = SideMessage(r, side);
    e.Text = m.HeaderText;
    e.CodePage = DeclaredCodePage(m);
    if (m.IsTextBody()) {
        e.Text += GetMessageBody(m);
        // A character the next block finishes is shown once it has arrived.
        if (IsStillStreaming(&r, side)) e.Text.resize(WithoutCutUtf8Tail(e.Text));
    } else {
        e.Text += GetMessageHexDump(m, hexView);
        e.WrapOff = true;
    }
    return e;
}

}  // namespace corvane
