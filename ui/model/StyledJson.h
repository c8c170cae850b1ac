#pragma once
// The styled JSON text of a value, written straight into a string: the very
// bytes JsonCodec::WriteStyled gives (three-space indentation, UTF-8 kept,
// invalid UTF-8 made valid), without building a stream writer or a sanitised
// copy of the tree for every value. The exports write one record at a time
// and would otherwise spend most of their time in that set-up.

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The layout of the library's styled stream writer with its default
// settings, fed one event at a time, so a record can be written from its
// fields without a tree: every non-empty array and object opens on a line of
// its own, members and elements one per line, empty ones as "[]" and "{}".
// Members must come in the order the tree would hold them (byte order of
// their names); an object key must be valid UTF-8.
class StyledJsonWriter {
public:
    // Every line after the first starts with `baseIndent`.
    StyledJsonWriter(std::string& out, std::string_view baseIndent);

    void BeginObject();
    void BeginArray();
    void End();
    void Key(std::string_view name);

    void String(std::string_view text);
    void Int(int64_t value);
    void UInt(uint64_t value);
    void Double(double value);
    void Bool(bool value);
    void Null();
    // A string value that holds no text at all (a default-made one): the
    // library writes nothing in its place.
    void NoText();

private:
    struct Level {
        bool object = false;
        bool opened = false;  // the bracket is out: the container has a child
        bool any = false;
    };

    void WriteIndent();
    void WriteWithIndent(std::string_view text);
    void OpenPending();
    void BeforeValue();
    void AfterValue() { indented_ = false; }
    void Scalar(std::string_view text);

    std::string& out_;
    std::string indentString_;
    std::vector<Level> levels_;
    bool indented_ = true;
};

// Appends the text of `value` to `out`, every line after the first starting
// with `baseIndent` (so an element sits inside an enclosing array). False,
// with `out` as it was, for a value that cannot be written this way (deeper
// than 1,000 levels, or an object key that is not valid UTF-8): the caller
// then takes JsonCodec::WriteStyled.
bool AppendStyledJson(const Json::Value& value, std::string_view baseIndent, std::string& out);

}  // namespace corvane
