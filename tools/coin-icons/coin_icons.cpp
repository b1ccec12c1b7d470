// Draws the coin badges the interface carries: one 64 × 64 PNG per base asset of the list, so a
// 32 px badge stays sharp on a 2× screen. Real logos cannot be shipped; instead every base gets a
// badge of its own: colours, a motif and its letters, all derived from the name, so the same list
// always gives the same files.
//
// usage: coin-icons --list bases.txt --out DIR
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every drawing coordinate is in these pixels, so the badge is designed for exactly a 64 × 64
// surface.
constexpr int k_size = 64;
constexpr double k_centre = k_size / 2.0;
// A radius of 31 around the centre 32 leaves a one-pixel transparent margin, so the antialiased
// edge of the disc is not cut off by the image border.
constexpr double k_radius = k_size / 2.0 - 1.0;
constexpr double k_pi = 3.14159265358979323846;
// Pango reads this as a list of families and uses the first one installed for each character.
constexpr const char* k_font_family = "Noto Sans CJK SC, DejaVu Sans, sans-serif";

uint64_t stable_hash(std::string_view text) {
    // FNV-1a, then a final mix so that neighbouring names spread over all bits.
    uint64_t h = 1469598103934665603ull;
    // Each byte is mixed in as unsigned, so the same name always gives the same hash on every
    // platform, whatever the signedness of char.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // The shift-multiply-shift tail makes names that differ in one letter differ in the high bits
    // too, which later steps read through shifts of 9 to 40.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

struct Rgb {
    double r, g, b;
};

// Converts a hue in degrees (any non-negative value, reduced with fmod) and saturation and
// lightness in 0..1 to RGB components in 0..1.
Rgb from_hsl(double hue, double saturation, double lightness) {
    const double c = (1 - std::fabs(2 * lightness - 1)) * saturation;
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    Rgb rgb{0, 0, 0};
    // The hue sector (0..5, each 60°) decides which channel gets the chroma c and which the
    // intermediate x; for example a hue of 90 gives h = 1.5 and takes the second branch.
    if (h < 1)
        rgb = {c, x, 0};
    else if (h < 2)
        rgb = {x, c, 0};
    else if (h < 3)
        rgb = {0, c, x};
    else if (h < 4)
        rgb = {0, x, c};
    else if (h < 5)
        rgb = {x, 0, c};
    else
        rgb = {c, 0, x};
    // Adding m lifts all three channels so that the mean of the largest and smallest equals the
    // requested lightness.
    const double m = lightness - c / 2;
    return {rgb.r + m, rgb.g + m, rgb.b + m};
}

// Splits a multiplied contract's base ("1000PEPE", "1000000MOG", "1MBABYDOGE") into its unit
// tag and the asset, which is what the letters show.
struct Name {
    std::string tag;
    std::string letters;
};

Name split_name(const std::string& base) {
    // The longer "1000000" is tried before "1000", so "1000000MOG" yields tag "1M" and letters
    // "MOG" rather than tag "1K" with "000MOG".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> units = {{
        {"1000000", "1M"},
        {"1000", "1K"},
        {"1M", "1M"},
    }};
    for (const auto& [prefix, tag] : units) {
        // The prefix must be followed by a letter and leave something behind, so "1000" alone or
        // "1INCH" keeps its full name with no tag.
        if (base.size() > prefix.size() && base.starts_with(prefix) && std::isalpha(base[prefix.size()]))
            return {std::string(tag), base.substr(prefix.size())};
    }
    return {"", base};
}

// For example "1INCH" has five characters and shows "1IN", while "PEPE" shows in full.
std::string badge_letters(const std::string& asset) {
    // Up to four characters read at a glance; longer names show their first three.
    return asset.size() <= 4 ? asset : asset.substr(0, 3);
}

void circle_path(cairo_t* cr, double radius) { cairo_arc(cr, k_centre, k_centre, radius, 0, 2 * k_pi); }

