#include "ui/model/JsonCodec.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "ui/model/XmlText.h"

namespace corvane {
namespace {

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

// Whether Sanitized would change anything: almost every tree we write is
// clean already, and copying it whole only to find that out doubles the cost
// of a large export.
bool NeedsSanitizing(const Json::Value& v, unsigned depth) {
    if (depth > 1000) return true;
    switch (v.type()) {
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            v.getString(&begin, &end);
            return !JsonCodec::IsValidUtf8(std::string_view(begin ? begin : "", static_cast<size_t>(end - begin)));
        }
        case Json::arrayValue:
            for (const Json::Value& item : v)
                if (NeedsSanitizing(item, depth + 1)) return true;
            return false;
        case Json::objectValue:
            for (auto it = v.begin(); it != v.end(); ++it)
                if (!JsonCodec::IsValidUtf8(it.name()) || NeedsSanitizing(*it, depth + 1)) return true;
            return false;
        default:
            return false;
    }
}

Result<std::string> Write(const Json::Value& value, const char* indentation) {
    try {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = indentation;
        builder["emitUTF8"] = true;
        if (!NeedsSanitizing(value, 0)) return Json::writeString(builder, value);
        return Json::writeString(builder, Sanitized(value, 0));
    } catch (const std::exception& e) {
        return Fail(std::string("JSON write failed: ") + e.what());
    }
}

}  // namespace

bool JsonCodec::IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        // ASCII, most of any text, eight bytes at a time: a search reads
        // hundreds of megabytes through here.
        uint64_t word;
        while (i + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if (word & 0x8080808080808080ull) break;
            i += sizeof word;
        }
        if (i == bytes.size()) break;
        size_t n = ValidUtf8SequenceLength(bytes.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string JsonCodec::ToValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = ValidUtf8SequenceLength(bytes.substr(i));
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
        if (limits.strict) Json::CharReaderBuilder::strictMode(&builder.settings_);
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
