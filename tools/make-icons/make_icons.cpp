// Draws Kelvra's four OSD icons as PNG files with an alpha channel, light shapes made to be read
// on the OSD's black cells:
//   Up.PNG          a triangle pointing up (brightness up)
//   Down.PNG        a triangle pointing down (brightness down)
//   screen_off.PNG  a power symbol (screen off)
//   Brightness.PNG  a sun (the brightness level)
// Each icon has the shape of the rectangle it is drawn into with the default profile, four times
// as large so that it is only ever scaled down: 20 x 27 in the selection cells, 31 x 31 for the
// level window's icon. A picture of another shape is fitted into its rectangle with bands of the
// fill colour beside it.
// The icons in resources/ were made with it: kelvra-make-icons resources
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// The shapes are drawn on a square of 40 units.
constexpr double kDesignSize = 40.0;
constexpr double kPi = 3.14159265358979323846;

struct IconSize {
    int width;
    int height;
};
constexpr IconSize kCellIcon{80, 108};
constexpr IconSize kLevelIcon{124, 124};

void White(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
}

void Triangle(cairo_t* cr, bool up) {
    const double tip = up ? 8.0 : 32.0;
    const double base = up ? 30.0 : 10.0;
    cairo_move_to(cr, 20, tip);
    cairo_line_to(cr, 34, base);
    cairo_line_to(cr, 6, base);
    cairo_close_path(cr);
    White(cr);
    // A round stroke of the same colour softens the corners.
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void PowerSymbol(cairo_t* cr) {
    White(cr);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The ring, open at the top where the bar stands.
    cairo_arc(cr, 20, 22, 12, -kPi / 2 + 0.75, 3 * kPi / 2 - 0.75);
    cairo_stroke(cr);
    cairo_move_to(cr, 20, 6);
    cairo_line_to(cr, 20, 20);
    cairo_stroke(cr);
}

void Sun(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1.0, 0.84, 0.29);
    cairo_arc(cr, 20, 20, 7.5, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * kPi / 4;
        cairo_move_to(cr, 20 + 12 * std::cos(angle), 20 + 12 * std::sin(angle));
        cairo_line_to(cr, 20 + 17 * std::cos(angle), 20 + 17 * std::sin(angle));
    }
    cairo_stroke(cr);
}

// The design square fills the icon's width and stands in the middle of its height; the rest is
// transparent, so the cell's own colour shows around the shape.
bool WriteIcon(const std::string& path, IconSize size, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0, (size.height - size.width) / 2.0);
    cairo_scale(cr, size.width / kDesignSize, size.width / kDesignSize);
    draw(cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written)
        std::fprintf(stderr, "kelvra-make-icons: cannot write %s\n", path.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvra-make-icons DIRECTORY\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = WriteIcon(dir + "Up.PNG", kCellIcon, [](cairo_t* cr) { Triangle(cr, true); });
    ok = WriteIcon(dir + "Down.PNG", kCellIcon, [](cairo_t* cr) { Triangle(cr, false); }) && ok;
    ok = WriteIcon(dir + "screen_off.PNG", kCellIcon, PowerSymbol) && ok;
    ok = WriteIcon(dir + "Brightness.PNG", kLevelIcon, Sun) && ok;
    return ok ? 0 : 1;
}