// The motif is drawn in faint white around the centre and turned by `turn` radians; any value from
// 7 up falls to the triangle.
void draw_motif(cairo_t* cr, int motif, double turn) {
    // The save and restore leave the translation, rotation, colour and line width undone for the
    // caller.
    cairo_save(cr);
    cairo_translate(cr, k_centre, k_centre);
    cairo_rotate(cr, turn);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_set_line_width(cr, 3);
    switch (motif) {
        case 0:  // a ring
            cairo_arc(cr, 0, 0, 22, 0, 2 * k_pi);
            cairo_stroke(cr);
            break;
        case 1:  // stripes
            for (int i = -3; i <= 3; ++i) {
                cairo_rectangle(cr, i * 12 - 3, -40, 6, 80);
            }
            cairo_fill(cr);
            break;
        case 2:  // a hexagon
            for (int i = 0; i < 6; ++i) {
                const double a = i * k_pi / 3;
                if (i == 0)
                    cairo_move_to(cr, 24 * std::cos(a), 24 * std::sin(a));
                else
                    cairo_line_to(cr, 24 * std::cos(a), 24 * std::sin(a));
            }
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
        case 3:  // a lit quarter
            cairo_move_to(cr, 0, 0);
            cairo_arc(cr, 0, 0, 40, 0, k_pi / 2);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case 4:  // an orbit of dots
            for (int i = 0; i < 8; ++i) {
                const double a = i * k_pi / 4;
                cairo_arc(cr, 24 * std::cos(a), 24 * std::sin(a), 2.6, 0, 2 * k_pi);
                cairo_fill(cr);
            }
            break;
        case 5:  // a diamond
            cairo_move_to(cr, 0, -25);
            cairo_line_to(cr, 25, 0);
            cairo_line_to(cr, 0, 25);
            cairo_line_to(cr, -25, 0);
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
        case 6:  // a wave across the lower half
            cairo_move_to(cr, -40, 8);
            cairo_curve_to(cr, -20, -4, -4, 20, 12, 6);
            cairo_curve_to(cr, 24, -4, 34, 8, 40, 4);
            cairo_line_to(cr, 40, 40);
            cairo_line_to(cr, -40, 40);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        default:  // a triangle
            for (int i = 0; i < 3; ++i) {
                const double a = -k_pi / 2 + i * 2 * k_pi / 3;
                if (i == 0)
                    cairo_move_to(cr, 26 * std::cos(a), 26 * std::sin(a));
                else
                    cairo_line_to(cr, 26 * std::cos(a), 26 * std::sin(a));
            }
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
    }
    cairo_restore(cr);
}

// Lays out text in bold at the largest size up to `size` px that fits `max_width`.
PangoLayout* fitted_layout(cairo_t* cr, const std::string& text, double size, double max_width) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoFontDescription* font = pango_font_description_from_string(k_font_family);
    pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    // Shrinks in half-pixel steps from `size` until the ink fits `max_width`; at 8 px it stops
    // even if the text is still too wide.
    for (;; size -= 0.5) {
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        if (ink.width <= max_width || size <= 8) break;
    }
    pango_font_description_free(font);
    // The caller owns the returned layout and must release it with g_object_unref.
    return layout;
}

// Draws the layout with its ink box centred on (x, y).
void draw_centred(cairo_t* cr, PangoLayout* layout, double x, double y) {
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    // Ink extents are relative to the layout origin, so ink.x and ink.y are subtracted to put the
    // visible glyphs, not the logical box, on (x, y).
    cairo_move_to(cr, x - ink.x - ink.width / 2.0, y - ink.y - ink.height / 2.0);
    pango_cairo_show_layout(cr, layout);
}

void draw_badge(cairo_t* cr, const std::string& base) {
    // Every visual choice comes from the one hash, read at different bit offsets: hue 0–359, a
    // second hue 20–69° further on, saturation 0.50–0.74, lightness 0.40–0.51, eight motifs and
    // twelve turns of 30°.
    const uint64_t h = stable_hash(base);
    const double hue = static_cast<double>(h % 360);
    const double hue2 = hue + 20 + static_cast<double>((h >> 9) % 50);
    const double saturation = 0.50 + static_cast<double>((h >> 16) % 25) / 100.0;
    const double lightness = 0.40 + static_cast<double>((h >> 24) % 12) / 100.0;
    const int motif = static_cast<int>((h >> 32) % 8);
    const double turn = static_cast<double>((h >> 40) % 12) * k_pi / 6;

    // The surface is reused for every base, so it is cleared to full transparency before each
    // badge is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    // Body: a top-to-bottom gradient between two neighbouring hues (rows of one colour also keep
    // the PNG small).
    const Rgb light = from_hsl(hue, saturation, lightness + 0.10);
    // With lightness between 0.40 and 0.51 the gradient runs from 0.50–0.61 at the top to
    // 0.32–0.43 at the bottom.
    const Rgb dark = from_hsl(hue2, saturation, lightness - 0.08);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 2, 0, k_size - 2);
    cairo_pattern_add_color_stop_rgb(body, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(body, 1, dark.r, dark.g, dark.b);
    circle_path(cr, k_radius);
    cairo_set_source(cr, body);
    // The disc path is kept so that the clip below confines the motif and the gloss to the disc.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);

    cairo_save(cr);
    cairo_clip(cr);
    draw_motif(cr, motif, turn);
    // A soft gloss on the upper half.
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0, 0, 0, k_centre);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0);
    cairo_set_source(cr, gloss);
    cairo_paint(cr);
    cairo_pattern_destroy(gloss);
    // Restoring lifts the clip, so the rim strokes are not clipped to the disc.
    cairo_restore(cr);

    // Rim: a light inner line and a dark outer edge keep the badge readable on any background.
    circle_path(cr, k_radius - 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.28);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    circle_path(cr, k_radius - 0.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const Name name = split_name(base);
    const std::string letters = badge_letters(name.letters);
    // Fewer letters get a larger starting size (26, 21 or 17 px), and the fitting then shrinks
    // them further if they exceed 46 px of width.
    const double letter_size = letters.size() <= 2 ? 26 : letters.size() == 3 ? 21 : 17;
    // With a tag, the letters move 4 px up to make room for the tag below at y = 45.
    const double letters_y = name.tag.empty() ? k_centre : k_centre - 4;
    PangoLayout* layout = fitted_layout(cr, letters, letter_size, 46);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
    // A dark copy drawn 1.2 px lower, before the white letters, acts as a drop shadow.
    draw_centred(cr, layout, k_centre, letters_y + 1.2);
    cairo_set_source_rgb(cr, 1, 1, 1);
    draw_centred(cr, layout, k_centre, letters_y);
    g_object_unref(layout);

    if (!name.tag.empty()) {
        PangoLayout* tag = fitted_layout(cr, name.tag, 11, 24);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(tag, &ink, nullptr);
        // The tag sits in a pill 14 px high and 10 px wider than its ink; for example, a tag with
        // 12 px of ink gives a pill 22 px wide.
        const double width = ink.width + 10, height = 14, y = 45;
        cairo_new_sub_path(cr);
        // Two half circles of radius 7 make the rounded ends; close_path joins them with straight
        // top and bottom edges.
        cairo_arc(cr, k_centre - width / 2 + height / 2, y, height / 2, k_pi / 2, 3 * k_pi / 2);
        cairo_arc(cr, k_centre + width / 2 - height / 2, y, height / 2, -k_pi / 2, k_pi / 2);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.38);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        draw_centred(cr, tag, k_centre, y);
        g_object_unref(tag);
    }
}

