#include "ui/model/JsonCodec.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

namespace corvane {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when invalid
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t ValidSequenceLength(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// A copy of the tree whose strings, keys included, are valid UTF-8.
Json::Value Sanitized(const Json::Value& v, unsigned depth) {
    if (depth > 1000) return Json::Value();  // deeper than anything we build
    switch (v.type()) {
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            v.getString(&begin, &end);
            std::string_view s(begin ? begin : "", static_cast<size_t>(end - begin));
            return JsonCodec::IsValidUtf8(s) ? v : Json::Value(JsonCodec::ToValidUtf8(s));
        }
        case Json::arrayValue: {
            Json::Value out(Json::arrayValue);
            for (const Json::Value& item : v) out.append(Sanitized(item, depth + 1));
            return out;
        }
        case Json::objectValue: {
            Json::Value out(Json::objectValue);
            for (auto it = v.begin(); it != v.end(); ++it)
                out[JsonCodec::ToValidUtf8(it.name())] = Sanitized(*it, depth + 1);
            return out;
        }
        default:
            return v;
    }
}

Result<std::string> Write(const Json::Value& value, const char* indentation) {
    try {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = indentation;
        builder["emitUTF8"] = true;
        return Json::writeString(builder, Sanitized(value, 0));
    } catch (const std::exception& e) {
        return Fail(std::string("JSON write failed: ") + e.what());
    }
}

}  // namespace

bool JsonCodec::IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = ValidSequenceLength(bytes.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string JsonCodec::ToValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = ValidSequenceLength(bytes.substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

Result<Json::Value> JsonCodec::Parse(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes)
        return Fail("JSON text too large: size=" + std::to_string(text.size()) +
                    " limit=" + std::to_string(limits.maxBytes));
    try {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = limits.maxDepth;
        builder["failIfExtra"] = true;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
            return Fail("JSON parse error: " + errors);
        return value;
    } catch (const std::exception& e) {
        return Fail(std::string("JSON parse error: ") + e.what());
    }
}

Result<std::string> JsonCodec::WriteCompact(const Json::Value& value) { return Write(value, ""); }

Result<std::string> JsonCodec::WriteStyled(const Json::Value& value) { return Write(value, "   "); }

}  // namespace corvane
