#pragma once
// What the composer pane shows and does, without windows: the request on
// screen, its templates and presets, the Host line, the job a send takes,
// and the current request kept in the catalog.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/tools/core/GuardedRuleCommit.h"

namespace corvane {

class RulesStore;
struct HttpTransaction;

// The four editors of the pane.
struct ComposerForm {
    std::string Method = "GET";
    std::string Url = "http://";
    std::string Header;
    std::string Body;
    bool operator==(const ComposerForm&) const = default;
};

// The largest body the current request keeps in the catalog.
inline constexpr size_t kComposerStoredBodyLimit = 4096;

// The section of the user's profile that holds the composer's values.
inline constexpr char kComposerProfileSection[] = "Settings\\HTTPSubmitter";

// A fresh request: GET, "http://", the program's User-Agent and Accept */*.
ComposerForm ClearRequest();
// A saved request on screen, with its Content-Length brought up to date.
ComposerForm LoadRequest(const SavedRequest& request);
// The request on screen under that name, nothing trimmed.
SavedRequest GetCurrentRequest(const ComposerForm& form, std::string name);
// "Host" from the URL as libcurl reads it: the host alone for port 80 or
// 443, else host:port; nothing changes when the URL names no host.
void UpdateHostHeader(ComposerForm& form);
EditorLanguage GetBodyLanguage(const ComposerForm& form);

// The templates menu, numbered as its items.
enum class RequestTemplate : int { RestApi = 1, SoapApi = 2, FormUrlEncoded = 3, FlatText = 4, Html = 5 };
ComposerForm ApplyRequestTemplate(RequestTemplate item);

struct HeaderPreset {
    const char* Caption;
    std::string Value;
};
// The User-Agent and Content-Type menus, in menu order (item 1 first).
const std::vector<HeaderPreset>& UserAgentPresets();
const std::vector<HeaderPreset>& ContentTypePresets();

// The request a send takes with it to its thread.
struct ComposerSendJob {
    std::string Url;      // trimmed
    std::string Method;   // trimmed, upper-cased
    std::string Headers;  // trimmed
    std::string Body;     // as typed
    int32_t ProtocolMode = 0;
};

// Host and Content-Length are brought up to date on screen first, so the
// request that goes out carries the Host of its URL and its body's length.
ComposerSendJob PrepareComposerSend(ComposerForm& form, int32_t protocolMode);

// Edit-and-submit: a captured request on screen. The request header text
// loses its start line (everything up to the first LF); the body is the
// request's text, empty when it is not text.
ComposerForm FormFromCapturedRequest(std::string_view method, std::string_view url,
                                     std::string_view requestHeaderText, std::string_view bodyText);

// The same from a captured transaction (edit-and-submit).
ComposerForm FormFromTransaction(const HttpTransaction& transaction);

// What the save pop-up offers as the name: the URL's host, or nothing.
std::string DefaultSaveName(const ComposerForm& form);

enum class CurrentRequestStore {
    Stored,
    BodyTooLarge,  // kept out of the catalog; the earlier one stays
    Busy,          // a publish step owns the catalog
    NotSent,       // the service could not be sent the catalog; it was put back
};
// The catalog's current composer request, sent to the service through the
// store's guarded edit.
CurrentRequestStore StoreCurrentRequest(RulesStore& store, const SavedRequest& request, const CatalogSend& send);

}  // namespace corvane
