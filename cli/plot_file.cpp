#include "plot_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/library_on_demand.hpp"
#include "outputs.hpp"
#include "output/atomic_file.hpp"

#ifdef VARNOLITH_HAVE_RSVG
#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

namespace varnolith::cli {

namespace {

enum class PlotFormat { Svg, Png, Pdf, Unknown };

PlotFormat format_of(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".svg") return PlotFormat::Svg;
    if (ext == ".png") return PlotFormat::Png;
    if (ext == ".pdf") return PlotFormat::Pdf;
    return PlotFormat::Unknown;
}

#ifdef VARNOLITH_HAVE_RSVG
constexpr double kPngScale = 2.0;  // pixels per SVG unit: sharp on today's screens

// librsvg and cairo are loaded when a PNG or PDF plot is first asked for.
// Linked into the program, their forty-odd libraries were loaded and
// relocated at every start, which took half of it (11 of 21 ms on the
// machine we measure on) in runs that mostly render nothing. The calls are
// typed by the headers the program is built with; the library is the one
// found then, by its versioned name (VARNOLITH_RSVG_LIBRARY).
struct Rendering {
#define VARNOLITH_RENDERING_CALLS(X)                                                                      \
    X(rsvg_handle_new_from_data) X(rsvg_handle_get_intrinsic_size_in_pixels) X(rsvg_handle_render_document) \
    X(g_object_unref) X(g_error_free) X(cairo_image_surface_create) X(cairo_pdf_surface_create_for_stream)   \
    X(cairo_surface_destroy) X(cairo_surface_status) X(cairo_status_to_string) X(cairo_create)              \
    X(cairo_scale) X(cairo_destroy) X(cairo_surface_write_to_png_stream) X(cairo_surface_finish)
#define VARNOLITH_RENDERING_MEMBER(name) decltype(&::name) name = nullptr;
    VARNOLITH_RENDERING_CALLS(VARNOLITH_RENDERING_MEMBER)
#undef VARNOLITH_RENDERING_MEMBER
    std::string problem;  // why it could not be loaded; empty when it was
};

Rendering load_rendering() {
    Rendering r;
    LibraryOnDemand library(VARNOLITH_RSVG_LIBRARY);
#define VARNOLITH_RENDERING_LOOKUP(name) library.find(r.name, #name);
    VARNOLITH_RENDERING_CALLS(VARNOLITH_RENDERING_LOOKUP)
#undef VARNOLITH_RENDERING_LOOKUP
    if (!library.problem().empty())
        r.problem = "PNG and PDF plots need librsvg (Debian package librsvg2-2), which cannot be loaded: " +
                    library.problem() + "; write the plot as SVG instead";
    return r;
}
#undef VARNOLITH_RENDERING_CALLS

const Rendering &rendering() {
    static const Rendering loaded = load_rendering();
    return loaded;
}

// cairo writes to the open temporary file rather than to a file it opens by
// name, so that the plot, too, replaces its target only when it is whole.
// The first failed write's reason is kept: cairo only says that one failed.
struct Sink {
    std::FILE *file;
    int error = 0;
};

cairo_status_t append(void *closure, const unsigned char *data, unsigned int length) {
    Sink &sink = *static_cast<Sink *>(closure);
    errno = 0;
    if (std::fwrite(data, 1, length, sink.file) == length) return CAIRO_STATUS_SUCCESS;
    if (sink.error == 0) sink.error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}

std::string render(Sink &file, const std::string &svg, PlotFormat format) {
    const Rendering &x = rendering();
    if (!x.problem.empty()) return x.problem;
    GError *error = nullptr;
    std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> handle(
        x.rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &error), x.g_object_unref);
    if (!handle) {
        std::string why = error ? error->message : "librsvg cannot read the plot";
        if (error) x.g_error_free(error);
        return why;
    }
    double width = 0, height = 0;
    if (!x.rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) return "the plot has no size";
    const double scale = format == PlotFormat::Png ? kPngScale : 1.0;
    cairo_surface_t *surface =
        format == PlotFormat::Png
            ? x.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale), static_cast<int>(height * scale))
            : x.cairo_pdf_surface_create_for_stream(append, &file, width, height);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(surface, x.cairo_surface_destroy);
    if (x.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return x.cairo_status_to_string(x.cairo_surface_status(surface));
    cairo_t *cr = x.cairo_create(surface);
    x.cairo_scale(cr, scale, scale);
    const RsvgRectangle viewport{0, 0, width, height};
    const bool drawn = x.rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
    x.cairo_destroy(cr);
    if (!drawn) {
        std::string why = error ? error->message : "librsvg cannot draw the plot";
        if (error) x.g_error_free(error);
        return why;
    }
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format == PlotFormat::Png) {
        status = x.cairo_surface_write_to_png_stream(surface, append, &file);
    } else {
        x.cairo_surface_finish(surface);
        status = x.cairo_surface_status(surface);
    }
    return status == CAIRO_STATUS_SUCCESS ? std::string() : x.cairo_status_to_string(status);
}
#endif

}  // namespace

std::string plot_format_problem(const std::string &path) {
    switch (format_of(path)) {
    case PlotFormat::Svg: return {};
    case PlotFormat::Png:
    case PlotFormat::Pdf:
#ifdef VARNOLITH_HAVE_RSVG
        return rendering().problem;
#else
        return "this build of varnolith writes SVG only; PNG and PDF need librsvg when it is built "
               "(Debian package librsvg2-dev), or convert the SVG with rsvg-convert (librsvg2-bin)";
#endif
    case PlotFormat::Unknown: break;
    }
    return "the file name must end in .svg, .png or .pdf";
}

std::string write_plot(const std::string &path, const std::string &svg) {
    const PlotFormat format = format_of(path);
    if (format == PlotFormat::Svg || format == PlotFormat::Unknown) return write_file(path, svg);
#ifdef VARNOLITH_HAVE_RSVG
    AtomicFile out;
    if (std::string why = out.open(path); !why.empty()) return why;
    Sink sink{out.stream()};
    const std::string why = render(sink, svg, format);
    // A failed write is told by the system's reason; `out` then removes the file.
    if (sink.error != 0) return std::strerror(sink.error);
    if (!why.empty()) return why;
    return out.commit();
#else
    return plot_format_problem(path);
#endif
}

}  // namespace varnolith::cli
