#include "ui/model/CharsetDecoding.h"

#include <cstring>

#include "platform/text/CodePage.h"

namespace corvane {
namespace {

struct CharsetRow {
    const char* name;
    uint32_t codePage;
};

// Searched in this order; names are compared after normalisation.
constexpr CharsetRow kNameToCodePage[] = {
    {"utf-8", 65001},        {"utf8", 65001},         {"unicode-1-1-utf-8", 65001}, {"us-ascii", 20127},
    {"ascii", 20127},        {"iso-8859-1", 28591},   {"iso8859-1", 28591},         {"iso_8859-1", 28591},
    {"latin1", 28591},       {"iso-8859-2", 28592},   {"iso-8859-5", 28595},        {"iso-8859-7", 28597},
    {"iso-8859-9", 28599},   {"iso-8859-15", 28605},  {"koi8-r", 20866},            {"koi8-u", 21866},
    {"ibm866", 866},         {"cp866", 866},          {"windows-1250", 1250},       {"cp1250", 1250},
    {"windows-1251", 1251},  {"cp1251", 1251},        {"x-cp1251", 1251},           {"windows-1252", 1252},
    {"cp1252", 1252},        {"windows-1253", 1253},  {"windows-1254", 1254},       {"windows-1255", 1255},
    {"windows-1256", 1256},  {"windows-1257", 1257},  {"windows-1258", 1258},       {"windows-874", 874},
    {"tis-620", 874},        {"shift_jis", 932},      {"shift-jis", 932},           {"sjis", 932},
    {"x-sjis", 932},         {"ms_kanji", 932},       {"euc-jp", 51932},            {"gb2312", 936},
    {"gbk", 936},            {"x-gbk", 936},          {"gb18030", 54936},           {"big5", 950},
    {"cp950", 950},          {"euc-kr", 949},         {"ks_c_5601-1987", 949},      {"utf-16", 1200},
    {"utf-16le", 1200},      {"ucs-2", 1200},         {"utf-16be", 1201},
};

constexpr CharsetRow kCodePageToName[] = {
    {"utf-8", 65001},        {"utf-16le", 1200},      {"utf-16be", 1201},     {"us-ascii", 20127},
    {"iso-8859-1", 28591},   {"iso-8859-2", 28592},   {"iso-8859-5", 28595},  {"iso-8859-7", 28597},
    {"iso-8859-9", 28599},   {"iso-8859-15", 28605},  {"koi8-r", 20866},      {"koi8-u", 21866},
    {"ibm866", 866},         {"windows-874", 874},    {"shift_jis", 932},     {"gb2312", 936},
    {"euc-kr", 949},         {"big5", 950},           {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252},  {"windows-1253", 1253},  {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256},  {"windows-1257", 1257},  {"windows-1258", 1258}, {"euc-jp", 51932},
    {"gb18030", 54936},
};

bool IsCharsetBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimCharsetBlanks(std::string_view s) {
    while (!s.empty() && IsCharsetBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsCharsetBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string NormalizeCharsetName(std::string_view text) {
    std::string_view s = TrimCharsetBlanks(text);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = TrimCharsetBlanks(s.substr(1, s.size() - 2));
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string GetCharsetFromContentType(std::string_view value) {
    size_t semi = value.find(';');
    while (semi != std::string_view::npos) {
        size_t next = value.find(';', semi + 1);
        std::string_view segment = value.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                       : next - semi - 1);
        size_t eq = segment.find('=');
        if (eq != std::string_view::npos && NormalizeCharsetName(segment.substr(0, eq)) == "charset")
            return NormalizeCharsetName(segment.substr(eq + 1));
        semi = next;
    }
    return {};
}

uint32_t LookupCodePage(std::string_view charsetName) {
    std::string name = NormalizeCharsetName(charsetName);
    if (name.empty()) return 0;
    for (const CharsetRow& row : kNameToCodePage)
        if (name == row.name) return row.codePage;
    return 0;
}

std::string CodePageToCharsetName(uint32_t codePage) {
    for (const CharsetRow& row : kCodePageToName)
        if (row.codePage == codePage) return row.name;
    return "cp" + std::to_string(codePage);
}

DecodedBodyText DecodeBodyText(const void* bytes, int length, std::string_view declared) {
    DecodedBodyText result;
    result.Charset = "utf-8";
    result.CharsetGuessed = 1;
    if (!bytes || length <= 0) return result;
    std::string_view body(static_cast<const char*>(bytes), static_cast<size_t>(length));

    uint32_t cp = LookupCodePage(declared);
    if (!NormalizeCharsetName(declared).empty()) {
        if (cp == 0) {
            result.DeclaredCharsetInvalid = true;
        } else if (cp != kCodePageUtf16Le && cp != kCodePageUtf16Be && !IsValidCodePage(cp)) {
            result.DeclaredCharsetInvalid = true;
            cp = 0;
        }
    }
    if (cp != 0) {
        result.CharsetGuessed = 0;
    } else {
        result.CharsetGuessed = 1;
        cp = MultiByteToUtf16(kCodePageUtf8, body, true).ok() ? kCodePageUtf8 : GetAnsiCodePage();
    }
    result.Charset = CodePageToCharsetName(cp);

    const bool utf16 = cp == kCodePageUtf16Le || cp == kCodePageUtf16Be;
    if (!utf16 && body.find('\0') != std::string_view::npos) {
        result.Binary = true;
        return result;
    }

    std::u16string wide;
    if (utf16) {
        if (body.size() % 2 != 0) result.Lossy = true;
        wide.reserve(body.size() / 2);
        for (size_t i = 0; i + 1 < body.size(); i += 2) {
            auto a = static_cast<uint8_t>(body[i]), b = static_cast<uint8_t>(body[i + 1]);
            wide.push_back(cp == kCodePageUtf16Le ? static_cast<char16_t>(a | (b << 8))
                                                  : static_cast<char16_t>((a << 8) | b));
        }
    } else {
        auto strict = MultiByteToUtf16(cp, body, true);
        if (strict.ok()) {
            wide = std::move(strict).value();
        } else if (strict.error() == CodePageError::NoUnicodeTranslation) {
            result.Lossy = true;
            auto lossy = MultiByteToUtf16(cp, body, false);
            if (!lossy.ok() || lossy.value().empty()) {
                result.Lossy = false;
                result.Binary = true;
                return result;
            }
            wide = std::move(lossy).value();
        } else {
            result.Lossy = false;
            result.Binary = true;
            return result;
        }
    }

    auto utf8 = Utf16ToUtf8(wide, true);
    if (!utf8.ok()) {
        result.Lossy = true;
        utf8 = Utf16ToUtf8(wide, false);
    }
    std::string text = utf8.ok() ? std::move(utf8).value() : std::string();
    if (text.find('\0') != std::string::npos) {
        result.Lossy = false;
        result.Binary = true;
        return result;
    }
    result.Text = std::move(text);
    return result;
}

}  // namespace corvane
