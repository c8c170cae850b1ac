#include "ui/transfer/SafeArchive.h"

#include <locale.h>
#include <unzip.h>
#include <wctype.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/Utf8Strict.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

// Steps of inflation and of the raw re-check: a budget stop is noticed within
// one step, and the scratch window stays small.
constexpr uint32_t kReadStep = 65536;
constexpr int kMinizipCrcError = UNZ_CRCERROR;
constexpr uint16_t kMadeOnUnix = 3;
constexpr uint32_t kUnixTypeMask = 0xF0000000u;
constexpr uint32_t kUnixDirectory = 0x40000000u;
constexpr uint32_t kUnixRegularFile = 0x80000000u;

// minizip reads through the descriptor that was checked; it never opens the
// path itself.
struct FdStream {
    int Fd = -1;
    uint64_t Size = 0;
    uint64_t Position = 0;
    int Error = 0;
    // minizip reads headers a few bytes at a time; a read-ahead window keeps
    // that from costing one system call per field.
    std::vector<char> Window;
    uint64_t WindowStart = 0;
    size_t WindowLength = 0;
};

bool ReadAt(FdStream& stream, char* buf, size_t size, uint64_t offset, size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(stream.Fd, buf + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            stream.Error = errno;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

voidpf ZCALLBACK FdOpen(voidpf opaque, const void*, int mode) noexcept {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* stream = static_cast<FdStream*>(opaque);
    stream->Position = 0;
    stream->WindowLength = 0;
    return stream;
}

uLong ZCALLBACK FdRead(voidpf, voidpf s, void* buf, uLong size) noexcept {
    auto* stream = static_cast<FdStream*>(s);
    char* out = static_cast<char*>(buf);
    uLong done = 0;
    while (done < size) {
        const uint64_t pos = stream->Position;
        if (pos >= stream->WindowStart && pos < stream->WindowStart + stream->WindowLength) {
            const size_t offset = static_cast<size_t>(pos - stream->WindowStart);
            const size_t take = std::min<size_t>(size - done, stream->WindowLength - offset);
            std::memcpy(out + done, stream->Window.data() + offset, take);
            done += take;
            stream->Position += take;
            continue;
        }
        size_t got = 0;
        if (size - done >= stream->Window.size()) {
            // Large reads (entry data) go straight to the caller's buffer.
            if (!ReadAt(*stream, out + done, size - done, pos, got)) break;
            done += got;
            stream->Position += got;
            break;
        }
        if (!ReadAt(*stream, stream->Window.data(), stream->Window.size(), pos, got)) break;
        stream->WindowStart = pos;
        stream->WindowLength = got;
        if (got == 0) break;
    }
    return done;
}

uLong ZCALLBACK FdWrite(voidpf, voidpf, const void*, uLong) noexcept { return 0; }

ZPOS64_T ZCALLBACK FdTell(voidpf, voidpf s) noexcept { return static_cast<FdStream*>(s)->Position; }

long ZCALLBACK FdSeek(voidpf, voidpf s, ZPOS64_T offset, int origin) noexcept {
    auto* stream = static_cast<FdStream*>(s);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = stream->Position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = stream->Size; break;
        default: return -1;
    }
    uint64_t target = 0;
    if (!CheckedAddWithin(target, base, offset, stream->Size)) return -1;
    stream->Position = target;
    return 0;
}

int ZCALLBACK FdClose(voidpf, voidpf) noexcept { return 0; }

int ZCALLBACK FdError(voidpf, voidpf s) noexcept { return static_cast<FdStream*>(s)->Error; }

struct UnzCloser {
    void operator()(void* handle) const { unzClose(static_cast<unzFile>(handle)); }
};
using UniqueUnz = std::unique_ptr<void, UnzCloser>;

// The current entry open for reading; closed once, its result kept.
class OpenEntry {
public:
    explicit OpenEntry(unzFile archive) : archive_(archive) {}
    ~OpenEntry() { Close(); }
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;
    void MarkOpen() { open_ = true; }
    int Close() {
        if (!open_) return UNZ_OK;
        open_ = false;
        return unzCloseCurrentFile(archive_);
    }

private:
    unzFile archive_;
    bool open_ = false;
};

struct RecordedEntry {
    unz_file_info64 Info{};
    unz64_file_pos Position{};
    uint32_t Ordinal = 0;
    std::string Name;
    bool Directory = false;
};

enum class RawCheck { Ok, Invalid, AllocationFailed, Stopped };

struct InflateEnder {
    z_stream* Stream;
    ~InflateEnder() {
        if (Stream) inflateEnd(Stream);
    }
};

// Inflates the entry's raw deflate stream a second time and requires that it
// ends exactly at the end of the compressed data and gives exactly the
// declared size: data hidden after the end of the stream is refused.
RawCheck VerifyRawDeflateEntry(ImporterContext& context, unzFile archive, ImportBudget& budget,
                               uint64_t compressedSize, uint64_t uncompressedSize) {
    if (budget.Poll()) return RawCheck::Stopped;
    std::unique_ptr<unsigned char[]> input;
    std::unique_ptr<unsigned char[]> window;
    try {
        context.GuardAllocation();
        input.reset(new unsigned char[kReadStep]);
        context.GuardAllocation();
        window.reset(new unsigned char[kReadStep]);
    } catch (const std::bad_alloc&) {
        return RawCheck::AllocationFailed;
    }
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) return RawCheck::Invalid;
    OpenEntry entry(archive);
    entry.MarkOpen();

    z_stream z{};
    const int init = inflateInit2(&z, -15);
    if (init != Z_OK) return init == Z_MEM_ERROR ? RawCheck::AllocationFailed : RawCheck::Invalid;
    InflateEnder ender{&z};

    uint64_t read = 0;
    uint64_t produced = 0;
    bool ended = false;
    bool failed = false;
    auto inflateRound = [&](int flush) {
        z.next_out = window.get();
        z.avail_out = kReadStep;
        const uInt inBefore = z.avail_in;
        const int rc = inflate(&z, flush);
        const uint64_t made = kReadStep - z.avail_out;
        produced += made;
        if (produced > uncompressedSize) return false;
        if (rc == Z_STREAM_END) {
            ended = true;
            return true;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && flush == Z_FINISH)) return false;
        if (made == 0 && z.avail_in == inBefore) return false;
        return true;
    };
    while (read < compressedSize && !failed && !ended) {
        if (budget.Poll()) return RawCheck::Stopped;
        const uint64_t left = compressedSize - read;
        const unsigned chunk = static_cast<unsigned>(left < kReadStep ? left : kReadStep);
        const int n = unzReadCurrentFile(archive, input.get(), chunk);
        if (n <= 0) {
            failed = true;
            break;
        }
        read += static_cast<uint64_t>(n);
        z.next_in = input.get();
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0 && !ended) {
            if (budget.Poll()) return RawCheck::Stopped;
            if (!inflateRound(Z_NO_FLUSH)) {
                failed = true;
                break;
            }
        }
        // The stream ended before its compressed data did.
        if (ended && (z.avail_in != 0 || read != compressedSize)) failed = true;
    }
    if (!failed && !ended) {
        z.next_in = nullptr;
        z.avail_in = 0;
        if (!inflateRound(Z_FINISH)) failed = true;
    }
    const int endRc = inflateEnd(&z);
    ender.Stream = nullptr;
    const int closeRc = entry.Close();
    if (budget.Poll()) return RawCheck::Stopped;
    const bool ok = !failed && ended && read == compressedSize && produced == uncompressedSize && endRc == Z_OK &&
                    closeRc == UNZ_OK;
    return ok ? RawCheck::Ok : RawCheck::Invalid;
}

