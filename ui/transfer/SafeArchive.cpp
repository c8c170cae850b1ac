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
#include <string_view>
#include <unordered_set>

#include "platform/text/CodePage.h"
#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/ImportWorkers.h"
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
    // minizip reads headers a byte or a field at a time; read-ahead windows
    // keep that from costing one system call per field. Extraction goes back
    // and forth between the central directory and the entries' data, so each
    // of the two keeps a window of its own: a miss refills the window not used
    // last.
    struct Window {
        std::vector<char> Bytes;
        uint64_t Start = 0;
        size_t Length = 0;
        bool Holds(uint64_t pos) const { return pos >= Start && pos - Start < Length; }
    };
    int Fd = -1;
    uint64_t Size = 0;
    uint64_t Position = 0;
    int Error = 0;
    Window Windows[2];
    size_t Recent = 0;  // the window used last
    // The bytes from Position on that the window used last holds; empty when
    // it holds none.
    const char* Cursor = nullptr;
    const char* Limit = nullptr;

    void Aim() {
        const Window& window = Windows[Recent];
        if (window.Holds(Position)) {
            Cursor = window.Bytes.data() + (Position - window.Start);
            Limit = window.Bytes.data() + window.Length;
        } else {
            Cursor = Limit = nullptr;
        }
    }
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
    for (auto& window : stream->Windows) window.Length = 0;
    stream->Aim();
    return stream;
}

