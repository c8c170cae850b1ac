#pragma once
// Files as Fiddler Classic writes them, for the import tests: an
// AutoResponder file whose rules answer with a captured response, and the
// package parts of a composer history archive.

#include <string>
#include <vector>

#include "ui/model/Base64.h"

namespace corvane::test {

// One enabled rule per match text, each answering "hello" with 200 OK.
inline std::string AutoResponderXml(const std::vector<std::string>& matches) {
    std::string rules;
    for (const std::string& match : matches)
        rules += "<ResponseRule Match=\"" + match +
                 "\" Action=\"*200-%USERPROFILE%\\Documents\\Fiddler2\\Captures\\x.saz#raw/12_s.txt\" "
                 "Enabled=\"true\" Headers=\"" +
                 EncodeBase64("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n") + "\" Body=\"" +
                 EncodeBase64("hello") + "\" />";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AutoResponder LastSave=\"2026-12-14T10:00:00\" "
           "FiddlerVersion=\"5.0\">\r\n  <State Enabled=\"true\" AcceptAllConnects=\"false\" Fallthrough=\"false\" "
           "UseLatency=\"false\">\r\n" +
           rules + "\r\n  </State>\r\n</AutoResponder>";
}

inline const std::string kComposerContentTypes =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"htm\" "
    "ContentType=\"text/html\" /><Default Extension=\"xml\" ContentType=\"application/xml\" /><Default "
    "Extension=\"txt\" ContentType=\"text/plain\" /></Types>";
// A saved request's session metadata: the composer's inspect flag.
inline const std::string kComposerMetadata =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Session SID=\"1\"><SessionTimers ClientConnected=\"x\" />"
    "<PipeInfo /><SessionFlags><SessionFlag N=\"x-builder-inspect\" V=\"0\" /></SessionFlags></Session>";

}  // namespace corvane::test
