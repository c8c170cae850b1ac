#include "ui/transfer/ComposerHistoryImport.h"

#include <tinyxml2.h>

#include <algorithm>
#include <new>
#include <unordered_map>

#include "ui/transfer/ImportPreChecks.h"
#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/SafeArchive.h"
#include "ui/transfer/SazImport.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

constexpr std::string_view kPackageNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";

// The root once, at most one declaration before it, white space otherwise;
// the root's children elements or white space only.
const XMLElement* PlainRoot(const tinyxml2::XMLDocument& doc) {
    const XMLElement* root = nullptr;
    int declarations = 0;
    for (const XMLNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        if (const XMLElement* e = node->ToElement()) {
            if (root) return nullptr;
            root = e;
        } else if (node->ToDeclaration()) {
            if (root || ++declarations > 1) return nullptr;
        } else if (const tinyxml2::XMLText* t = node->ToText()) {
            if (!IsXmlWhitespaceText(t->Value())) return nullptr;
        } else {
            return nullptr;
        }
    }
    if (!root) return nullptr;
    for (const XMLNode* child = root->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToElement()) continue;
        const tinyxml2::XMLText* t = child->ToText();
        if (!t || t->CData() || !IsXmlWhitespaceText(t->Value())) return nullptr;
    }
    return root;
}

ImportCategory PreCheckCategory(bool security, Kind kind) {
    if (security) return ImportCategory::Security;
    return kind == Kind::XmlLimitExceeded ? ImportCategory::Limit : ImportCategory::Format;
}

Kind ComposerParseErrorToKind(HttpParseError code) {
    const Kind kind = HttpParseErrorToKind(code);
    return kind == Kind::InvalidHttpMessage ? Kind::InvalidSavedRequest : kind;
}

bool IsFatalParseError(HttpParseError code) {
    return code == HttpParseError::HeadTooLarge || code == HttpParseError::LineTooLong ||
           code == HttpParseError::TooManyFields || code == HttpParseError::AllocationFailed;
}

struct ComposerSlot {
    std::string Number;
    uint32_t Ordinal = 0;
    ArchiveEntry* Entries[3] = {};  // request, response, metadata
};

}  // namespace

ComposerEntryClass ClassifyComposerEntry(std::string_view name, std::string& number) {
    if (name == "[Content_Types].xml") {
        number.clear();
        return ComposerEntryClass::ContentTypes;
    }
    switch (ClassifySazEntry(name, number)) {
        case SazEntryClass::Request: return ComposerEntryClass::Request;
        case SazEntryClass::Response: return ComposerEntryClass::Response;
        case SazEntryClass::Metadata: return ComposerEntryClass::Metadata;
        case SazEntryClass::InvalidNumber: return ComposerEntryClass::InvalidNumber;
        default: number.clear(); return ComposerEntryClass::Unrecognised;
    }
}

bool IsValidComposerContentTypes(std::string_view bytes) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return false;
    const XMLElement* root = PlainRoot(doc);
    if (!root || std::string_view(root->Name()) != "Types") return false;
    const tinyxml2::XMLAttribute* xmlns = root->FirstAttribute();
    if (!xmlns || xmlns->Next() || std::string_view(xmlns->Name()) != "xmlns" ||
        std::string_view(xmlns->Value()) != kPackageNamespace)
        return false;
    static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
        {"htm", "text/html"}, {"xml", "application/xml"}, {"txt", "text/plain"}};
    const XMLElement* e = root->FirstChildElement();
    for (const auto& [extension, contentType] : kDefaults) {
        if (!e || std::string_view(e->Name()) != "Default" || e->FirstChild()) return false;
        const tinyxml2::XMLAttribute* a = e->FirstAttribute();
        if (!a || std::string_view(a->Name()) != "Extension" || std::string_view(a->Value()) != extension) return false;
        a = a->Next();
        if (!a || std::string_view(a->Name()) != "ContentType" || std::string_view(a->Value()) != contentType ||
            a->Next())
            return false;
        e = e->NextSiblingElement();
    }
    return e == nullptr;
}

bool IsValidComposerMetadata(std::string_view bytes) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return false;
    const XMLElement* root = PlainRoot(doc);
    if (!root || std::string_view(root->Name()) != "Session") return false;
    const XMLElement* e = root->FirstChildElement();
    for (std::string_view name : {"SessionTimers", "PipeInfo", "SessionFlags"}) {
        if (!e || std::string_view(e->Name()) != name) return false;
        e = e->NextSiblingElement();
    }
    return e == nullptr;
}

bool ValidateComposerUrl(std::string_view target, size_t& schemeLength) {
    uint8_t https = 0;
    const bool http = target.size() >= 7 && EqualsIgnoreAsciiCase(target.substr(0, 7), "http://");
    const bool secure = target.size() >= 8 && EqualsIgnoreAsciiCase(target.substr(0, 8), "https://");
    if (!http && !secure) return false;
    schemeLength = http ? 7 : 8;
    if (target.substr(schemeLength).find('\\') != std::string_view::npos) return false;
    // The fragment, authority and user-information rules are those of an
    // absolute SAZ target.
    return ValidateAbsoluteUrlAuthority(target, https);
}