// Only 1 to 28 uppercase letters and digits pass, so a base can be used directly as a file name.
bool valid_base(const std::string& base) {
    return !base.empty() && base.size() <= 28 && std::all_of(base.begin(), base.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::string list_path, out_dir;
    // Arguments are read in flag-value pairs; unknown flags are skipped together with their value,
    // a repeated flag keeps its last value, and a trailing flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--list")
            list_path = argv[i + 1];
        else if (flag == "--out")
            out_dir = argv[i + 1];
    }
    // Exits with 2 for a usage error and with 1 for any error in the list or in writing a file.
    if (list_path.empty() || out_dir.empty()) {
        std::fprintf(stderr, "usage: coin-icons --list bases.txt --out DIR\n");
        return 2;
    }
    std::ifstream list(list_path);
    if (!list) {
        std::fprintf(stderr, "coin-icons: cannot read %s\n", list_path.c_str());
        return 1;
    }
    std::vector<std::string> bases;
    std::set<std::string> seen;
    for (std::string line; std::getline(list, line);) {
        // Whitespace is removed from anywhere in the line, not just the ends, so "PE PE" is read
        // as "PEPE".
        line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); }),
                   line.end());
        if (line.empty() || line.starts_with("#")) continue;
        // One bad or repeated entry stops the run before the output directory is touched.
        if (!valid_base(line) || !seen.insert(line).second) {
            std::fprintf(stderr, "coin-icons: invalid or repeated base \"%s\" in %s\n", line.c_str(),
                         list_path.c_str());
            return 1;
        }
        bases.push_back(line);
    }

    std::error_code error;
    // Errors here are kept in `error` rather than thrown; if the directory cannot be opened, the
    // loop below finds no entries.
    std::filesystem::create_directories(out_dir, error);
    // Icons of bases that left the list must not stay embedded.
    for (const auto& entry : std::filesystem::directory_iterator(out_dir, error)) {
        const auto path = entry.path();
        // Any PNG whose stem is not in the current list is deleted; other files are left in place.
        if (path.extension() == ".png" && !seen.contains(path.stem().string())) std::filesystem::remove(path, error);
    }

    // One ARGB32 surface and one context serve every badge; the font options set below therefore
    // apply to every badge.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, k_size, k_size);
    cairo_t* cr = cairo_create(surface);
    // Grey-scale antialiasing: sub-pixel colour fringes would show when the badge is scaled.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Without hinting, glyph outlines and advances are not snapped to the pixel grid, so the
    // letters keep the proportions that the fitting measured.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    int failures = 0;
    for (const auto& base : bases) {
        draw_badge(cr, base);
        // Flushing finishes any pending drawing on the surface before its pixels are written to
        // the PNG.
        cairo_surface_flush(surface);
        const std::string path = out_dir + "/" + base + ".png";
        // A failed write is counted and the loop goes on with the remaining bases; the run then
        // ends with 1 instead of the summary.
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "coin-icons: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (failures > 0) return 1;
    std::printf("coin-icons: %zu icons in %s\n", bases.size(), out_dir.c_str());
    return 0;
}
