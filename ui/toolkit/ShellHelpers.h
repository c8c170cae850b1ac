#pragma once
// The desktop hand-overs, boxes and pickers the windows share, all through
// the window kit's seam so tests answer them: opening documents and web
// pages, a help page beside the program, the clipboard, the compare program,
// the folder picker and the message boxes captioned "Corvane".

#include <string>
#include <string_view>

#include "platform/base/ProgramModule.h"
#include "platform/gui/Prompts.h"

namespace corvane {

class IProfileStore;

// Hands a document or web address to the desktop's default program.
bool ShellOpen(gui::Prompts& prompts, const std::string& pathOrUrl);

// As ShellOpen, and when nothing on the computer takes it the user is told
// which address that was, so it can be opened by hand.
bool ShellOpenOrSay(gui::Prompts& prompts, const std::string& pathOrUrl);

// Opens `relativeName` in the program's own folder (`programFolder`; empty:
// the folder of the running program); when that file is missing or cannot be
// opened and `fallback` is not empty, opens the fallback instead. A relative
// name that climbs out of the folder ("..") is never opened.
bool OpenFileBesideProgram(gui::Prompts& prompts, std::string_view relativeName, const std::string& fallback,
                           const std::string& programFolder = {});

// 1 when the text is on the clipboard, 0 when the clipboard refused it.
int CopyTextToClipboard(gui::Prompts& prompts, const std::string& text);

// The compare program's path (the "CompareTool" setting, else meld, else
// diff on the search path). When none is found, asks whether to get the
// missing program and opens its download page on OK; the result is empty then.
std::string GetWinMergePath(gui::Prompts& prompts, const IProfileStore& profile);

// The folder picker titled "Select a Folder", starting at `path`; on OK the
// chosen folder is written back to `path`.
bool BrowseForFolder(gui::Prompts& prompts, std::string& path);

// A box captioned "Corvane" with that text, or with the string table's text
// of `stringId`; a string id the table lacks shows nothing and answers Cancel.
gui::BoxAnswer ShowMessageBox(gui::Prompts& prompts, gui::BoxIcon icon, gui::BoxButtons buttons,
                              const std::string& text);
gui::BoxAnswer ShowMessageBoxById(gui::Prompts& prompts, int stringId, gui::BoxIcon icon, gui::BoxButtons buttons);

}  // namespace corvane