uLong ZCALLBACK FdRead(voidpf, voidpf s, void* buf, uLong size) noexcept {
    auto* stream = static_cast<FdStream*>(s);
    char* out = static_cast<char*>(buf);
    // Almost every read lies inside the window used last, and most are a
    // single byte of a header field.
    if (size <= static_cast<uLong>(stream->Limit - stream->Cursor)) {
        if (size <= 8) {
            for (uLong i = 0; i < size; ++i) out[i] = stream->Cursor[i];
        } else {
            std::memcpy(out, stream->Cursor, size);
        }
        stream->Cursor += size;
        stream->Position += size;
        return size;
    }
    uLong done = 0;
    while (done < size) {
        const uint64_t pos = stream->Position;
        size_t hit = 2;
        for (size_t i = 0; i < 2; ++i)
            if (stream->Windows[i].Holds(pos)) hit = i;
        if (hit < 2) {
            const FdStream::Window& window = stream->Windows[hit];
            const size_t offset = static_cast<size_t>(pos - window.Start);
            const size_t take = std::min<size_t>(size - done, window.Length - offset);
            std::memcpy(out + done, window.Bytes.data() + offset, take);
            stream->Recent = hit;
            done += take;
            stream->Position += take;
            continue;
        }
        const size_t victimIndex = 1 - stream->Recent;
        FdStream::Window& victim = stream->Windows[victimIndex];
        size_t got = 0;
        if (size - done >= victim.Bytes.size()) {
            // Large reads (entry data) go straight to the caller's buffer.
            if (!ReadAt(*stream, out + done, size - done, pos, got)) break;
            done += got;
            stream->Position += got;
            break;
        }
        victim.Length = 0;
        if (!ReadAt(*stream, victim.Bytes.data(), victim.Bytes.size(), pos, got)) break;
        victim.Start = pos;
        victim.Length = got;
        stream->Recent = victimIndex;
        if (got == 0) break;
    }
    stream->Aim();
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
    stream->Aim();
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

enum class RawCheck { Ok, ReadFailed, CrcMismatch, Invalid, AllocationFailed, Stopped };

// The budget as the importing thread polls it.
struct BudgetPolls {
    ImportBudget& Budget;
    bool operator()() { return Budget.Poll(); }
};

// Polls on a thread that reads ahead: only counted, so that the importing
// thread takes the same number later, in order. A stop already asked for ends
// the work at once.
struct CountedPolls {
    const ImportBudget& Budget;
    uint32_t Count = 0;
    bool operator()() {
        ++Count;
        return Budget.StopRequested();
    }
};

// The buffers and the inflate state of the raw re-check, made once per
// archive and reset for each entry: an archive holds tens of thousands of
// small entries.
class RawScratch {
public:
    RawScratch() = default;
    RawScratch(const RawScratch&) = delete;
    RawScratch& operator=(const RawScratch&) = delete;
    ~RawScratch() {
        if (initialised_) inflateEnd(&z_);
    }
    // Z_OK, Z_MEM_ERROR or another zlib error; throws bad_alloc when a
    // guarded allocation fails.
    int Prepare(ImporterContext& context) {
        if (!input_) {
            context.GuardAllocation();
            input_.reset(new unsigned char[kReadStep]);
        }
        if (!window_) {
            context.GuardAllocation();
            window_.reset(new unsigned char[kReadStep]);
        }
        if (initialised_) return inflateReset(&z_);
        z_ = z_stream{};
        const int init = inflateInit2(&z_, -15);
        initialised_ = init == Z_OK;
        return init;
    }
    z_stream& Stream() { return z_; }
    unsigned char* Input() { return input_.get(); }
    unsigned char* Window() { return window_.get(); }

private:
    std::unique_ptr<unsigned char[]> input_;
    std::unique_ptr<unsigned char[]> window_;
    z_stream z_{};
    bool initialised_ = false;
};

// Inflates a deflated entry from its raw stream (window bits -15) into `out`,
// which holds the declared size. The CRC is checked once the declared bytes
// are there, as minizip would check it; then the stream must end exactly at
// the end of the compressed data without a byte more of output: data hidden
// after the end of the stream is refused.
template <typename Polls>
RawCheck VerifyRawDeflateEntry(ImporterContext& context, unzFile archive, Polls& poll, const unz_file_info64& info,
                               std::string& out, RawScratch& scratch) {
    if (poll()) return RawCheck::Stopped;
    int init;
    try {
        init = scratch.Prepare(context);
    } catch (const std::bad_alloc&) {
        return RawCheck::AllocationFailed;
    }
    if (init != Z_OK) return init == Z_MEM_ERROR ? RawCheck::AllocationFailed : RawCheck::ReadFailed;
    unsigned char* const input = scratch.Input();
    unsigned char* const window = scratch.Window();
    z_stream& z = scratch.Stream();
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) return RawCheck::ReadFailed;
    OpenEntry entry(archive);
    entry.MarkOpen();

    const uint64_t compressedSize = info.compressed_size;
    const uint64_t declared = out.size();
    uint64_t read = 0;
    uint64_t produced = 0;
    bool ended = false;
    // Feeds the next piece of compressed data; false when there is none or
    // reading fails (`readFailed`).
    bool readFailed = false;
    auto refill = [&] {
        if (read >= compressedSize) return false;
        const uint64_t left = compressedSize - read;
        const unsigned chunk = static_cast<unsigned>(left < kReadStep ? left : kReadStep);
        const int n = unzReadCurrentFile(archive, input, chunk);
        if (n <= 0) {
            readFailed = true;
            return false;
        }
        read += static_cast<uint64_t>(n);
        z.next_in = input;
        z.avail_in = static_cast<uInt>(n);
        return true;
    };
    z.next_in = nullptr;
    z.avail_in = 0;

    // The declared bytes. zlib decodes in its fast loop only while the output
    // has room for a longest match, so it writes into the scratch window,
    // never short of room, and the declared bytes are copied from there; a
    // stream that goes on past them is caught in the same step.
    bool beyond = false;  // output or a stream fault past the declared bytes
    while (produced < declared && !ended) {
        if (poll()) return RawCheck::Stopped;
        if (z.avail_in == 0 && !refill()) return RawCheck::ReadFailed;
        z.next_out = window;
        z.avail_out = kReadStep;
        const uInt inBefore = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const uint64_t got = kReadStep - z.avail_out;
        const uint64_t keep = std::min(got, declared - produced);
        std::memcpy(out.data() + produced, window, static_cast<size_t>(keep));
        produced += keep;
        const bool fault = rc == Z_STREAM_END ? false
                           : rc != Z_OK && rc != Z_BUF_ERROR ? true
                                                              : got == 0 && z.avail_in == inBefore;
        if (fault && produced < declared) return RawCheck::ReadFailed;
        if (rc == Z_STREAM_END) ended = true;
        if (fault || got > keep) {
            beyond = true;
            break;
        }
    }
    if (produced != declared) return RawCheck::ReadFailed;
    if (crc32_z(0, reinterpret_cast<const unsigned char*>(out.data()), out.size()) != info.crc)
        return RawCheck::CrcMismatch;
    if (beyond) return RawCheck::Invalid;

    // Nothing more: the stream ends here, and so does the compressed data.
    while (!ended) {
        if (poll()) return RawCheck::Stopped;
        if (z.avail_in == 0 && !refill()) {
            if (readFailed) return RawCheck::Invalid;
            // All input given: only the end of the stream may still come.
            z.next_in = nullptr;
            z.avail_in = 0;
        }
        z.next_out = window;
        z.avail_out = kReadStep;
        const uInt inBefore = z.avail_in;
        const int rc = inflate(&z, inBefore == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (z.avail_out != kReadStep) return RawCheck::Invalid;  // output past the declared size
        if (rc == Z_STREAM_END) ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR) return RawCheck::Invalid;
        else if (z.avail_in == inBefore) return RawCheck::Invalid;  // no progress: the stream is cut short
    }
    if (z.avail_in != 0 || read != compressedSize) return RawCheck::Invalid;
    if (entry.Close() != UNZ_OK) return RawCheck::Invalid;
    if (poll()) return RawCheck::Stopped;
    return RawCheck::Ok;
}

