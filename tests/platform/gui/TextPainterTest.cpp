#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <functional>
#include <string>

#include "platform/gui/TextPainter.h"
#include "support/GuiTestSupport.h"

namespace corvane::gui {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 40;

class TextPainterTest : public ::testing::Test {
protected:
    void SetUp() override { CORVANE_REQUIRE_DISPLAY(); }

    // What `draw` leaves on a white bitmap drawn through a graphics DC whose
    // origin is moved as a scrolled window's is.
    static wxImage Drawn(const wxPoint& origin, const std::function<void(wxDC&)>& draw) {
        wxBitmap bitmap(kWidth, kHeight, 24);
        {
            wxMemoryDC memory(bitmap);
            wxGCDC dc(memory);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetDeviceOrigin(origin.x, origin.y);
            draw(dc);
        }
        return bitmap.ConvertToImage();
    }

    // Where the two images differ, as "x,y" of the first such pixel.
    static std::string FirstDifference(const wxImage& a, const wxImage& b) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                    a.GetBlue(x, y) != b.GetBlue(x, y))
                    return std::to_string(x) + "," + std::to_string(y);
        return {};
    }

    static int InkedPixels(const wxImage& image) {
        int inked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) inked += image.GetRed(x, y) != 255 || image.GetBlue(x, y) != 255;
        return inked;
    }
};

TEST_F(TextPainterTest, TextLooksAsTheDeviceContextDrawsItInItsCell) {
    const wxFont regular = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxFont bold = regular.Bold();
    struct Case {
        const char* name;
        std::string text;
        TextAlign align;
        int cellWidth;  // narrower than the text: the cell cuts it
        const wxFont* font;
        wxPoint origin;
    };
    const Case cases[] = {
        {"left", "GET", TextAlign::Left, 120, &regular, {0, 0}},
        {"right number", "1,234,567", TextAlign::Right, 120, &regular, {0, 0}},
        {"centred bold", "200", TextAlign::Center, 120, &bold, {0, 0}},
        {"scrolled", "https://www.example.org/items/42?page=1", TextAlign::Left, 300, &regular, {-7, -3}},
        {"cut on the right", "https://www.example.org/items/42?page=1", TextAlign::Left, 60, &regular, {0, 0}},
        // Too wide for its cell: its beginning shows and its end is cut.
        {"right but too wide", "https://www.example.org/items/42", TextAlign::Right, 60, &bold, {0, 0}},
        {"centred but too wide", "861.853 861.853", TextAlign::Center, 30, &bold, {0, 0}},
        {"not ascii", "na\xC3\xAFve caf\xC3\xA9 \xE2\x86\x92 \xE6\x97\xA5\xE6\x9C\xAC", TextAlign::Center, 200,
         &regular, {0, 0}},
    };
    const wxColour colour(0x20, 0x20, 0xC6);
    TextPainter painter;  // one painter for every case, as a window keeps one
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxRect cell(10, 8, c.cellWidth, 24);
        const wxImage expected = Drawn(c.origin, [&](wxDC& dc) {
            dc.SetFont(*c.font);
            dc.SetTextForeground(colour);
            wxDCClipper clip(dc, cell);
            const wxString label = wxString::FromUTF8(c.text);
            int x = cell.x;
            const int width = dc.GetTextExtent(label).x;
            const bool fits = width <= cell.width;
            if (fits && c.align == TextAlign::Right) x = cell.GetRight() + 1 - width;
            if (fits && c.align == TextAlign::Center) x = cell.x + (cell.width - width) / 2;
            dc.GetGraphicsContext()->DrawText(label, x, cell.y + 2);
        });
        const wxImage painted = Drawn(c.origin, [&](wxDC& dc) {
            cairo_t* cr = TextPainter::CairoOf(dc);
            ASSERT_NE(cr, nullptr);
            painter.Draw(cr, *c.font, colour, c.text, c.align, cell.x, cell.GetRight() + 1, cell.y + 2, cell);
        });
        EXPECT_GT(InkedPixels(expected), 20);
        EXPECT_EQ(FirstDifference(expected, painted), "");
    }
}

