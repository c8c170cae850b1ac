// Build-time tool: renders one of the stroke-only pictures to a PNG of the
// given size and colour, so the program carries its bitmaps ready to draw.
// The size is one number for a square, or WIDTHxHEIGHT for a strip.
//   corvane_render_picture <in.svg> <out.png> <size> <#rrggbb>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s in.svg out.png size #rrggbb\n", argv[0]);
        return 2;
    }
    int width = 0;
    int height = 0;
    char extra = 0;
    const int fields = std::sscanf(argv[3], "%dx%d%c", &width, &height, &extra);
    if (fields == 1) height = width;
    if ((fields != 1 && fields != 2) || width <= 0 || width > 1024 || height <= 0 || height > 256) {
        std::fprintf(stderr, "size out of range: %s\n", argv[3]);
        return 2;
    }
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
    if (!handle) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : "unreadable");
        if (error) g_error_free(error);
        return 1;
    }
    const std::string css = std::string("svg { color: ") + argv[4] + "; }";
    int status = 1;
    if (rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(css.data()), css.size(), &error)) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
        if (rsvg_handle_render_document(handle, cr, &viewport, &error) &&
            cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS)
            status = 0;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
        g_error_free(error);
    }
    g_object_unref(handle);
    return status;
}
