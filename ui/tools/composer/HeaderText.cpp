#include "ui/tools/composer/HeaderText.h"

#include <regex>

#include "ui/model/SessionFile.h"

namespace corvane {

namespace {

constexpr std::string_view kMarker = "[replace]";

void Normalise(std::string& text) {
    ReplaceAll(text, "\r\n", "\n");
    ReplaceAll(text, "\n\n", "\n");
    if (text == "\n") text.clear();
    if (!text.empty() && text.back() != '\n') text += '\n';
}

// Every line of that name becomes the marker; false when the name is no
// usable pattern, and the text is then left as it was.
bool MarkLines(std::string& text, std::string_view name) {
    try {
        const std::regex pattern(std::string(name) + ":.*\n", std::regex::ECMAScript | std::regex::icase);
        text = std::regex_replace(text, pattern, std::string(kMarker));
        return true;
    } catch (const std::regex_error&) {
        return false;
    }
}

void Finish(std::string& text) { ReplaceAll(text, "\n", "\r\n"); }

}  // namespace

void SetHeader(std::string& headerText, std::string_view name, std::string_view value) {
    Normalise(headerText);
    if (MarkLines(headerText, name)) {
        const std::string line = std::string(name) + ": " + std::string(value) + "\n";
        if (value.empty())
            ReplaceAll(headerText, kMarker, "");
        else if (headerText.find(kMarker) != std::string::npos)
            ReplaceAll(headerText, kMarker, line);
        else
            headerText += line;
    }
    Finish(headerText);
}

void SetHeaderNumber(std::string& headerText, long long value, std::string_view name) {
    SetHeader(headerText, name, std::to_string(value));
}

void RemoveHeader(std::string& headerText, std::string_view name) {
    Normalise(headerText);
    if (MarkLines(headerText, name)) ReplaceAll(headerText, kMarker, "");
    Finish(headerText);
}

void UpdateContentLength(std::string& headerText, std::string_view body) {
    if (body.empty())
        RemoveHeader(headerText, "Content-Length");
    else
        SetHeaderNumber(headerText, static_cast<long long>(body.size()), "Content-Length");
}

}  // namespace corvane