// A worker thread's own reader of the archive: its own position and
// read-ahead windows and its own minizip handle, over the same descriptor
// (pread keeps no shared file position).
class AheadReader {
public:
    AheadReader() = default;
    AheadReader(const AheadReader&) = delete;
    AheadReader& operator=(const AheadReader&) = delete;

    // Null when the archive cannot be opened a second time; the entries are
    // then read by the importing thread.
    unzFile Open(int fd, uint64_t size) {
        if (!archive_ && !failed_) {
            stream_.Fd = fd;
            stream_.Size = size;
            for (auto& window : stream_.Windows) window.Bytes.resize(kReadStep);
            zlib_filefunc64_def functions{FdOpen, FdRead, FdWrite, FdTell, FdSeek, FdClose, FdError, &stream_};
            archive_.reset(unzOpen2_64("", &functions));
            failed_ = !archive_;
        }
        return static_cast<unzFile>(archive_.get());
    }
    RawScratch& Scratch() { return scratch_; }

private:
    FdStream stream_;
    UniqueUnz archive_;  // declared after the stream it reads through
    RawScratch scratch_;
    bool failed_ = false;
};

// An entry inflated and verified ahead of its turn, with the polls its check
// made. Only entries that passed are kept; any other outcome is found again
// by the importing thread, so that it is reported exactly where and as one
// thread reports it.
struct AheadEntry {
    bool Ready = false;
    uint32_t Polls = 0;
    std::string Bytes;
};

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
    // Decoded and folded in one pass, one code point for one, into the
    // caller's key, whose room serves the next name again.
    const auto refuse = [&] {
        key.clear();
        return false;
    };
    key.reserve(name.size());
    const locale_t locale = Utf8CaseLocale();
    for (size_t i = 0; i < name.size();) {
        char32_t cp = static_cast<unsigned char>(name[i]);
        if (cp < 0x80) {
            // The UTF-8 locale folds ASCII as ASCII does.
            if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
            ++i;
        } else {
            const size_t length = DecodeUtf8Sequence(name.substr(i), cp);
            if (length == 0) return refuse();
            i += length;
            if (locale != static_cast<locale_t>(nullptr))
                cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
        }
        key.push_back(cp);
    }
    size_t start = 0;
    while (true) {
        const size_t slash = name.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = name.substr(start, last ? std::string_view::npos : slash - start);
        if (segment.empty()) {
            if (!last) return refuse();  // only a directory's trailing "/" leaves an empty segment
        } else {
            if (segment == "." || segment == "..") return refuse();
            if (segment.back() == '.' || segment.back() == ' ') return refuse();
            if (IsReservedDeviceName(segment)) return refuse();
        }
        if (last) break;
        start = slash + 1;
    }
    normalised.assign(name);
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
        for (auto& window : stream.Windows) window.Bytes.resize(kReadStep);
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
        std::string normalised, folded;
        std::u32string key;
        // Room for every entry the end record announces, but never for more
        // than the file could hold: each needs a central header of its own.
        constexpr uint64_t kCentralHeaderBytes = 46;
        const size_t announced = static_cast<size_t>(std::min<uint64_t>(global.number_entry,
                                                                          file.Size / kCentralHeaderBytes));
        context.GuardAllocation();
        entries.reserve(announced);
        // The folded names so far, as UTF-8: a typical entry name fits in
        // the string's own room, so a name costs one node and no more.
        std::unordered_set<std::string> keys;
        keys.reserve(announced);
        uint64_t metadataTotal = 0;
        uint64_t compressedTotal = 0;
        uint64_t uncompressedTotal = 0;
        size_t fileCount = 0;
        // minizip reports a read error, not the end of the list, for the first
        // entry of an archive that has none.
        constexpr uint32_t kZipNameMax = 0xFFFF;
        context.GuardAllocation();
        std::string nameBuffer(std::min(limits.MaxEntryNameBytes, kZipNameMax), '\0');
        int rc = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(uf);
        if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE)
            return report(ImportCategory::Format, Kind::InvalidArchive, 0);
        for (uint32_t ordinal = 1; rc == UNZ_OK; ++ordinal) {
            if (budget.Poll()) return false;
            RecordedEntry entry;
            entry.Ordinal = ordinal;
            unz_file_info64& info = entry.Info;
            // The name comes with the header in one read; a longer one is
            // refused below before its bytes are used.
            if (unzGetCurrentFileInfo64(uf, &info, nameBuffer.data(), static_cast<uLong>(nameBuffer.size()), nullptr,
                                        0, nullptr, 0) != UNZ_OK)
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
            entry.Name.assign(nameBuffer.data(), info.size_filename);

            if (!IsSafeArchivePath(entry.Name, normalised, key))
                return report(ImportCategory::Security, Kind::UnsafeArchiveEntry, ordinal);
            folded.clear();
            for (char32_t cp : key) AppendUtf8(folded, cp);
            if (!keys.insert(folded).second)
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
        RawScratch scratch;
        // Deflated entries are inflated and verified ahead on worker threads;
        // the loop below still takes every entry in order and alone decides
        // what is kept, reported and counted.
        const uint32_t workers = ImportWorkerCount(context);
        std::vector<AheadEntry> ahead;
        std::unique_ptr<AheadReader[]> readers;
        if (workers > 1) {
            ahead.resize(entries.size());
            readers = std::make_unique<AheadReader[]>(workers);
        }
        const auto readAhead = [&](uint32_t worker, size_t index) {
            const RecordedEntry& entry = entries[index];
            if (entry.Directory || entry.Info.compression_method != Z_DEFLATED || budget.StopRequested()) return;
            AheadEntry& done = ahead[index];
            try {
                const unzFile reader = readers[worker].Open(file.Fd.get(), file.Size);
                if (!reader || unzGoToFilePos64(reader, &entry.Position) != UNZ_OK) return;
                done.Bytes.resize(entry.Info.uncompressed_size);
                CountedPolls polls{budget};
                if (VerifyRawDeflateEntry(context, reader, polls, entry.Info, done.Bytes, readers[worker].Scratch()) ==
                    RawCheck::Ok) {
                    done.Polls = polls.Count;
                    done.Ready = true;
                    return;
                }
            } catch (const std::bad_alloc&) {
            }
            done.Bytes = std::string();
        };
        const auto take = [&](size_t index) {
            RecordedEntry& entry = entries[index];
            if (entry.Directory) return true;
            if (budget.Poll()) {
                out.clear();
                return false;
            }
            AheadEntry* done = ahead.empty() || !ahead[index].Ready ? nullptr : &ahead[index];
            const uint32_t n = entry.Ordinal;
            if (!done && unzGoToFilePos64(uf, &entry.Position) != UNZ_OK)
                return report(ImportCategory::Format, Kind::ArchiveReadFailed, n);
            const uint64_t declared = entry.Info.uncompressed_size;
            ArchiveEntry result;
            context.GuardAllocation();
            if (done) result.Bytes = std::move(done->Bytes);
            else result.Bytes.resize(declared);
            if (entry.Info.compression_method == Z_DEFLATED) {
                // One raw pass both extracts and verifies the stream.
                if (!CheckedAddWithin(extractedTotal, extractedTotal, declared, limits.MaxArchiveExpandedBytes))
                    return report(ImportCategory::Format, Kind::ArchiveReadFailed, n);
                RawCheck check = RawCheck::Ok;
                if (done) {
                    // The polls the check made on its worker, taken now.
                    for (uint32_t i = 0; i < done->Polls && check == RawCheck::Ok; ++i)
                        if (budget.Poll()) check = RawCheck::Stopped;
                } else {
                    BudgetPolls polls{budget};
                    check = VerifyRawDeflateEntry(context, uf, polls, entry.Info, result.Bytes, scratch);
                }
                switch (check) {
                    case RawCheck::Ok: break;
                    case RawCheck::Stopped: out.clear(); return false;
                    case RawCheck::AllocationFailed:
                        return report(ImportCategory::Internal, Kind::AllocationFailed, n);
                    case RawCheck::ReadFailed: return report(ImportCategory::Format, Kind::ArchiveReadFailed, n);
                    case RawCheck::CrcMismatch: return report(ImportCategory::Format, Kind::CrcMismatch, n);
                    case RawCheck::Invalid: return report(ImportCategory::Format, Kind::InvalidArchive, n);
                }
            } else {
                if (unzOpenCurrentFile(uf) != UNZ_OK)
                    return report(ImportCategory::Format, Kind::ArchiveReadFailed, n);
                OpenEntry open(uf);
                open.MarkOpen();
                uint64_t got = 0;
                bool loopFailed = false;
                while (true) {
                    if (budget.Poll()) {
                        out.clear();
                        return false;
                    }
                    // Room for one byte past the declared size, so a longer
                    // entry is seen rather than cut.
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
            }
            result.Name = std::move(entry.Name);
            out.push_back(std::move(result));
            return true;
        };
        return RunAhead(entries.size(), workers, readAhead, take);
    } catch (const std::bad_alloc&) {
        return report(ImportCategory::Internal, Kind::AllocationFailed, 0);
    }
}

}  // namespace corvane