SavedRequestLimits ImportSavedRequestLimits(const ImportLimits& l) {
    SavedRequestLimits s;
    s.MaxCount = l.MaxSavedRequests;
    s.MaxNameBytes = l.MaxSavedRequestNameChars;
    s.MaxUrlBytes = l.MaxSavedRequestUrlBytes;
    s.MaxHeaderBytes = l.MaxSavedRequestHeaderBytes;
    s.MaxContentBytes = l.MaxSavedRequestContentBytes;
    s.MaxTotalBytes = l.MaxSavedRequestTotalBytes;
    return s;
}

bool BuildSavedRequestFromMessage(const ParsedHttpMessage& m, std::string_view name, const ImportLimits& limits,
                                  SavedRequest& out, ImportCategory& category, ImportDiagnosticKind& kind) {
    auto refuse = [&](ImportCategory c, Kind k) {
        category = c;
        kind = k;
        return false;
    };
    if (m.Body.size() > limits.MaxSavedRequestContentBytes)
        return refuse(ImportCategory::Limit, Kind::SavedRequestLimitExceeded);
    size_t schemeLength = 0;
    bool hasLength = false;
    for (const auto& f : m.Fields) {
        if (EqualsIgnoreAsciiCase(f.Name, "Transfer-Encoding"))
            return refuse(ImportCategory::Unsupported, Kind::UnsupportedSavedRequest);
        if (EqualsIgnoreAsciiCase(f.Name, "Content-Length")) hasLength = true;
    }
    if (!ValidateComposerUrl(m.Target, schemeLength) || m.Version != "HTTP/1.1" || (!m.Body.empty() && !hasLength) ||
        m.Body.find('\0') != std::string::npos)
        return refuse(ImportCategory::Unsupported, Kind::UnsupportedSavedRequest);
    SavedRequest request;
    request.Name = name.empty() ? m.Target.substr(schemeLength) : std::string(name);
    request.Method = m.Method;
    request.Url = m.Target;
    const size_t firstLf = m.HeadBytes.find('\n');
    if (firstLf == std::string::npos) return refuse(ImportCategory::Format, Kind::InvalidSavedRequest);
    std::string_view rest = std::string_view(m.HeadBytes).substr(firstLf + 1);
    for (int i = 0; i < 2 && rest.ends_with('\n'); ++i) {
        rest.remove_suffix(1);
        if (rest.ends_with('\r')) rest.remove_suffix(1);
    }
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\n' && (i == 0 || rest[i - 1] != '\r')) request.Header += '\r';
        request.Header += rest[i];
    }
    request.Content = m.Body;
    switch (CheckSavedRequestLimits(ImportSavedRequestLimits(limits), request)) {
        case SavedRequestStatus::Added: break;
        case SavedRequestStatus::EmptyName:
        case SavedRequestStatus::FileNotEmpty: return refuse(ImportCategory::Unsupported, Kind::UnsupportedSavedRequest);
        default: return refuse(ImportCategory::Limit, Kind::SavedRequestLimitExceeded);
    }
    out = std::move(request);
    return true;
}

