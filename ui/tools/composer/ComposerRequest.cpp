#include "ui/tools/composer/ComposerRequest.h"

#include "platform/http/UrlParts.h"
#include "ui/model/HttpText.h"
#include "ui/model/HttpTransaction.h"
#include "ui/tools/core/MessageHeaderText.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {

namespace {

// Our own made-up host and address for the templates.
constexpr char kSampleHost[] = "api.example.net";
constexpr char kSampleEmail[] = "someone@example.net";
constexpr char kChromeUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/56.0.2924.87 "
    "Safari/537.36";

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

struct TemplateParts {
    const char* contentType;
    std::string body;
};

TemplateParts TemplateOf(RequestTemplate item) {
    switch (item) {
        case RequestTemplate::RestApi:
            return {"application/json", std::string("{\r\n     \"id\": 12345,\r\n     \"email\": \"") + kSampleEmail +
                                            "\",\r\n     \"action\": \"myaction\"\r\n}"};
        case RequestTemplate::SoapApi:
            return {"application/xml",
                    "<SOAP-ENV:Envelope\r\n"
                    "xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'\r\n"
                    "SOAP-ENV:encodingStyle='http://schemas.xmlsoap.org/soap/encoding/'>\r\n"
                    "<SOAP-ENV:Body>\r\n"
                    "<m:MyAction xmlns:m='MyActionURI'>\r\n"
                    "<id>12345</id>\r\n"
                    "</m:MyAction>\r\n"
                    "</SOAP-ENV:Body>\r\n"
                    "</SOAP-ENV:Envelope>"};
        case RequestTemplate::FormUrlEncoded:
            return {"application/x-www-form-urlencoded",
                    std::string("login=mylogin&password=quillstone&email=") + kSampleEmail};
        case RequestTemplate::FlatText: return {"text/plain", "Text"};
        case RequestTemplate::Html:
            return {"text/html", "<html>\r\n   <body>\r\n     <p>HTML</p>\r\n   </body>\r\n</html>"};
    }
    return {"text/plain", ""};
}

}  // namespace

ComposerForm ClearRequest() {
    ComposerForm form;
    form.Header = "User-Agent: " + GetAppUserAgent() + "\r\nAccept: */*";
    return form;
}

ComposerForm LoadRequest(const SavedRequest& request) {
    ComposerForm form;
    form.Method = request.Method;
    form.Url = request.Url;
    form.Header = request.Header;
    form.Body = request.Content;
    headertext::UpdateContentLength(form.Header, form.Body, nullptr);
    return form;
}

SavedRequest GetCurrentRequest(const ComposerForm& form, std::string name) {
    SavedRequest request;
    request.Name = std::move(name);
    request.Enabled = 1;
    request.Method = form.Method;
    request.Url = form.Url;
    request.Header = form.Header;
    request.Content = form.Body;
    return request;
}

void UpdateHostHeader(ComposerForm& form) {
    Result<http::UrlParts> parts = http::SplitHttpUrl(Trim(form.Url));
    if (!parts || parts.value().Host.empty()) return;
    const http::UrlParts& p = parts.value();
    headertext::SetHeader(form.Header, "Host", p.Port == 80 || p.Port == 443 ? p.Host : p.Host + ":" + std::to_string(p.Port));
}

EditorLanguage GetBodyLanguage(const ComposerForm& form) { return GetContentSyntax(form.Header); }

ComposerForm ApplyRequestTemplate(RequestTemplate item) {
    ComposerForm form = ClearRequest();
    TemplateParts parts = TemplateOf(item);
    headertext::SetHeader(form.Header, "Content-Type", parts.contentType);
    if (item == RequestTemplate::SoapApi)
        headertext::SetHeader(form.Header, "SOAPAction", std::string("http://") + kSampleHost + "/soap/action");
    form.Body = std::move(parts.body);
    form.Method = "POST";
    form.Url = std::string("http://") + kSampleHost + "/?action=myaction";
    headertext::SetHeader(form.Header, "Host", kSampleHost);
    headertext::SetHeader(form.Header, "Accept", "*/*");
    headertext::SetHeader(form.Header, "Connection", "close");
    headertext::SetHeader(form.Header, "User-Agent", kChromeUserAgent);
    UpdateHostHeader(form);
    headertext::UpdateContentLength(form.Header, form.Body, nullptr);
    return form;
}

