#include "platform/gui/ThemeHooks.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include <cstdio>

namespace corvane::gui {
namespace {

// The one style sheet the program installs; replaced on every theme switch.
GtkCssProvider* g_provider = nullptr;
// Its text: the same sheet again is not installed again, since every install
// restyles every widget of the program.
std::string g_providerCss;

std::string Hex(const wxColour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.Red(), c.Green(), c.Blue());
    return text;
}

// Where a widget keeps the style sheet SetNativeWidgetColours gave it, so the
// next call can take it back off every part before adding its own.
constexpr char kWidgetCssKey[] = "corvane-widget-colours";

using PartVisitor = void (*)(GtkWidget*, gpointer);
struct PartWalk {
    PartVisitor visit;
    gpointer data;
};

void ForEachPart(GtkWidget* widget, PartVisitor visit, gpointer data) {
    visit(widget, data);
    if (!GTK_IS_CONTAINER(widget)) return;
    // Internal children too: a combo's button and entry are not public ones.
    PartWalk walk{visit, data};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer w) {
            const auto* outer = static_cast<const PartWalk*>(w);
            ForEachPart(child, outer->visit, outer->data);
        },
        &walk);
}

}  // namespace

bool SetNativeWidgetColours(wxWindow* window, const wxColour& text, const wxColour& back) {
    if (!window) return false;
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (!widget) return false;
    const std::string css = "entry, button, combobox, box, cellview { color: " + Hex(text) +
                            "; background-color: " + Hex(back) + "; background-image: none; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    if (!gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), nullptr)) {
        g_object_unref(provider);
        return false;
    }
    if (auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(widget), kWidgetCssKey)))
        ForEachPart(
            widget,
            [](GtkWidget* part, gpointer p) {
                gtk_style_context_remove_provider(gtk_widget_get_style_context(part), static_cast<GtkStyleProvider*>(p));
            },
            old);
    // Above the program's own sheet and wx's, so these colours win on this widget.
    ForEachPart(
        widget,
        [](GtkWidget* part, gpointer p) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(part), static_cast<GtkStyleProvider*>(p),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        },
        provider);
    // The widget holds the one reference left and drops it when it goes.
    g_object_set_data_full(G_OBJECT(widget), kWidgetCssKey, provider, g_object_unref);
    return true;
}

bool SetDarkPreference(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    // Setting it, even to the value it has, makes GTK load its theme again.
    if (DarkPreference() == dark) return true;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return true;
}

bool DarkPreference() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
}

void SetNativeStyleName(wxWindow* window, const char* name) {
    if (!window || !name) return;
    if (GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle())) gtk_widget_set_name(widget, name);
}

std::string NativeThemeCss(const NativeThemeColours& c) {
    const std::string text = Hex(c.text), back = Hex(c.back), border = Hex(c.border);
    const std::string thumb = Hex(c.thumb), hot = Hex(c.thumbHot);
    return "scrollbar, scrollbar trough { background-color: " + back + "; border-color: " + back + "; }\n"
           "scrollbar slider { background-color: " + thumb + "; border-color: " + thumb + "; min-width: 6px; min-height: 6px; }\n"
           "scrollbar slider:hover, scrollbar slider:active { background-color: " + hot + "; }\n"
           "combobox window, combobox menu, combobox menuitem, combobox button, combobox entry { color: " + text +
           "; background-color: " + back + "; background-image: none; border-color: " + border + "; }\n"
           "entry { color: " + text + "; background-color: " + back + "; background-image: none; border-color: " +
           border + "; }\n"
           "notebook header, notebook tab { color: " + text + "; background-color: " + back +
           "; background-image: none; border-color: " + border + "; }\n"
           "#" + std::string(kFramelessTextStyleName) + ", #" + std::string(kFramelessTextStyleName) +
           ":focus { border: none; box-shadow: none; outline: none; background-image: none; }\n";
}

bool InstallNativeThemeCss(const std::string& css) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return false;
    if (g_provider && css == g_providerCss) return true;
    GtkCssProvider* provider = gtk_css_provider_new();
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), &error)) {
        if (error) g_error_free(error);
        g_object_unref(provider);
        return false;
    }
    if (g_provider) {
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(g_provider));
        g_object_unref(g_provider);
    }
    g_provider = provider;
    g_providerCss = css;
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
}

}  // namespace corvane::gui