bool ImportComposerHistory(ImporterContext& context, std::string_view sourcePath, bool plainText,
                           uint32_t sourceOrdinal, ImportDiagnosticList& diagnostics, ComposerHistoryOutput& output,
                           ImportBudget& budget) {
    output = ComposerHistoryOutput{};
    if (budget.Poll()) return false;
    std::string name = "source";
    auto add = [&](ImportStage stage, ImportCategory category, Kind kind, uint32_t ordinal) {
        AddImportDiagnostic(diagnostics, stage, category, kind, name, ordinal);
    };
    auto fail = [&](ImportStage stage, ImportCategory category, Kind kind, uint32_t ordinal) {
        add(stage, category, kind, ordinal);
        output = ComposerHistoryOutput{};
        return false;
    };
    try {
        name = ImportSourceDisplayName(sourcePath);
        const ImportLimits& limits = context.Limits;
        if (plainText) {
            std::string bytes;
            Kind readKind = Kind::None;
            if (!ReadImportFile(sourcePath, context, bytes, readKind, budget, Kind::SourceTooLarge)) {
                if (readKind == Kind::None) return false;
                return fail(ImportStage::Intake, ReadFailureCategory(readKind), readKind, 0);
            }
            ParsedHttpMessage message;
            HttpParseError code = HttpParseError::Ok;
            if (!ParseRawHttpMessage(context, std::move(bytes), false, {}, code, message)) {
                if (IsFatalParseError(code))
                    return fail(ImportStage::Parse, HttpParseErrorToCategory(code), ComposerParseErrorToKind(code), 1);
                add(ImportStage::Parse, HttpParseErrorToCategory(code), ComposerParseErrorToKind(code), 1);
                output.Rejected = 1;
                return true;
            }
            SavedRequest request;
            ImportCategory category;
            Kind kind;
            if (!BuildSavedRequestFromMessage(message, "Composer Scratch", limits, request, category, kind)) {
                add(ImportStage::Parse, category, kind, 1);
                output.Rejected = 1;
            } else {
                context.GuardAllocation();
                output.Requests.push_back({sourceOrdinal, 1, "scratch", std::move(request)});
            }
            if (budget.Poll()) {
                output = ComposerHistoryOutput{};
                return false;
            }
            return true;
        }

        std::vector<ArchiveEntry> entries;
        {
            ImporterContext extraction{limits, -1};
            if (!ExtractArchiveSafely(extraction, sourcePath, diagnostics, entries, budget)) return false;
        }
        std::vector<ComposerSlot> slots;
        std::unordered_map<std::string, size_t> slotByNumber;
        bool packageSeen = false;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (budget.Poll()) {
                output = ComposerHistoryOutput{};
                return false;
            }
            const uint32_t n = static_cast<uint32_t>(i + 1);
            std::string number;
            const ComposerEntryClass cls = ClassifyComposerEntry(entries[i].Name, number);
            if (cls == ComposerEntryClass::ContentTypes) {
                Kind kind = Kind::None;
                bool security = false;
                if (!XmlPreCheck(entries[i].Bytes, limits, kind, security))
                    return fail(ImportStage::Preflight, PreCheckCategory(security, kind), kind, 0);
                if (!IsValidComposerContentTypes(entries[i].Bytes))
                    return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidSavedRequestsSource, 0);
                packageSeen = true;
                continue;
            }
            if (cls == ComposerEntryClass::Unrecognised || cls == ComposerEntryClass::InvalidNumber) {
                add(ImportStage::Parse, ImportCategory::Unsupported, Kind::UnsupportedSavedRequest, n);
                ++output.Rejected;
                continue;
            }
            auto [it, added] = slotByNumber.try_emplace(number, slots.size());
            if (added) {
                context.GuardAllocation();
                slots.push_back({number, static_cast<uint32_t>(slots.size() + 1), {}});
            }
            // A later entry of a slot replaces an earlier one, also when it
            // spells the number another way ("01" and "1").
            slots[it->second].Entries[static_cast<size_t>(cls)] = &entries[i];
        }
        if (!packageSeen) return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidSavedRequestsSource, 0);
        if (slots.size() > limits.MaxSavedRequests)
            return fail(ImportStage::Parse, ImportCategory::Limit, Kind::SavedRequestLimitExceeded, 0);
        for (ComposerSlot& slot : slots) {
            if (budget.Poll()) {
                output = ComposerHistoryOutput{};
                return false;
            }
            ArchiveEntry* request = slot.Entries[0];
            ArchiveEntry* response = slot.Entries[1];
            ArchiveEntry* metadata = slot.Entries[2];
            if (!request || !response || !metadata || !response->Bytes.empty()) {
                add(ImportStage::Parse, ImportCategory::Unsupported, Kind::UnsupportedSavedRequest, slot.Ordinal);
                ++output.Rejected;
                continue;
            }
            Kind kind = Kind::None;
            bool security = false;
            if (!XmlPreCheck(metadata->Bytes, limits, kind, security)) {
                const ImportCategory category = kind == Kind::AllocationFailed ? ImportCategory::Internal
                                                                               : PreCheckCategory(security, kind);
                if (security || kind == Kind::XmlLimitExceeded || kind == Kind::AllocationFailed)
                    return fail(ImportStage::Preflight, category, kind, slot.Ordinal);
                add(ImportStage::Preflight, category, kind, slot.Ordinal);
                ++output.Rejected;
                continue;
            }
            if (!IsValidComposerMetadata(metadata->Bytes)) {
                add(ImportStage::Parse, ImportCategory::Format, Kind::InvalidSavedRequest, slot.Ordinal);
                ++output.Rejected;
                continue;
            }
            ParsedHttpMessage message;
            HttpParseError code = HttpParseError::Ok;
            if (!ParseRawHttpMessage(context, std::move(request->Bytes), false, {}, code, message)) {
                if (IsFatalParseError(code))
                    return fail(ImportStage::Parse, HttpParseErrorToCategory(code), ComposerParseErrorToKind(code),
                                slot.Ordinal);
                add(ImportStage::Parse, HttpParseErrorToCategory(code), ComposerParseErrorToKind(code), slot.Ordinal);
                ++output.Rejected;
                continue;
            }
            SavedRequest saved;
            ImportCategory category;
            if (!BuildSavedRequestFromMessage(message, {}, limits, saved, category, kind)) {
                add(ImportStage::Parse, category, kind, slot.Ordinal);
                ++output.Rejected;
                continue;
            }
            context.GuardAllocation();
            output.Requests.push_back({sourceOrdinal, slot.Ordinal, slot.Number, std::move(saved)});
        }
        if (budget.Poll()) {
            output = ComposerHistoryOutput{};
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return fail(ImportStage::Parse, ImportCategory::Internal, Kind::AllocationFailed, 0);
    }
}

}  // namespace corvane