// minizip takes an end record at offset 0 for "not found", so it cannot open
// an archive that holds nothing but that record.
bool IsEmptyArchive(const ImportSourceFile& file) {
    constexpr size_t kEndRecordBytes = 22;
    unsigned char record[kEndRecordBytes];
    if (file.Size < kEndRecordBytes || file.Size > kEndRecordBytes + 0xFFFF) return false;
    if (::pread(file.Fd.get(), record, kEndRecordBytes, 0) != static_cast<ssize_t>(kEndRecordBytes)) return false;
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(record[at] | (record[at + 1] << 8)); };
    const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    return signature && u16(8) == 0 && u16(10) == 0 && u16(20) == file.Size - kEndRecordBytes;
}

locale_t Utf8CaseLocale() {
    // Case folding needs a UTF-8 character type whatever the program's own
    // locale is; created once, never freed.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

bool ExceedsExpansionRatio(uint64_t uncompressed, uint64_t compressed, uint32_t ratio) {
    if (uncompressed == 0) return false;
    if (compressed == 0) return true;
    if (ratio != 0 && compressed > UINT64_MAX / ratio) return false;
    return uncompressed > compressed * ratio;
}

bool IsReservedDeviceName(std::string_view segment) {
    const size_t dot = segment.find('.');
    std::string_view base = segment.substr(0, dot);
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
    if (base.empty()) return false;
    std::string upper(base);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

bool IsSafeArchivePath(std::string_view name, std::string& normalised, std::u32string& key) {
    normalised.clear();
    key.clear();
    if (name.empty() || name.front() == '/') return false;
    for (char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
    }
    std::u32string wide;
    if (!DecodeUtf8Strict(name, wide)) return false;
    std::u32string lower;
    lower.reserve(wide.size());
    const locale_t locale = Utf8CaseLocale();
    for (char32_t cp : wide) {
        char32_t folded = cp;
        if (locale != static_cast<locale_t>(nullptr)) {
            folded = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
        } else if (cp >= 'A' && cp <= 'Z') {
            folded = cp - 'A' + 'a';
        }
        lower.push_back(folded);
    }
    if (lower.size() != wide.size()) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = name.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = name.substr(start, last ? std::string_view::npos : slash - start);
        if (segment.empty()) {
            if (!last) return false;  // only a directory's trailing "/" leaves an empty segment
        } else {
            if (segment == "." || segment == "..") return false;
            if (segment.back() == '.' || segment.back() == ' ') return false;
            if (IsReservedDeviceName(segment)) return false;
        }
        if (last) break;
        start = slash + 1;
    }
    normalised.assign(name);
    key = std::move(lower);
    return true;
}

bool ExtractArchiveSafely(ImporterContext& context, std::string_view archivePath, ImportDiagnosticList& diagnostics,
                          std::vector<ArchiveEntry>& out, ImportBudget& budget) {
    out.clear();
    if (budget.Poll()) return false;
    std::string_view sourceName = ImportSourceLastComponent(archivePath);
    if (sourceName.empty() || !IsValidUtf8Strict(sourceName)) sourceName = "archive";
    const ImportLimits& limits = context.Limits;
    auto report = [&](ImportCategory category, Kind kind, uint32_t ordinal) {
        AddImportDiagnostic(diagnostics, ImportStage::Intake, category, kind, sourceName, ordinal);
        out.clear();
        return false;
    };

    ImportSourceFile file;
    switch (OpenImportSourceFile(archivePath, limits.MaxArchiveBytes, file)) {
        case ImportSourceOpenError::None: break;
        case ImportSourceOpenError::TooLarge: return report(ImportCategory::Limit, Kind::SourceTooLarge, 0);
        default: return report(ImportCategory::Io, Kind::FileOpenFailed, 0);
    }

    try {
        FdStream stream;
        stream.Fd = file.Fd.get();
        stream.Size = file.Size;
        stream.Window.resize(kReadStep);
        zlib_filefunc64_def functions{FdOpen, FdRead, FdWrite, FdTell, FdSeek, FdClose, FdError, &stream};
        UniqueUnz archive(unzOpen2_64("", &functions));
        if (!archive) {
            if (IsEmptyArchive(file)) return true;
            return report(ImportCategory::Format, Kind::InvalidArchive, 0);
        }
        unzFile uf = static_cast<unzFile>(archive.get());

        unz_global_info64 global{};
        if (unzGetGlobalInfo64(uf, &global) != UNZ_OK) return report(ImportCategory::Format, Kind::InvalidArchive, 0);
        if (global.number_entry > limits.MaxArchiveEntries)
            return report(ImportCategory::Limit, Kind::EntryCountExceeded, 0);
        if (budget.Poll()) return false;
        if (global.size_comment > limits.MaxEntryMetadataBytes)
            return report(ImportCategory::Limit, Kind::MetadataLimitExceeded, 0);

        std::vector<RecordedEntry> entries;
        std::unordered_set<std::u32string> keys;
        uint64_t metadataTotal = 0;
        uint64_t compressedTotal = 0;
        uint64_t uncompressedTotal = 0;
        size_t fileCount = 0;
        // minizip reports a read error, not the end of the list, for the first
        // entry of an archive that has none.
        int rc = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(uf);
        if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE)
            return report(ImportCategory::Format, Kind::InvalidArchive, 0);
        for (uint32_t ordinal = 1; rc == UNZ_OK; ++ordinal) {
            if (budget.Poll()) return false;
            RecordedEntry entry;
            entry.Ordinal = ordinal;
            unz_file_info64& info = entry.Info;
            if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                return report(ImportCategory::Format, Kind::InvalidArchive, 0);
            if (info.size_filename == 0 || info.size_filename > limits.MaxEntryNameBytes)
                return report(ImportCategory::Limit, Kind::EntryNameTooLong, ordinal);
            if (info.size_file_extra > limits.MaxEntryMetadataBytes ||
                info.size_file_comment > limits.MaxEntryMetadataBytes)
                return report(ImportCategory::Limit, Kind::MetadataLimitExceeded, ordinal);
            uint64_t entryMetadata = 0;
            if (!CheckedAddWithin(entryMetadata, info.size_filename, info.size_file_extra,
                                  limits.MaxArchiveMetadataBytes) ||
                !CheckedAddWithin(entryMetadata, entryMetadata, info.size_file_comment,
                                  limits.MaxArchiveMetadataBytes) ||
                !CheckedAddWithin(metadataTotal, metadataTotal, entryMetadata, limits.MaxArchiveMetadataBytes))
                return report(ImportCategory::Limit, Kind::MetadataLimitExceeded, ordinal);

            context.GuardAllocation();
            entry.Name.resize(info.size_filename);
            if (unzGetCurrentFileInfo64(uf, nullptr, entry.Name.data(), info.size_filename, nullptr, 0, nullptr,
                                        0) != UNZ_OK)
                return report(ImportCategory::Format, Kind::InvalidArchive, 0);

            std::string normalised;
            std::u32string key;
            if (!IsSafeArchivePath(entry.Name, normalised, key))
                return report(ImportCategory::Security, Kind::UnsafeArchiveEntry, ordinal);
            if (!keys.insert(std::move(key)).second)
                return report(ImportCategory::Security, Kind::DuplicateArchiveEntry, ordinal);
            if (info.flag & 1u) return report(ImportCategory::Security, Kind::EncryptedArchiveEntry, ordinal);
            if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
                return report(ImportCategory::Unsupported, Kind::UnsupportedCompression, ordinal);
            entry.Directory = entry.Name.back() == '/';
            const uint32_t type = static_cast<uint32_t>(info.external_fa) & kUnixTypeMask;
            if ((info.version >> 8) == kMadeOnUnix && type != 0 &&
                type != (entry.Directory ? kUnixDirectory : kUnixRegularFile))
                return report(ImportCategory::Unsupported, Kind::UnsupportedArchiveEntry, ordinal);
            if (entry.Directory && info.uncompressed_size != 0)
                return report(ImportCategory::Format, Kind::InvalidArchive, ordinal);
            if (info.uncompressed_size > limits.MaxEntryBytes)
                return report(ImportCategory::Limit, Kind::EntryTooLarge, ordinal);
            if (info.compression_method == 0 && info.compressed_size != info.uncompressed_size)
                return report(ImportCategory::Format, Kind::InvalidArchive, ordinal);
            if (ExceedsExpansionRatio(info.uncompressed_size, info.compressed_size, limits.MaxExpansionRatio))
                return report(ImportCategory::Limit, Kind::ExpansionRatioExceeded, ordinal);
            if (!CheckedAddWithin(compressedTotal, compressedTotal, info.compressed_size, UINT64_MAX) ||
                !CheckedAddWithin(uncompressedTotal, uncompressedTotal, info.uncompressed_size,
                                  limits.MaxArchiveExpandedBytes))
                return report(ImportCategory::Limit, Kind::ArchiveTooLarge, ordinal);

            if (budget.Poll()) return false;
            if (unzGetFilePos64(uf, &entry.Position) != UNZ_OK)
                return report(ImportCategory::Format, Kind::InvalidArchive, 0);
            if (!entry.Directory) ++fileCount;
            entries.push_back(std::move(entry));
            rc = unzGoToNextFile(uf);
            if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE)
                return report(ImportCategory::Format, Kind::InvalidArchive, 0);
        }
        if (ExceedsExpansionRatio(uncompressedTotal, compressedTotal, limits.MaxExpansionRatio))
            return report(ImportCategory::Limit, Kind::ExpansionRatioExceeded, 0);

        context.GuardAllocation();
        out.reserve(fileCount);
        uint64_t extractedTotal = 0;
        for (RecordedEntry& entry : entries) {
            if (entry.Directory) continue;
            if (budget.Poll()) {
                out.clear();
                return false;
            }
            const uint32_t n = entry.Ordinal;
            if (unzGoToFilePos64(uf, &entry.Position) != UNZ_OK || unzOpenCurrentFile(uf) != UNZ_OK)
                return report(ImportCategory::Format, Kind::ArchiveReadFailed, n);
            OpenEntry open(uf);
            open.MarkOpen();
            const uint64_t declared = entry.Info.uncompressed_size;
            ArchiveEntry result;
            context.GuardAllocation();
            result.Bytes.resize(declared);
            uint64_t got = 0;
            bool loopFailed = false;
            while (true) {
                if (budget.Poll()) {
                    out.clear();
                    return false;
                }
                // Room for one byte past the declared size, so a longer entry
                // is seen rather than cut.
                char overflowProbe;
                const uint64_t room = declared - got;
                char* target = room > 0 ? result.Bytes.data() + got : &overflowProbe;
                const unsigned step = room > 0 ? static_cast<unsigned>(room < kReadStep ? room : kReadStep) : 1u;
                const int r = unzReadCurrentFile(uf, target, step);
                if (r < 0) {
                    loopFailed = true;
                    break;
                }
                if (r == 0) break;
                uint64_t next = 0;
                if (room == 0 || !CheckedAddWithin(next, got, static_cast<uint64_t>(r), limits.MaxEntryBytes) ||
                    !CheckedAddWithin(extractedTotal, extractedTotal, static_cast<uint64_t>(r),
                                      limits.MaxArchiveExpandedBytes)) {
                    loopFailed = true;
                    break;
                }
                got = next;
            }
            const int closeRc = open.Close();
            if (loopFailed || got != declared || closeRc != UNZ_OK) {
                return report(ImportCategory::Format,
                              closeRc == kMinizipCrcError ? Kind::CrcMismatch : Kind::ArchiveReadFailed, n);
            }
            if (entry.Info.compression_method == Z_DEFLATED) {
                switch (VerifyRawDeflateEntry(context, uf, budget, entry.Info.compressed_size, declared)) {
                    case RawCheck::Ok: break;
                    case RawCheck::Stopped: out.clear(); return false;
                    case RawCheck::AllocationFailed:
                        return report(ImportCategory::Internal, Kind::AllocationFailed, n);
                    case RawCheck::Invalid: return report(ImportCategory::Format, Kind::InvalidArchive, n);
                }
            }
            result.Name = std::move(entry.Name);
            out.push_back(std::move(result));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return report(ImportCategory::Internal, Kind::AllocationFailed, 0);
    }
}

}  // namespace corvane
