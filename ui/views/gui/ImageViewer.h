#pragma once
// The Image tab: a scrolled canvas that draws the picture at its own size
// and plays GIF and WebP animations. Its context menu copies, rotates,
// mirrors, flips and saves the picture.

#include <wx/image.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/model/HttpTransaction.h"
#include "ui/views/core/ImageAnimation.h"
#include "ui/views/gui/ImageDecode.h"

class wxContextMenuEvent;
class wxPaintEvent;

namespace corvane {
namespace gui {
class Prompts;
}

enum ImageViewerCommand : int {
    kImageCopy = 1000,
    kImageRotateLeft = 1001,
    kImageRotateRight = 1002,
    kImageMirror = 1003,
    kImageFlip = 1004,
    kImageSave = 1005,
};

class CImageViewer : public wxScrolledCanvas {
public:
    // Puts a picture on the clipboard; false when it cannot.
    using ImageClipboard = std::function<bool(const wxImage&)>;

    CImageViewer(wxWindow* parent, int id, gui::Prompts& prompts);
    ~CImageViewer() override;

    void SetImage(const TransactionMessage& message, std::string_view headerText);
    void ClearImage();
    void RunCommand(int command);
    void ApplyTheme() { Refresh(); }
    // Tests put the picture somewhere they can read it back.
    void SetClipboard(ImageClipboard clipboard) { clipboard_ = std::move(clipboard); }

    bool HasPicture() const { return Current().IsOk(); }
    const wxImage& Current() const;
    bool IsAnimating() const { return timer_.IsRunning(); }
    int TimerIntervalMs() const { return timer_.IsRunning() ? timer_.GetInterval() : 0; }
    size_t CurrentFrame() const { return animation_.CurrentFrame(); }
    // The timer fired: the next frame.
    void Advance();

private:
    wxImage& CurrentMutable();
    void StartTimer();
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnTimer(wxTimerEvent& event);
    void Save();

    gui::Prompts& prompts_;
    ImageClipboard clipboard_;
    DecodedImage decoded_;
    ImageFrameList frameList_;
    std::string webpBytes_;
    ImageAnimation animation_;
    wxTimer timer_;
};

}  // namespace corvane
