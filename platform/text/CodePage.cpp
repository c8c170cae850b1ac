#include "platform/text/CodePage.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <string_view>

namespace corvane {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct CodePageName {
    uint32_t codePage;
    const char* name;
};

constexpr CodePageName kIconvNames[] = {
    {65001, "UTF-8"},       {20127, "ASCII"},       {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28595, "ISO-8859-5"},  {28597, "ISO-8859-7"},  {28599, "ISO-8859-9"},  {28605, "ISO-8859-15"},
    {20866, "KOI8-R"},      {21866, "KOI8-U"},      {866, "CP866"},         {874, "CP874"},
    {932, "CP932"},         {936, "CP936"},         {949, "CP949"},         {950, "CP950"},
    {51932, "EUC-JP"},      {54936, "GB18030"},     {1250, "CP1250"},       {1251, "CP1251"},
    {1252, "CP1252"},       {1253, "CP1253"},       {1254, "CP1254"},       {1255, "CP1255"},
    {1256, "CP1256"},       {1257, "CP1257"},       {1258, "CP1258"},
};

// Bytes a code page leaves undefined that the Windows conversion still
// passes through as the C1 control of the same number, where iconv refuses
// them. Text decoded here must read as it does there.
struct PassThroughBytes {
    uint32_t codePage;
    std::string_view bytes;
};

constexpr PassThroughBytes kPassThrough[] = {
    {1252, "\x81\x8d\x8f\x90\x9d"},
};

std::string_view PassThroughFor(uint32_t codePage) {
    for (const PassThroughBytes& row : kPassThrough)
        if (row.codePage == codePage) return row.bytes;
    return {};
}

class IconvHandle {
public:
    explicit IconvHandle(const std::string& from) : cd_(iconv_open("UTF-16LE", from.c_str())) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string CodePageIconvName(uint32_t codePage) {
    for (const CodePageName& row : kIconvNames)
        if (row.codePage == codePage) return row.name;
    // Other OEM and Windows code pages go by their number ("CP437").
    if (codePage > 0 && codePage < 100000) {
        char name[16];
        std::snprintf(name, sizeof name, "CP%u", codePage);
        return name;
    }
    return {};
}

bool IsValidCodePage(uint32_t codePage) {
    if (codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) return true;
    std::string name = CodePageIconvName(codePage);
    return !name.empty() && IconvHandle(name).ok();
}

uint32_t GetAnsiCodePage() { return kDefaultAnsiCodePage; }

Result<std::u16string, CodePageError> MultiByteToUtf16(uint32_t codePage, std::string_view bytes, bool strict) {
    std::string name = CodePageIconvName(codePage);
    if (name.empty()) return Fail(CodePageError::Unsupported);
    IconvHandle cd(name);
    if (!cd.ok()) return Fail(CodePageError::Unsupported);

    const std::string_view passThrough = PassThroughFor(codePage);
    std::u16string out;
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t buffer[4096];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        const size_t produced = (sizeof buffer - outLeft) / 2;
        for (size_t i = 0; i < produced; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(buffer + i);
            out.push_back(static_cast<char16_t>(b[0] | (b[1] << 8)));
        }
        if (rc != static_cast<size_t>(-1)) continue;
        if (err == E2BIG) continue;
        if (err != EILSEQ && err != EINVAL) return Fail(CodePageError::Unsupported);
        if (passThrough.find(*in) != std::string_view::npos) {
            out.push_back(static_cast<char16_t>(static_cast<uint8_t>(*in)));
            ++in;
            --inLeft;
            continue;
        }
        if (strict) return Fail(CodePageError::NoUnicodeTranslation);
        // One replacement per bad byte; an incomplete sequence at the end is
        // one bad byte after another until the input is used up.
        out.push_back(kReplacement);
        ++in;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

Result<std::string, CodePageError> Utf16ToUtf8(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            uint32_t lo = text[++i];
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return Fail(CodePageError::NoUnicodeTranslation);
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace corvane