TEST_F(TextPainterTest, KeepsABoundedNumberOfTextsAndDrawsRightAfterGivingOneUp) {
    const wxFont regular = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxFont underlined = regular.Bold();
    underlined.SetUnderlined(true);
    const wxRect cell(4, 8, 300, 24);
    auto drawnByDc = [&](const wxFont& font, const wxString& text) {
        return Drawn({0, 0}, [&](wxDC& dc) {
            dc.SetFont(font);
            dc.SetTextForeground(*wxBLACK);
            dc.GetGraphicsContext()->DrawText(text, cell.x, cell.y);
        });
    };
    TextPainter painter;
    const wxImage first = Drawn({0, 0}, [&](wxDC& dc) {
        cairo_t* cr = TextPainter::CairoOf(dc);
        painter.Draw(cr, underlined, *wxBLACK, "underlined", TextAlign::Left, cell.x, cell.GetRight() + 1, cell.y,
                     cell);
        // Drawn again: the same text does not take a second place.
        dc.Clear();
        painter.Draw(cr, underlined, *wxBLACK, "underlined", TextAlign::Left, cell.x, cell.GetRight() + 1, cell.y,
                     cell);
    });
    EXPECT_EQ(painter.LaidOutCount(), 1u);
    EXPECT_EQ(FirstDifference(drawnByDc(underlined, "underlined"), first), "");
    // Every place taken: the least recently drawn text, the underlined one,
    // gives its layout to the next one, in another font, without underline.
    const wxImage last = Drawn({0, 0}, [&](wxDC& dc) {
        cairo_t* cr = TextPainter::CairoOf(dc);
        for (size_t i = 0; i + 1 < TextPainter::kMaxLaidOut; ++i)
            painter.Draw(cr, regular, *wxBLACK, "row " + std::to_string(i), TextAlign::Left, 0, 100, 0,
                         wxRect(0, 0, 100, 20));
        dc.Clear();
        painter.Draw(cr, regular, *wxBLACK, "plain", TextAlign::Left, cell.x, cell.GetRight() + 1, cell.y, cell);
    });
    EXPECT_EQ(painter.LaidOutCount(), TextPainter::kMaxLaidOut);
    EXPECT_EQ(FirstDifference(drawnByDc(regular, "plain"), last), "");
}

TEST_F(TextPainterTest, LineHeightIsTheDeviceContextsCharacterHeight) {
    const wxFont regular = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxFont large = regular;
    large.SetPointSize(regular.GetPointSize() + 6);
    TextPainter painter;
    for (const wxFont& font : {regular, regular.Bold(), large, regular}) {
        (void)Drawn({0, 0}, [&](wxDC& dc) {
            dc.SetFont(font);
            EXPECT_EQ(painter.LineHeight(TextPainter::CairoOf(dc), font), dc.GetCharHeight());
        });
    }
}

TEST_F(TextPainterTest, FillCoversTheRectangleAsTheDeviceContextDoes) {
    const wxColour colour(0x33, 0x99, 0x66);
    const wxRect rect(5, 4, 50, 20);
    const wxImage expected = Drawn({-3, 0}, [&](wxDC& dc) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(colour));
        dc.DrawRectangle(rect);
    });
    const wxImage painted = Drawn({-3, 0}, [&](wxDC& dc) { TextPainter::Fill(TextPainter::CairoOf(dc), rect, colour); });
    EXPECT_EQ(FirstDifference(expected, painted), "");
    EXPECT_EQ(InkedPixels(painted), rect.width * rect.height);
}

TEST_F(TextPainterTest, NothingIsDrawnWithoutTextOrRoom) {
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    TextPainter painter;
    const wxImage painted = Drawn({0, 0}, [&](wxDC& dc) {
        cairo_t* cr = TextPainter::CairoOf(dc);
        painter.Draw(cr, font, *wxBLACK, "", TextAlign::Left, 0, 100, 0, wxRect(0, 0, 100, 20));
        painter.Draw(cr, font, *wxBLACK, "GET", TextAlign::Left, 0, 100, 0, wxRect(0, 0, 0, 20));
    });
    EXPECT_EQ(InkedPixels(painted), 0);
}

}  // namespace
}  // namespace corvane::gui
