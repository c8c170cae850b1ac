#include "service/transactions/AutoResponse.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "rules/HeaderEdits.h"
#include "service/assembly/HeaderText.h"

namespace corvane {

namespace {

using kit::ProtocolFilters::PFHeader;
using kit::ProtocolFilters::PFHeaderField;

struct Account {
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

std::optional<Account> LookUpAccount(uid_t uid) {
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    Account account;
    account.uid = uid;
    int count = 64;
    account.groups.resize(static_cast<size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<size_t>(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, account.groups.data(), &count) < 0) return std::nullopt;
    }
    account.groups.resize(static_cast<size_t>(count));
    return account;
}

// The permission class of the account decides (owner, then group, then others).
bool Grants(const struct stat& st, const Account& account, mode_t bit) {
    if (account.uid == 0) return true;
    if (st.st_uid == account.uid) return (st.st_mode & (bit << 6)) != 0;
    for (gid_t g : account.groups)
        if (g == st.st_gid) return (st.st_mode & (bit << 3)) != 0;
    return (st.st_mode & bit) != 0;
}

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        if (slash > pos) parts.emplace_back(path, pos, slash - pos);
        pos = slash + 1;
    }
    return parts;
}

}  // namespace

Result<std::string> ReadFileAsUser(const std::string& path, uid_t uid, size_t maxBytes) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return Fail("not an absolute file path: " + path);
    std::vector<std::string> parts = PathComponents(path);
    if (parts.empty()) return Fail("not a file path: " + path);
    for (const auto& part : parts)
        if (part == "." || part == "..") return Fail("the path holds a relative step: " + path);
    auto account = LookUpAccount(uid);
    if (!account) return Fail("unknown account " + std::to_string(uid));

    UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return Fail("cannot open /");
    struct stat st{};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail("not a folder on the way to " + path);
        if (!Grants(st, *account, S_IXOTH)) return Fail("the account cannot reach " + path);
        const bool last = i + 1 == parts.size();
        int flags = last ? (O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                         : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        UniqueFd next(::openat(dir.get(), parts[i].c_str(), flags));
        if (!next.valid()) return Fail("cannot open " + path + ": " + std::strerror(errno));
        dir = std::move(next);
    }
    if (fstat(dir.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("not a regular file: " + path);
    if (!Grants(st, *account, S_IROTH)) return Fail("the account cannot read " + path);
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return Fail("file too large: " + path);

    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(dir.get(), buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot read " + path);
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > maxBytes) return Fail("file too large: " + path);
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

bool ParseStatusCode(std::string_view headerText, int& code) {
    code = 0;
    StatusLine line = ParseStatusLine(headerText);
    if (!line.ok || !ParseDigits(line.statusCode, code)) return false;
    return code > 0;
}

void StripHttp2PseudoHeaders(PFHeader& header) {
    std::vector<std::string> names;
    for (const auto& field : header.fields()) {
        if ((!field.name.empty() && field.name[0] == ':') || EqualsNoCase(field.name, "x-exhdr-streamid") ||
            EqualsNoCase(field.name, "x-exhdr-method") || EqualsNoCase(field.name, "x-exhdr-authority") ||
            EqualsNoCase(field.name, "x-exhdr-path"))
            names.push_back(field.name);
    }
    for (const auto& name : names) header.removeFields(name);
}

void StripConnectionHeaders(PFHeader& header) {
    std::vector<std::string> tokens;
    for (const auto& field : header.fields()) {
        if (!EqualsNoCase(field.name, "connection")) continue;
        for (auto& token : SplitTokens(field.value, ",")) {
            size_t b = token.find_first_not_of(" \t\r\n");
            size_t e = token.find_last_not_of(" \t\r\n");
            if (b == std::string::npos) continue;
            tokens.push_back(token.substr(b, e - b + 1));
        }
    }
    for (const char* name :
         {"connection", "keep-alive", "proxy-connection", "te", "transfer-encoding", "upgrade", "http2-settings"})
        header.removeFields(name);
    for (const auto& token : tokens) header.removeFields(token);
}

void SetContentLength(PFHeader& header, size_t length) {
    header.removeFields("content-length");
    header.addField("content-length", std::to_string(length));
}

bool BuildHttp2ResponseHeader(std::string_view headerText, size_t bodyLength, bool hasBody, PFHeader& out) {
    StatusLine line = ParseStatusLine(headerText);
    if (!line.ok || line.statusCode.empty()) return false;
    PFHeader fields;
    std::string rest = DropFirstLine(headerText);
    if (!rest.empty() && !fields.parse(rest)) return false;
    StripHttp2PseudoHeaders(fields);
    StripConnectionHeaders(fields);
    if (hasBody)
        SetContentLength(fields, bodyLength);
    else
        fields.removeFields("content-length");
    out.clear();
    out.addField(":status", line.statusCode);
    for (const auto& field : fields.fields()) out.addField(field.name, field.value);
    return true;
}

std::unique_ptr<kit::KitObject> BuildHttp1ResponseObject(std::string_view headerText, std::string_view body) {
    auto object = kit::CreateObject(kit::kObjectHttpResponse, 3);
    kit::KitStream* start = object->stream(kit::kStreamStartLine);
    kit::KitStream* headers = object->stream(kit::kStreamHeaders);
    kit::KitStream* content = object->stream(kit::kStreamBody);
    if (!start || !headers || !content) return nullptr;
    if (start->write(TakeFirstLine(headerText)) < 0 || headers->write(DropFirstLine(headerText)) < 0) return nullptr;
    if (!body.empty() && content->write(body) < 0) return nullptr;
    return object;
}

std::unique_ptr<kit::KitObject> BuildHttp2ResponseObject(std::string_view headerText, std::string_view body,
                                                         const kit::KitObject& request) {
    if (request.type() != kit::kObjectHttp2Request) return nullptr;
    int code = 0;
    bool parsed = ParseStatusCode(headerText, code);
    bool hasBody = !(parsed && ((code >= 100 && code <= 199) || code == 204 || code == 304));
    PFHeader header;
    if (!BuildHttp2ResponseHeader(headerText, body.size(), hasBody, header)) return nullptr;
    auto object = kit::CreateObject(kit::kObjectHttp2Response, 3);
    kit::KitStream* start = object->stream(kit::kStreamStartLine);
    kit::KitStream* headers = object->stream(kit::kStreamHeaders);
    kit::KitStream* content = object->stream(kit::kStreamBody);
    const kit::KitStream* requestStart = request.stream(kit::kStreamStartLine);
    if (!start || !headers || !content || !requestStart) return nullptr;
    if (!requestStart->copyTo(*start)) return nullptr;
    if (headers->write(header.toString()) < 0) return nullptr;
    if (hasBody && !body.empty() && content->write(body) < 0) return nullptr;
    return object;
}

std::unique_ptr<kit::KitObject> BuildAutoResponderResponse(std::string_view requestHeaderText, bool isTls,
                                                           const RuleSetSnapshot* snapshot,
                                                           const kit::KitObject& request, int32_t& ruleId,
                                                           const ResponseFileReader& files) {
    AutoResponderMatch match;
    if (!FindAutoResponderRule(snapshot, requestHeaderText, isTls, match) || match.Rule == nullptr) return nullptr;
    std::string body;
    if (match.UseResponseFile != 0) {
        std::optional<std::string> read = files ? files(match.Rule->ResponseFile) : std::nullopt;
        if (!read) return nullptr;
        body = std::move(*read);
    } else {
        body = match.Rule->ResponseContent;
    }
    std::unique_ptr<kit::KitObject> answer = request.type() == kit::kObjectHttp2Request
                                                 ? BuildHttp2ResponseObject(match.ResponseHeaderText, body, request)
                                                 : BuildHttp1ResponseObject(match.ResponseHeaderText, body);
    if (answer) ruleId = match.Rule->Id;
    return answer;
}

}  // namespace corvane