const std::vector<HeaderPreset>& UserAgentPresets() {
    static const std::vector<HeaderPreset> presets{
        {"Google Chrome", kChromeUserAgent},
        {"Mozilla FireFox", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:40.0) Gecko/20100101 Firefox/40.1"},
        {"Microsoft Edge",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64; ServiceUI 8) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/51.0.2704.79 Safari/537.36 Edge/14.14393"},
        {"Internet Explorer", "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko"},
        {"iPhone",
         "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0 like Mac OS X) AppleWebKit/602.1.38 (KHTML, like Gecko) "
         "Version/10.0 Mobile/14A5297c Safari/602.1"},
        {"Android",
         "Mozilla/5.0 (Linux; Android 6.0.1; SM-G920V Build/MMB29K) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/52.0.2743.98 Mobile Safari/537.36"},
        {"GoogleBot", "Googlebot/2.1 (+http://www.google.com/bot.html)"},
        {"Corvane", "Corvane"},
    };
    return presets;
}

const std::vector<HeaderPreset>& ContentTypePresets() {
    static const std::vector<HeaderPreset> presets{
        {"HTML", "text/html"},
        {"Text", "text/plain"},
        {"JSON", "application/json"},
        {"XML", "application/xml"},
        {"Form Url Encoded", "application/x-www-form-urlencoded"},
        {"Form Multipart Data", "multipart/form-data; boundary=__corvane__"},
    };
    return presets;
}

ComposerSendJob PrepareComposerSend(ComposerForm& form, int32_t protocolMode) {
    UpdateHostHeader(form);
    headertext::UpdateContentLength(form.Header, form.Body, nullptr);
    ComposerSendJob job;
    job.Url = std::string(Trim(form.Url));
    job.Method = std::string(Trim(form.Method));
    for (char& c : job.Method)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    job.Headers = std::string(Trim(form.Header));
    job.Body = form.Body;
    job.ProtocolMode = protocolMode == 1 || protocolMode == 2 ? protocolMode : 0;
    return job;
}

ComposerForm FormFromCapturedRequest(std::string_view method, std::string_view url,
                                     std::string_view requestHeaderText, std::string_view bodyText) {
    ComposerForm form;
    form.Method = std::string(method);
    form.Url = std::string(url);
    const size_t lf = requestHeaderText.find('\n');
    form.Header = lf == std::string_view::npos ? std::string() : std::string(requestHeaderText.substr(lf + 1));
    form.Body = std::string(bodyText);
    UpdateHostHeader(form);
    headertext::UpdateContentLength(form.Header, form.Body, nullptr);
    return form;
}

ComposerForm FormFromTransaction(const HttpTransaction& transaction) {
    return FormFromCapturedRequest(GetRequestMethod(transaction.Request.HeaderText), transaction.Url,
                                   transaction.Request.HeaderText,
                                   GetMessageText(ReadableBody(transaction, false).Message()));
}

std::string DefaultSaveName(const ComposerForm& form) {
    Result<http::UrlParts> parts = http::SplitHttpUrl(Trim(form.Url));
    return parts ? parts.value().Host : std::string();
}

CurrentRequestStore StoreCurrentRequest(RulesStore& store, const SavedRequest& request, const CatalogSend& send) {
    if (request.Content.size() > kComposerStoredBodyLimit) return CurrentRequestStore::BodyTooLarge;
    SavedRequest current = request;
    current.Name.clear();
    RuleCommandOutcome outcome =
        EditCatalogInPlace(store, [&](RulesCatalog& catalog) { catalog.ComposerRequest = current; }, send);
    if (outcome.Busy) return CurrentRequestStore::Busy;
    return outcome.Sent ? CurrentRequestStore::Stored : CurrentRequestStore::NotSent;
}

}  // namespace corvane
