#pragma once
// JSON laid out for reading. The indented text is made from the body's own
// tokens, laid out as JsonCpp's styled writer lays a document out (three
// blanks per level, "name" : value, short scalar arrays on one line), so
// member order, duplicate members, number spellings and string escapes stay
// exactly as they were sent. Comments are not carried over.

#include <string>
#include <string_view>

namespace corvane {

struct PrettyJson {
    bool Valid = false;  // the text parsed as an object or an array
    std::string Text;
};

PrettyJson PrettyPrintJson(std::string_view text);

}  // namespace corvane
