#include "ui/views/core/HtmlPreview.h"

#include "ui/model/CharsetDecoding.h"
#include "ui/model/HttpText.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/TextUtil.h"
#include "ui/views/core/HttpViewTables.h"

namespace corvane {

std::string BuildHtmlPreviewSource(const TransactionRecord* r, ViewSide side, bool stillStreaming) {
    if (!r) return {};
    const ReadableBody readable(*r, side == ViewSide::Response);
    const TransactionMessage& m = readable.Message();
    if (!m.IsTextBody() || stillStreaming) return {};
    bool truncated = false;
    std::string body = GetMessageBody(m, &truncated);
    if (truncated) return kContentTooLargeToFormat;
    std::string declared = GetCharsetFromContentType(GetLowerHeaderValue(m.HeaderText, "content-type"));
    if (!declared.empty() && LookupCodePage(declared) != 0) {
        DecodedBodyText decoded = DecodeBodyText(body.data(), static_cast<int>(body.size()), declared);
        if (!decoded.Binary && !decoded.DeclaredCharsetInvalid) return JsonCodec::ToValidUtf8(decoded.Text);
    }
    return JsonCodec::ToValidUtf8(body);
}

std::string WrapPreviewPage(std::string_view html) {
    if (html.empty()) return std::string(kPreviewContentSecurityPolicy) + "<html></html>";
    size_t insertAt = 0;
    std::string_view rest = html;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    std::string_view trimmed = modeltext::TrimView(rest);
    if (modeltext::StartsWithNoCase(trimmed, "<!doctype")) {
        size_t close = html.find('>', static_cast<size_t>(trimmed.data() - html.data()));
        if (close != std::string_view::npos) insertAt = close + 1;
    }
    std::string page;
    page.reserve(html.size() + sizeof kPreviewContentSecurityPolicy);
    page.append(html.substr(0, insertAt)).append(kPreviewContentSecurityPolicy).append(html.substr(insertAt));
    return page;
}

std::optional<std::string> PendingHtmlWrite::Write(std::string_view html, bool controlReady) {
    if (controlReady) {
        pending_ = false;
        text_.clear();
        return WrapPreviewPage(html);
    }
    pending_ = true;
    text_.assign(html);
    return std::nullopt;
}

std::optional<std::string> PendingHtmlWrite::OnLoaded() {
    if (!pending_) return std::nullopt;
    pending_ = false;
    std::string text = std::move(text_);
    text_.clear();
    return WrapPreviewPage(text);
}

bool IsPreviewNavigationAllowed(std::string_view url) { return url == kPreviewPageUrl; }

}  // namespace corvane
