#include "service/assembly/DumpFileSet.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "platform/base/AtomicFile.h"
#include "platform/base/FolderHandle.h"

namespace corvane {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

void Line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += ": ";
    out += value;
    out += "\r\n";
}
void TextLine(std::string& out, std::string_view key, std::string_view value) {
    Line(out, key, EscapeDetailsText(value));
}
void IntLine(std::string& out, std::string_view key, uint32_t value) {
    Line(out, key, std::to_string(static_cast<int32_t>(value)));
}
void UnsignedLine(std::string& out, std::string_view key, uint32_t value) { Line(out, key, std::to_string(value)); }

std::string Format(const char* format, const std::tm& tm) {
    char buffer[64];
    size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

}  // namespace

std::string EscapeDetailsText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out;
}

std::string BuildDetailsText(const NewRequestMessage& request, const ResponseMessage& response,
                             const TransactionTimings& timings) {
    std::string out;
    TextLine(out, "Url", request.Url);
    TextLine(out, "Status", response.StatusCode);
    TextLine(out, "User", request.User);
    TextLine(out, "App", request.App);
    TextLine(out, "IpAddr", request.IpAddr);
    IntLine(out, "Is64Bit", request.Is64bit);
    IntLine(out, "IsClient", request.IsClient);
    TextLine(out, "Timings",
             std::to_string(timings.conStart) + ":" + std::to_string(timings.conEnd) + ":" +
                 std::to_string(timings.sendStart) + ":" + std::to_string(timings.sendEnd) + ":" +
                 std::to_string(timings.recvStart) + ":" + std::to_string(timings.recvEnd));
    IntLine(out, "RequestRawSize", request.ContentSizeRaw);
    IntLine(out, "RequestUnzipSize", request.ContentSizeUnzip);
    IntLine(out, "ResponseRawSize", response.ContentSizeRaw);
    IntLine(out, "ResponseUnzipSize", response.ContentSizeUnzip);
    IntLine(out, "ProtocolVersion", request.ProtocolVersion);
    UnsignedLine(out, "ConnectionId", request.ConnectionId);
    UnsignedLine(out, "StreamId", response.StreamId != 0 ? response.StreamId : request.StreamId);
    TextLine(out, "NegotiatedAlpn", request.NegotiatedAlpn);
    IntLine(out, "IsGrpc", request.IsGrpc);
    TextLine(out, "GrpcService", request.GrpcService);
    TextLine(out, "GrpcMethod", request.GrpcMethod);
    TextLine(out, "GrpcStatus", response.GrpcStatus);
    TextLine(out, "GrpcMessage", response.GrpcStatusMessage);
    TextLine(out, "GrpcEncoding", request.GrpcEncoding);
    TextLine(out, "GrpcAcceptEncoding", request.GrpcAcceptEncoding);
    IntLine(out, "RequestMessageCount", request.RequestGrpcMessageCount);
    IntLine(out, "ResponseMessageCount", response.ResponseGrpcMessageCount);
    return out;
}

int PerTransactionFileSet::OpenOrMakeFolder(const FolderHandle& parent, const std::string& name, FolderHandle& out) {
    int made = parent.MakeChild(name, kFolderMode);
    if (made != 0 && made != EEXIST) return made;
    int rc = parent.OpenChild(name, out);
    if (rc == 0 && made == 0 && owner_) FolderHandle::SetOwner(out.fd(), owner_->uid, owner_->gid);
    return rc;
}

int PerTransactionFileSet::OpenBucket(const std::string& dumpFolder, uint32_t id, std::time_t now,
                                      FolderHandle& bucket, std::string& relative) {
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return EINVAL;
    const std::string date = Format("%Y-%m-%d", tm);
    const std::string hour = Format("%I %p", tm);
    const std::string number = std::to_string(static_cast<int32_t>(id / 1000));

    FolderHandle root, dateFolder, hourFolder;
    if (int rc = FolderHandle::Open(dumpFolder, root)) return rc;
    if (int rc = OpenOrMakeFolder(root, date, dateFolder)) return rc;
    if (int rc = OpenOrMakeFolder(dateFolder, hour, hourFolder)) return rc;

    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = dumpFolder + '\n' + date + '\n' + hour + '\n' + number;
    auto it = buckets_.find(key);
    if (it != buckets_.end()) {
        relative = date + "/" + hour + "/" + it->second;
        return hourFolder.OpenChild(it->second, bucket);
    }
    // First use in this run: the bucket must be a folder this run makes.
    for (int k = 1; k <= kMaxBucketAlternatives; ++k) {
        std::string name = k == 1 ? number : number + " (" + std::to_string(k) + ")";
        int made = hourFolder.MakeChild(name, kFolderMode);
        if (made == EEXIST) continue;
        if (made != 0) return made;
        if (int rc = hourFolder.OpenChild(name, bucket)) return rc;
        if (owner_) FolderHandle::SetOwner(bucket.fd(), owner_->uid, owner_->gid);
        buckets_.emplace(key, name);
        relative = date + "/" + hour + "/" + name;
        return 0;
    }
    return EEXIST;
}

std::string PerTransactionFileSet::MakeDumpFolder(const std::string& dumpFolder, uint32_t id, std::time_t now) {
    FolderHandle bucket;
    std::string relative;
    return OpenBucket(dumpFolder, id, now, bucket, relative) == 0 ? relative : std::string();
}

void PerTransactionFileSet::WriteFile(const FolderHandle& folder, const std::string& name, std::string_view bytes) {
    UniqueFd file;
    // New files are made exclusively; an existing one can only be this run's
    // own (the bucket is), written again by the other half.
    int rc = folder.CreateFile(name, kFileMode, true, file);
    bool created = rc == 0;
    if (rc == EEXIST) rc = folder.CreateFile(name, kFileMode, false, file);
    if (rc != 0) return;
    if (created && owner_) FolderHandle::SetOwner(file.get(), owner_->uid, owner_->gid);
    if (!bytes.empty()) WriteAll(file.get(), bytes.data(), bytes.size());
}

void PerTransactionFileSet::WriteOrDelete(const FolderHandle& folder, const std::string& name, std::string_view bytes) {
    if (bytes.empty())
        folder.RemoveFile(name);
    else
        WriteFile(folder, name, bytes);
}

bool PerTransactionFileSet::DumpTransactionFiles(const std::string& dumpFolder, uint32_t id, bool requestHalf,
                                                 const NewRequestMessage& request, const ResponseMessage& response,
                                                 std::string_view body, const TransactionTimings& timings,
                                                 std::time_t now) {
    FolderHandle bucket;
    std::string relative;
    if (OpenBucket(dumpFolder, id, now, bucket, relative) != 0) return false;
    const std::string prefix = std::to_string(static_cast<int32_t>(id));
    if (requestHalf) {
        WriteFile(bucket, prefix + "_request_header.txt", request.HeaderText);
        WriteOrDelete(bucket, prefix + "_request_content.dat", body);
        WriteOrDelete(bucket, prefix + "_request_metadata.txt", request.RequestMetadataRaw);
    } else {
        WriteFile(bucket, prefix + "_response_header.txt", response.HeaderText);
        WriteOrDelete(bucket, prefix + "_response_content.dat", body);
        WriteOrDelete(bucket, prefix + "_response_metadata.txt", response.ResponseMetadataRaw);
        WriteOrDelete(bucket, prefix + "_response_trailers.txt", response.TrailersRaw);
    }
    WriteFile(bucket, prefix + "_details.txt", BuildDetailsText(request, response, timings));
    return true;
}

}  // namespace corvane
