// Draws the editor's seven images with cairo and writes them as PNG files into one folder:
//   bmp00128.png  main page background, 418 x 336
//   bmp00129.png  large knob strip, 95 frames of 180 x 147
//   bmp00130.png  small knob strip, 95 frames of 91 x 85
//   bmp00131.png  toggle switch strip, 2 frames of 44 x 60 (frame 0 lever down, frame 1 lever up)
//   bmp00132.png  output clip light, 2 frames of 31 x 39 (dark, lit)
//   bmp00133.png  input clip light, as the output light
//   bmp00141.png  about panel, 344 x 156
// Strip frames lie one under the other. Strips are transparent outside their artwork, so one strip
// serves every place on the page it is drawn at. The program uses no clock, no environment and
// no unseeded random numbers: the same cairo and fonts give the same bytes on every run.
//
// Usage: qfb-image-generator <output folder>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Page geometry in pixels (left, top, right, bottom), origin at the page's top-left corner. These
// are the rectangles the editor places its controls in; the captions are placed beside them.
struct Box
{
    double left, top, right, bottom;
    double centreX() const { return 0.5 * (left + right); }
};

constexpr int kPageWidth = 418;
constexpr int kPageHeight = 336;
constexpr Box kGainBox{0, 168, 180, 315};
constexpr Box kLevelBox{243, 168, 423, 315};
constexpr Box kBassBox{41, 37, 132, 122};
constexpr Box kTrebleBox{288, 37, 379, 122};
constexpr Box kBoostBox{285, 136, 329, 196};
constexpr Box kInvertBox{39, 136, 83, 196};
constexpr Box kQualityBox{343, 136, 387, 196};
constexpr Box kInputLightBox{82, 143, 113, 182};
constexpr Box kOutputLightBox{113, 143, 144, 182};
constexpr Box kAboutHotspotBox{172, 0, 246, 22};

// Strip geometry: frame count, frame width and height in pixels.
constexpr int kKnobFrames = 95;
constexpr int kBigKnobWidth = 180;
constexpr int kBigKnobHeight = 147;
constexpr int kSmallKnobWidth = 91;
constexpr int kSmallKnobHeight = 85;
constexpr int kSwitchWidth = 44;
constexpr int kSwitchHeight = 60;
constexpr int kLightWidth = 31;
constexpr int kLightHeight = 39;

// About panel: 344 x 156, centred on the page by the editor. Its close hotspot and version label
// lie at these panel coordinates.
constexpr int kAboutWidth = 344;
constexpr int kAboutHeight = 156;
constexpr Box kCloseHotspotBox{250, 111, 324, 139};
constexpr Box kVersionLabelBox{292, 20, 318, 39};

// Knob sweep: value 0.0 points 135 degrees left of straight up, value 1.0 135 degrees right of it.
constexpr double kSweepDegrees = 270.0;

struct Rgb
{
    double r, g, b;
};

constexpr Rgb kCream{0.93, 0.88, 0.76};    // printed captions
constexpr Rgb kCreamDim{0.70, 0.66, 0.57}; // switch position words
constexpr Rgb kEnamelTop{0.170, 0.160, 0.155};
constexpr Rgb kEnamelBottom{0.095, 0.090, 0.088};
constexpr Rgb kAmber{1.00, 0.60, 0.18};

/** Small deterministic generator (xorshift32) for textures; fixed seeds only. */
class Noise
{
public:
    explicit Noise(std::uint32_t seed) : state(seed) {}
    /** Uniform in [0, 1). */
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967296.0;
    }

private:
    std::uint32_t state;
};

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

/** One colour stop of a gradient: offset along it (0..1), colour (0..1 each) and opacity (0..1). */
struct Stop
{
    double offset, r, g, b;
    double alpha = 1.0;
};

/** Makes `pattern`, a gradient through `stops`, the source of the fills and strokes that follow. */
void useGradient(cairo_t* cr, cairo_pattern_t* pattern, std::initializer_list<Stop> stops)
{
    for (const Stop& stop : stops)
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.r, stop.g, stop.b, stop.alpha);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern); // the context holds its own reference
}

/** A linear gradient from (x0, y0) to (x1, y1), in pixels, as the source. */
void linearSource(cairo_t* cr, double x0, double y0, double x1, double y1,
                  std::initializer_list<Stop> stops)
{
    useGradient(cr, cairo_pattern_create_linear(x0, y0, x1, y1), stops);
}

/** A radial gradient from the circle (cx0, cy0, r0) to (cx1, cy1, r1), in pixels, as the source. */
void radialSource(cairo_t* cr, double cx0, double cy0, double r0, double cx1, double cy1, double r1,
                  std::initializer_list<Stop> stops)
{
    useGradient(cr, cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1), stops);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -0.5 * kPi, 0.0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0.0, 0.5 * kPi);
    cairo_arc(cr, x + r, y + h - r, r, 0.5 * kPi, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

/** Fixed font rendering, so that output does not depend on a desktop's font settings. */
void setFont(cairo_t* cr, const char* family, bool bold, double size, bool italic = false)
{
    cairo_select_font_face(cr, family, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

/** Width in pixels of a text drawn with extra spacing (pixels) after every letter but the last. */
double spacedWidth(cairo_t* cr, const std::string& text, double spacing)
{
    double width = 0.0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char letter[2] = {text[i], '\0'};
        cairo_text_extents_t extents;
        cairo_text_extents(cr, letter, &extents);
        width += extents.x_advance + (i + 1 < text.size() ? spacing : 0.0);
    }
    return width;
}

enum class Align
{
    left,
    centre,
    right
};

/** Draws a letter-spaced text at a baseline; x is its left edge, centre or right edge. */
void spacedText(cairo_t* cr, const std::string& text, double x, double baseline, double spacing,
                Align align)
{
    const double width = spacedWidth(cr, text, spacing);
    double pen = align == Align::left ? x : align == Align::centre ? x - 0.5 * width : x - width;
    for (char c : text)
    {
        const char letter[2] = {c, '\0'};
        cairo_text_extents_t extents;
        cairo_text_extents(cr, letter, &extents);
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, letter);
        pen += extents.x_advance + spacing;
    }
}

/** A caption printed on the enamel: a soft dark shadow under a cream text. */
void printedText(cairo_t* cr, const std::string& text, double x, double baseline, double spacing,
                 Align align, Rgb colour)
{
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.65);
    spacedText(cr, text, x, baseline + 1.0, spacing, align);
    setColour(cr, colour);
    spacedText(cr, text, x, baseline, spacing, align);
}

/**
 * Fills a disc with a colour that depends only on the angle around its centre (a conic gradient),
 * built from thin mesh patches. Angles in radians, clockwise from the positive x axis.
 */
template <typename ColourOfAngle>
void conicDisc(cairo_t* cr, double cx, double cy, double radius, ColourOfAngle colourOf)
{
    constexpr int kSectors = 180;
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (int i = 0; i < kSectors; ++i)
    {
        const double a0 = 2.0 * kPi * i / kSectors;
        const double a1 = 2.0 * kPi * (i + 1) / kSectors;
        // The outer edge lies a little beyond the radius so neighbouring patches overlap the clip.
        const double r = radius * 1.05;
        const Rgb c0 = colourOf(a0);
        const Rgb c1 = colourOf(a1);
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, cx, cy);
        cairo_mesh_pattern_line_to(mesh, cx + r * std::cos(a0), cy + r * std::sin(a0));
        cairo_mesh_pattern_line_to(mesh, cx + r * std::cos(a1), cy + r * std::sin(a1));
        cairo_mesh_pattern_line_to(mesh, cx, cy);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, c0.r, c0.g, c0.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, c0.r, c0.g, c0.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, c1.r, c1.g, c1.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 3, c1.r, c1.g, c1.b);
        cairo_mesh_pattern_end_patch(mesh);
    }
    cairo_save(cr);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * kPi);
    cairo_clip(cr);
    cairo_set_source(cr, mesh);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(mesh);
}

/** Soft round shadow: a radial fade from `alpha` at `inner` to nothing at `outer`. */
void softShadow(cairo_t* cr, double cx, double cy, double inner, double outer, double alpha)
{
    cairo_arc(cr, cx, cy, outer, 0.0, 2.0 * kPi);
    radialSource(cr, cx, cy, inner, cx, cy, outer,
                 {{0.0, 0.0, 0.0, 0.0, alpha}, {1.0, 0.0, 0.0, 0.0, 0.0}});
    cairo_fill(cr);
}

/** A slotted screw head with a chrome rim, the slot turned by `angle` radians. */
void screw(cairo_t* cr, double cx, double cy, double radius, double angle)
{
    softShadow(cr, cx + 0.8, cy + 1.2, radius * 0.7, radius * 1.45, 0.6);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * kPi);
    linearSource(cr, cx - radius, cy - radius, cx + radius, cy + radius,
                 {{0.0, 0.86, 0.86, 0.84}, {0.5, 0.55, 0.55, 0.54}, {1.0, 0.28, 0.28, 0.28}});
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, radius - 0.5, 0.0, 2.0 * kPi);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.5);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    const double dx = std::cos(angle) * (radius - 1.2);
    const double dy = std::sin(angle) * (radius - 1.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, cx - dx, cy - dy);
    cairo_line_to(cr, cx + dx, cy + dy);
    cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 0.95);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, cx - dx + 0.7, cy - dy + 0.9);
    cairo_line_to(cr, cx + dx + 0.7, cy + dy + 0.9);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.35);
    cairo_stroke(cr);
}

/** Writes an image surface as PNG; false on failure. */
bool writePng(cairo_surface_t* surface, const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + name;
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
    {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

/** Adds a fine even grain of +-amplitude (0..255 levels) to every opaque pixel of a surface. */
void addGrain(cairo_surface_t* surface, std::uint32_t seed, double amplitude)
{
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    Noise noise(seed);
    for (int y = 0; y < height; ++y)
    {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t pixel = row[x];
            const int offset =
                static_cast<int>(std::lround((noise.next() - 0.5) * 2.0 * amplitude));
            if ((pixel >> 24) != 0xFFu)
            {
                continue;
            }
            std::uint32_t out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8)
            {
                int channel = static_cast<int>((pixel >> shift) & 0xFFu) + offset;
                channel = channel < 0 ? 0 : channel > 255 ? 255 : channel;
                out |= static_cast<std::uint32_t>(channel) << shift;
            }
            row[x] = out;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// ---------------------------------------------------------------------------------------------
// Knobs

struct KnobStyle
{
    double cx, cy;       // centre in the frame, pixels
    double scaleInner;   // inner end of the scale ticks, pixels from the centre
    double scaleMajor;   // outer end of a major tick
    double scaleMinor;   // outer end of a minor tick
    double skirtRadius;  // black skirt
    double capRadius;    // spun-metal cap
    double shadowOffset; // drop shadow offset down and right
    double pointerWidth; // pointer line on the skirt
};

/** Angle of a knob value in radians, clockwise from the positive x axis (0.0 -> lower left). */
double knobAngle(double value)
{
    const double degreesFromUp = -0.5 * kSweepDegrees + kSweepDegrees * value;
    return (degreesFromUp - 90.0) * kPi / 180.0;
}

/** Fixed scale printed around the knob: 11 major and 40 minor ticks over the sweep. */
void knobScale(cairo_t* cr, const KnobStyle& k)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    constexpr int kSteps = 50;
    for (int i = 0; i <= kSteps; ++i)
    {
        const bool major = i % 5 == 0;
        const double a = knobAngle(static_cast<double>(i) / kSteps);
        const double outer = major ? k.scaleMajor : k.scaleMinor;
        cairo_move_to(cr, k.cx + k.scaleInner * std::cos(a), k.cy + k.scaleInner * std::sin(a));
        cairo_line_to(cr, k.cx + outer * std::cos(a), k.cy + outer * std::sin(a));
        cairo_set_line_width(cr, major ? 1.6 : 0.9);
        setColour(cr, major ? kCream : kCreamDim, major ? 0.95 : 0.7);
        cairo_stroke(cr);
    }
}

/** One knob frame showing `value` (0..1). */
void drawKnob(cairo_t* cr, const KnobStyle& k, double value)
{
    knobScale(cr, k);

    // Drop shadow under the skirt, light from the upper left.
    softShadow(cr, k.cx + k.shadowOffset * 0.6, k.cy + k.shadowOffset, k.skirtRadius * 0.8,
               k.skirtRadius + 2.2 * k.shadowOffset, 0.75);

    // Skirt: black anodised body, lighter towards the top left.
    cairo_arc(cr, k.cx, k.cy, k.skirtRadius, 0.0, 2.0 * kPi);
    linearSource(cr, k.cx - k.skirtRadius, k.cy - k.skirtRadius, k.cx + k.skirtRadius,
                 k.cy + k.skirtRadius,
                 {{0.0, 0.27, 0.26, 0.26}, {0.55, 0.10, 0.10, 0.10}, {1.0, 0.04, 0.04, 0.04}});
    cairo_fill(cr);

    // Grip flutes around the skirt's edge; they turn with the knob.
    const double angle = knobAngle(value);
    constexpr int kFlutes = 36;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < kFlutes; ++i)
    {
        const double a = angle + 2.0 * kPi * i / kFlutes;
        const double inner = k.skirtRadius * 0.86;
        const double outer = k.skirtRadius - 0.6;
        // Flutes facing the light catch a highlight; those facing away are shaded.
        const double facing = std::cos(a - (-0.75 * kPi));
        cairo_move_to(cr, k.cx + inner * std::cos(a), k.cy + inner * std::sin(a));
        cairo_line_to(cr, k.cx + outer * std::cos(a), k.cy + outer * std::sin(a));
        cairo_set_line_width(cr, k.skirtRadius * 0.045);
        if (facing > 0.0)
        {
            cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.10 + 0.18 * facing);
        }
        else
        {
            cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35 - 0.25 * facing);
        }
        cairo_stroke(cr);
    }

    // Rim light on the skirt's edge.
    cairo_arc(cr, k.cx, k.cy, k.skirtRadius - 0.5, 0.0, 2.0 * kPi);
    linearSource(
        cr, k.cx - k.skirtRadius, k.cy - k.skirtRadius, k.cx + k.skirtRadius, k.cy + k.skirtRadius,
        {{0.0, 1.0, 1.0, 1.0, 0.45}, {0.5, 1.0, 1.0, 1.0, 0.04}, {1.0, 0.0, 0.0, 0.0, 0.6}});
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // Pointer on the skirt: a cream line between the cap and the skirt's edge.
    const double px = std::cos(angle);
    const double py = std::sin(angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, k.pointerWidth + 1.2);
    cairo_move_to(cr, k.cx + (k.capRadius + 2.0) * px, k.cy + (k.capRadius + 2.0) * py);
    cairo_line_to(cr, k.cx + (k.skirtRadius - 2.5) * px, k.cy + (k.skirtRadius - 2.5) * py);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.6);
    cairo_stroke(cr);
    cairo_set_line_width(cr, k.pointerWidth);
    cairo_move_to(cr, k.cx + (k.capRadius + 2.0) * px, k.cy + (k.capRadius + 2.0) * py);
    cairo_line_to(cr, k.cx + (k.skirtRadius - 2.5) * px, k.cy + (k.skirtRadius - 2.5) * py);
    setColour(cr, {0.98, 0.95, 0.86});
    cairo_stroke(cr);

    // Shadow of the cap on the skirt.
    softShadow(cr, k.cx + 1.0, k.cy + 2.0, k.capRadius * 0.85, k.capRadius + 4.0, 0.7);

    // Cap: spun aluminium. The light sits at the upper left; spun metal shows it as two opposite
    // bright sectors, fixed while the knob turns.
    conicDisc(cr, k.cx, k.cy, k.capRadius,
              [](double a)
              {
                  const double light = std::cos(a + 0.75 * kPi);
                  const double gloss = std::pow(light * light, 4.0);
                  const double side = 0.5 + 0.5 * light;
                  const double level = 0.42 + 0.18 * side + 0.36 * gloss;
                  return Rgb{level, level, level * 1.01};
              });
    // Concentric spinning marks, the same in every frame (the rings are circles).
    Noise rings(0x5eed1234u);
    cairo_set_line_width(cr, 0.5);
    for (double r = 1.0; r < k.capRadius - 1.0; r += 0.7)
    {
        const double shade = rings.next();
        cairo_arc(cr, k.cx, k.cy, r, 0.0, 2.0 * kPi);
        if (shade > 0.5)
        {
            cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.10 * (shade - 0.5));
        }
        else
        {
            cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.16 * (0.5 - shade));
        }
        cairo_stroke(cr);
    }
    // Bevel of the cap: bright chamfer at the top left, dark at the bottom right.
    cairo_arc(cr, k.cx, k.cy, k.capRadius - 0.8, 0.0, 2.0 * kPi);
    linearSource(
        cr, k.cx - k.capRadius, k.cy - k.capRadius, k.cx + k.capRadius, k.cy + k.capRadius,
        {{0.0, 1.0, 1.0, 1.0, 0.8}, {0.5, 1.0, 1.0, 1.0, 0.1}, {1.0, 0.0, 0.0, 0.0, 0.55}});
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);

    // Engraved index line on the cap, in line with the skirt's pointer.
    const double inner = k.capRadius * 0.35;
    const double outer = k.capRadius - 3.5;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, k.pointerWidth * 0.7);
    cairo_move_to(cr, k.cx + inner * px + 0.6, k.cy + inner * py + 0.8);
    cairo_line_to(cr, k.cx + outer * px + 0.6, k.cy + outer * py + 0.8);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.45);
    cairo_stroke(cr);
    cairo_move_to(cr, k.cx + inner * px, k.cy + inner * py);
    cairo_line_to(cr, k.cx + outer * px, k.cy + outer * py);
    cairo_set_source_rgba(cr, 0.06, 0.06, 0.06, 0.9);
    cairo_stroke(cr);
}

/** A strip of 95 knob frames, frame i showing value i / 94. */
cairo_surface_t* knobStrip(int width, int height, const KnobStyle& style)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height * kKnobFrames);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < kKnobFrames; ++i)
    {
        cairo_save(cr);
        cairo_translate(cr, 0.0, static_cast<double>(i) * height);
        cairo_rectangle(cr, 0.0, 0.0, width, height);
        cairo_clip(cr);
        drawKnob(cr, style, static_cast<double>(i) / (kKnobFrames - 1));
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    return surface;
}

// The large knob's centre sits low in its frame: the page's switches and clip lights lie over the
// frame's top 28 rows, and the scale begins below them.
constexpr KnobStyle kBigKnob{90.0, 89.0, 50.0, 57.5, 54.5, 45.0, 30.0, 4.0, 3.2};
constexpr KnobStyle kSmallKnob{45.5, 43.0, 30.5, 37.5, 34.5, 27.5, 18.5, 2.6, 2.4};

// ---------------------------------------------------------------------------------------------
// Toggle switch

/** One switch frame: the lever up (value 1.0) or down (value 0.0). */
void drawSwitch(cairo_t* cr, bool up)
{
    const double cx = 0.5 * kSwitchWidth;
    const double cy = 0.5 * kSwitchHeight;

    // Mounting nut: a hexagon with a chrome face.
    softShadow(cr, cx + 1.0, cy + 2.0, 9.0, 15.5, 0.7);
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i)
    {
        const double a = kPi / 6.0 + kPi / 3.0 * i;
        cairo_line_to(cr, cx + 12.0 * std::cos(a), cy + 12.0 * std::sin(a));
    }
    cairo_close_path(cr);
    linearSource(cr, cx - 12, cy - 12, cx + 12, cy + 12,
                 {{0.0, 0.88, 0.88, 0.87}, {0.45, 0.58, 0.58, 0.57}, {1.0, 0.25, 0.25, 0.25}});
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // Round bushing with its dark bore.
    cairo_arc(cr, cx, cy, 7.0, 0.0, 2.0 * kPi);
    linearSource(cr, cx - 7, cy - 7, cx + 7, cy + 7,
                 {{0.0, 0.35, 0.35, 0.35}, {1.0, 0.92, 0.92, 0.90}});
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, 4.6, 0.0, 2.0 * kPi);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_fill(cr);

    // Lever: a tapered chrome bat from the bore to a rounded tip, seen from above at an angle.
    const double direction = up ? -1.0 : 1.0;
    const double tipY = cy + direction * 24.0;
    const double baseHalf = 2.6;
    const double tipHalf = 4.4;
    // Shadow of the lever on the panel, cast down and right.
    cairo_save(cr);
    cairo_translate(cr, 2.0, 3.0);
    cairo_move_to(cr, cx - baseHalf, cy);
    cairo_line_to(cr, cx - tipHalf, tipY);
    cairo_line_to(cr, cx + tipHalf, tipY);
    cairo_line_to(cr, cx + baseHalf, cy);
    cairo_close_path(cr);
    cairo_arc(cr, cx, tipY, tipHalf + 0.5, 0.0, 2.0 * kPi);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35);
    cairo_fill(cr);
    cairo_restore(cr);

    cairo_move_to(cr, cx - baseHalf, cy);
    cairo_line_to(cr, cx - tipHalf, tipY);
    cairo_line_to(cr, cx + tipHalf, tipY);
    cairo_line_to(cr, cx + baseHalf, cy);
    cairo_close_path(cr);
    linearSource(cr, cx - tipHalf, 0.0, cx + tipHalf, 0.0,
                 {{0.0, 0.40, 0.40, 0.40},
                  {0.3, 0.97, 0.97, 0.96},
                  {0.55, 0.62, 0.62, 0.62},
                  {1.0, 0.22, 0.22, 0.22}});
    cairo_fill(cr);
    // Rounded tip, lit from the upper left.
    cairo_arc(cr, cx, tipY, tipHalf + 0.6, 0.0, 2.0 * kPi);
    radialSource(cr, cx - 1.5, tipY - 1.5, 0.5, cx, tipY, 5.0,
                 {{0.0, 1.0, 1.0, 1.0}, {0.5, 0.70, 0.70, 0.70}, {1.0, 0.25, 0.25, 0.25}});
    cairo_fill(cr);
}

cairo_surface_t* switchStrip()
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSwitchWidth, 2 * kSwitchHeight);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < 2; ++i)
    {
        cairo_save(cr);
        cairo_translate(cr, 0.0, static_cast<double>(i) * kSwitchHeight);
        cairo_rectangle(cr, 0.0, 0.0, kSwitchWidth, kSwitchHeight);
        cairo_clip(cr);
        drawSwitch(cr, i == 1);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    return surface;
}

// ---------------------------------------------------------------------------------------------
// Clip lights

/** One light frame: a lens in a chrome bezel, dark or lit in the given colour. */
void drawLight(cairo_t* cr, Rgb colour, bool lit)
{
    const double cx = 0.5 * kLightWidth;
    const double cy = 0.5 * kLightHeight;
    constexpr double kBezel = 9.5;
    constexpr double kLens = 6.8;

    if (lit)
    {
        // Glow spilling onto the panel around the bezel.
        cairo_arc(cr, cx, cy, 15.5, 0.0, 2.0 * kPi);
        radialSource(
            cr, cx, cy, kLens, cx, cy, 15.5,
            {{0.0, colour.r, colour.g, colour.b, 0.55}, {1.0, colour.r, colour.g, colour.b, 0.0}});
        cairo_fill(cr);
    }
    softShadow(cr, cx + 0.8, cy + 1.5, kBezel * 0.8, kBezel + 3.0, 0.7);
    cairo_arc(cr, cx, cy, kBezel, 0.0, 2.0 * kPi);
    linearSource(cr, cx - kBezel, cy - kBezel, cx + kBezel, cy + kBezel,
                 {{0.0, 0.92, 0.92, 0.90}, {0.5, 0.52, 0.52, 0.51}, {1.0, 0.20, 0.20, 0.20}});
    cairo_fill(cr);
    // Inner edge of the bezel, shaded the other way round.
    cairo_arc(cr, cx, cy, kLens + 1.3, 0.0, 2.0 * kPi);
    linearSource(cr, cx - kLens, cy - kLens, cx + kLens, cy + kLens,
                 {{0.0, 0.15, 0.15, 0.15}, {1.0, 0.80, 0.80, 0.78}});
    cairo_fill(cr);

    // Lens: a dome, deep and dim when dark, bright with a hot core when lit.
    const Rgb core = lit ? mix(colour, {1.0, 1.0, 0.92}, 0.6) : mix(colour, {0.0, 0.0, 0.0}, 0.72);
    const Rgb edge = lit ? colour : mix(colour, {0.0, 0.0, 0.0}, 0.88);
    cairo_arc(cr, cx, cy, kLens, 0.0, 2.0 * kPi);
    radialSource(cr, cx, cy + 1.0, 0.5, cx, cy, kLens,
                 {{0.0, core.r, core.g, core.b}, {1.0, edge.r, edge.g, edge.b}});
    cairo_fill(cr);
    // Highlight on the dome.
    cairo_arc(cr, cx - 2.2, cy - 2.6, 3.4, 0.0, 2.0 * kPi);
    radialSource(cr, cx - 2.2, cy - 2.6, 0.2, cx - 2.2, cy - 2.6, 3.4,
                 {{0.0, 1.0, 1.0, 1.0, lit ? 0.9 : 0.55}, {1.0, 1.0, 1.0, 1.0, 0.0}});
    cairo_fill(cr);
}

cairo_surface_t* lightStrip(Rgb colour)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLightWidth, 2 * kLightHeight);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < 2; ++i)
    {
        cairo_save(cr);
        cairo_translate(cr, 0.0, static_cast<double>(i) * kLightHeight);
        cairo_rectangle(cr, 0.0, 0.0, kLightWidth, kLightHeight);
        cairo_clip(cr);
        drawLight(cr, colour, i == 1);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    return surface;
}

// ---------------------------------------------------------------------------------------------
// Main page

/** Brushed-metal plate with bevelled edges. */
void brushedPlate(cairo_t* cr, double x, double y, double w, double h, double radius,
                  std::uint32_t seed)
{
    // Shadow of the plate on the enamel.
    roundedRect(cr, x + 1.0, y + 2.0, w, h, radius);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55);
    cairo_fill(cr);

    cairo_save(cr);
    roundedRect(cr, x, y, w, h, radius);
    cairo_clip(cr);
    linearSource(cr, x, y, x + w * 0.4, y + h,
                 {{0.0, 0.78, 0.77, 0.74}, {0.5, 0.62, 0.61, 0.59}, {1.0, 0.50, 0.49, 0.47}});
    cairo_paint(cr);
    // Horizontal brushing: thin lines of random shade and length.
    Noise noise(seed);
    cairo_set_line_width(cr, 0.5);
    for (double line = y + 0.25; line < y + h; line += 0.5)
    {
        double start = x - 20.0 + 30.0 * noise.next();
        while (start < x + w)
        {
            const double length = 20.0 + 90.0 * noise.next();
            const double shade = noise.next();
            cairo_move_to(cr, start, line);
            cairo_line_to(cr, start + length, line);
            if (shade > 0.5)
            {
                cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.16 * (shade - 0.5));
            }
            else
            {
                cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.2 * (0.5 - shade));
            }
            cairo_stroke(cr);
            start += length + 4.0 * noise.next();
        }
    }
    cairo_restore(cr);

    // Bevel: light top and left edges, dark bottom and right.
    roundedRect(cr, x + 0.5, y + 0.5, w - 1.0, h - 1.0, radius);
    linearSource(
        cr, x, y, x + w * 0.25, y + h,
        {{0.0, 1.0, 1.0, 1.0, 0.85}, {0.5, 1.0, 1.0, 1.0, 0.15}, {1.0, 0.0, 0.0, 0.0, 0.6}});
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

/** Engraved text on metal: a light edge under a dark cut. */
void engravedText(cairo_t* cr, const std::string& text, double x, double baseline, double spacing,
                  Align align, double depth)
{
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.55);
    spacedText(cr, text, x, baseline + depth, spacing, align);
    cairo_set_source_rgba(cr, 0.10, 0.09, 0.09, 0.92);
    spacedText(cr, text, x, baseline, spacing, align);
}

/** The tube window: a recessed grille with a warm filament glow behind its slots. */
void tubeWindow(cairo_t* cr, double x, double y, double w, double h)
{
    const double cx = x + 0.5 * w;
    // Recess: dark well with a soft inner shadow.
    roundedRect(cr, x - 1.0, y - 1.0, w + 2.0, h + 2.0, 7.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.08);
    cairo_fill(cr);
    roundedRect(cr, x, y, w, h, 6.0);
    cairo_set_source_rgb(cr, 0.025, 0.02, 0.02);
    cairo_fill(cr);

    cairo_save(cr);
    roundedRect(cr, x, y, w, h, 6.0);
    cairo_clip(cr);
    // Glow of the heater: warm orange, hottest a little above the middle.
    const double glowY = y + 0.46 * h;
    cairo_save(cr);
    cairo_translate(cr, cx, glowY);
    cairo_scale(cr, 0.55, 1.0);
    cairo_translate(cr, -cx, -glowY);
    radialSource(cr, cx, glowY, 2.0, cx, glowY, 0.62 * h,
                 {{0.0, 1.0, 0.86, 0.55, 1.0},
                  {0.15, 1.0, 0.58, 0.16, 0.95},
                  {0.5, 0.66, 0.22, 0.04, 0.6},
                  {1.0, 0.15, 0.03, 0.0, 0.0}});
    cairo_paint(cr);
    cairo_restore(cr);

    // The tube behind the grille: a glass envelope catching the glow at its edges, and the dark
    // plate in front of the heater.
    const double tubeHalf = 0.36 * w;
    const double tubeTop = y + 8.0;
    const double tubeBottom = y + h - 6.0;
    cairo_new_path(cr);
    cairo_arc(cr, cx, tubeTop + tubeHalf, tubeHalf, kPi, 2.0 * kPi);
    cairo_line_to(cr, cx + tubeHalf, tubeBottom);
    cairo_line_to(cr, cx - tubeHalf, tubeBottom);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1.0, 0.70, 0.40, 0.28);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx - 0.55 * tubeHalf, y + 0.22 * h, 1.1 * tubeHalf, 0.5 * h);
    cairo_set_source_rgba(cr, 0.05, 0.03, 0.02, 0.35);
    cairo_fill(cr);

    // Grille: vertical bars of dark metal across the window, each with a lit edge.
    constexpr double kBarWidth = 2.6;
    constexpr double kGap = 3.8;
    for (double bx = x + 2.0; bx < x + w; bx += kBarWidth + kGap)
    {
        cairo_rectangle(cr, bx, y, kBarWidth, h);
        linearSource(cr, bx, 0.0, bx + kBarWidth, 0.0,
                     {{0.0, 0.30, 0.28, 0.27}, {0.4, 0.16, 0.15, 0.15}, {1.0, 0.05, 0.05, 0.05}});
        cairo_fill(cr);
    }
    // Inner shadow at the top of the well.
    cairo_rectangle(cr, x, y, w, 14.0);
    linearSource(cr, 0.0, y, 0.0, y + 14.0,
                 {{0.0, 0.0, 0.0, 0.0, 0.85}, {1.0, 0.0, 0.0, 0.0, 0.0}});
    cairo_fill(cr);
    cairo_restore(cr);

    roundedRect(cr, x + 0.5, y + 0.5, w - 1.0, h - 1.0, 6.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.9);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

/** Two position words beside a switch: the upper one for value 1.0, the lower for 0.0. */
void switchWords(cairo_t* cr, const Box& box, const char* upper, const char* lower, bool left)
{
    setFont(cr, "DejaVu Sans Condensed", true, 7.5);
    const double x = left ? box.left - 1.0 : box.right + 1.0;
    const Align align = left ? Align::right : Align::left;
    printedText(cr, upper, x, box.top + 15.0, 0.6, align, kCreamDim);
    printedText(cr, lower, x, box.bottom - 9.0, 0.6, align, kCreamDim);
}

cairo_surface_t* background()
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    const double w = kPageWidth;
    const double h = kPageHeight;

    // Dark enamel, lighter at the top, with a soft vignette.
    linearSource(cr, 0.0, 0.0, 0.0, h,
                 {{0.0, kEnamelTop.r, kEnamelTop.g, kEnamelTop.b},
                  {1.0, kEnamelBottom.r, kEnamelBottom.g, kEnamelBottom.b}});
    cairo_paint(cr);
    radialSource(cr, 0.5 * w, 0.42 * h, 0.2 * w, 0.5 * w, 0.5 * h, 0.75 * w,
                 {{0.0, 1.0, 0.95, 0.9, 0.05}, {1.0, 0.0, 0.0, 0.0, 0.45}});
    cairo_paint(cr);

    // Outer bevel of the faceplate and an engraved line inset from the edge.
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.9);
    cairo_stroke(cr);
    cairo_move_to(cr, 1.5, h - 1.5);
    cairo_line_to(cr, 1.5, 1.5);
    cairo_line_to(cr, w - 1.5, 1.5);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.14);
    cairo_stroke(cr);
    roundedRect(cr, 5.5, 5.5, w - 11.0, h - 11.0, 5.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55);
    cairo_stroke(cr);
    roundedRect(cr, 6.5, 6.5, w - 11.0, h - 11.0, 5.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.06);
    cairo_stroke(cr);

    // Warm light from the tube window falling on the enamel around it.
    const double windowX = 189.0;
    const double windowY = 150.0;
    const double windowW = 45.0;
    const double windowH = 148.0;
    radialSource(cr, windowX + 0.5 * windowW, windowY + 0.46 * windowH, 10.0,
                 windowX + 0.5 * windowW, windowY + 0.46 * windowH, 110.0,
                 {{0.0, 1.0, 0.45, 0.1, 0.16}, {1.0, 1.0, 0.45, 0.1, 0.0}});
    cairo_paint(cr);

    addGrain(surface, 0x9e3779b9u, 2.0);

    // Corner screws, slots turned at random-looking but fixed angles.
    screw(cr, 13.0, 13.0, 5.5, 0.35);
    screw(cr, w - 13.0, 13.0, 5.5, 1.20);
    screw(cr, 13.0, h - 13.0, 5.5, 2.50);
    screw(cr, w - 13.0, h - 13.0, 5.5, 0.80);

    // Nameplate in the upper middle, between the tone knobs.
    const double plateX = 150.0;
    const double plateY = 40.0;
    const double plateW = 118.0;
    const double plateH = 76.0;
    brushedPlate(cr, plateX, plateY, plateW, plateH, 4.0, 0x1234abcdu);
    const double plateCx = plateX + 0.5 * plateW;
    setFont(cr, "DejaVu Serif", true, 21.0, true);
    engravedText(cr, "Quillfen", plateCx, plateY + 31.0, 0.2, Align::centre, 0.9);
    setFont(cr, "DejaVu Sans", true, 22.0);
    engravedText(cr, "BRS", plateCx, plateY + 56.0, 4.0, Align::centre, 0.9);
    setFont(cr, "DejaVu Sans Condensed", true, 6.5);
    engravedText(cr, "12AX7 TUBE STAGE", plateCx, plateY + 68.5, 1.1, Align::centre, 0.6);
    screw(cr, plateX + 7.0, plateY + 7.0, 2.6, 0.9);
    screw(cr, plateX + plateW - 7.0, plateY + 7.0, 2.6, 2.1);
    screw(cr, plateX + 7.0, plateY + plateH - 7.0, 2.6, 1.6);
    screw(cr, plateX + plateW - 7.0, plateY + plateH - 7.0, 2.6, 0.2);

    // About tab at the top edge: the editor's invisible hotspot lies over it.
    {
        const Box& tab = kAboutHotspotBox;
        roundedRect(cr, tab.left + 8.0, -6.0, tab.right - tab.left - 16.0, 24.0, 5.0);
        cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.45);
        cairo_fill(cr);
        roundedRect(cr, tab.left + 8.5, -6.0, tab.right - tab.left - 17.0, 23.5, 5.0);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.10);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        setFont(cr, "DejaVu Sans Condensed", true, 7.5);
        printedText(cr, "ABOUT", tab.centreX(), 12.5, 1.5, Align::centre, kCreamDim);
    }

    tubeWindow(cr, windowX, windowY, windowW, windowH);

    // Captions.
    setFont(cr, "DejaVu Sans Condensed", true, 10.5);
    printedText(cr, "BASS", kBassBox.centreX(), kBassBox.top - 8.0, 1.8, Align::centre, kCream);
    printedText(cr, "TREBLE", kTrebleBox.centreX(), kTrebleBox.top - 8.0, 1.8, Align::centre,
                kCream);
    setFont(cr, "DejaVu Sans Condensed", true, 11.5);
    printedText(cr, "GAIN", 90.0, kGainBox.bottom + 14.0, 2.2, Align::centre, kCream);
    printedText(cr, "LEVEL", 333.0, kLevelBox.bottom + 14.0, 2.2, Align::centre, kCream);

    setFont(cr, "DejaVu Sans Condensed", true, 8.0);
    const double rowBaseline = kInvertBox.top - 3.5;
    printedText(cr, "INVERT", kInvertBox.centreX(), rowBaseline, 0.9, Align::centre, kCream);
    printedText(cr, "BOOST", kBoostBox.centreX(), rowBaseline, 0.9, Align::centre, kCream);
    printedText(cr, "QUALITY", kQualityBox.centreX(), rowBaseline, 0.9, Align::centre, kCream);
    setFont(cr, "DejaVu Sans Condensed", true, 6.8);
    printedText(cr, "INPUT", kInputLightBox.centreX() - 0.5, rowBaseline, 0.3, Align::centre,
                kCream);
    printedText(cr, "OUTPUT", kOutputLightBox.centreX() + 0.5, rowBaseline, 0.3, Align::centre,
                kCream);

    switchWords(cr, kInvertBox, "ON", "OFF", true);
    switchWords(cr, kBoostBox, "ON", "OFF", true);
    switchWords(cr, kQualityBox, "HIGH", "LOW", false);

    cairo_destroy(cr);
    return surface;
}

// ---------------------------------------------------------------------------------------------
// About panel

cairo_surface_t* aboutPanel()
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kAboutWidth, kAboutHeight);
    cairo_t* cr = cairo_create(surface);
    const double w = kAboutWidth;
    const double h = kAboutHeight;

    // Dark glass panel in a thin metal frame, rounded corners left transparent.
    roundedRect(cr, 0.0, 0.0, w, h, 8.0);
    linearSource(cr, 0.0, 0.0, w * 0.3, h, {{0.0, 0.80, 0.79, 0.76}, {1.0, 0.30, 0.29, 0.28}});
    cairo_fill(cr);
    roundedRect(cr, 2.0, 2.0, w - 4.0, h - 4.0, 6.5);
    linearSource(cr, 0.0, 0.0, 0.0, h, {{0.0, 0.13, 0.12, 0.12}, {1.0, 0.05, 0.05, 0.05}});
    cairo_fill(cr);
    // Warm glow at the lower left, echoing the tube window.
    cairo_save(cr);
    roundedRect(cr, 2.0, 2.0, w - 4.0, h - 4.0, 6.5);
    cairo_clip(cr);
    radialSource(cr, 40.0, h + 20.0, 5.0, 40.0, h + 20.0, 170.0,
                 {{0.0, 1.0, 0.5, 0.12, 0.35}, {1.0, 1.0, 0.5, 0.12, 0.0}});
    cairo_paint(cr);
    // Gloss across the top half of the glass.
    cairo_rectangle(cr, 0.0, 0.0, w, 0.5 * h);
    linearSource(cr, 0.0, 0.0, 0.0, 0.5 * h,
                 {{0.0, 1.0, 1.0, 1.0, 0.07}, {1.0, 1.0, 1.0, 1.0, 0.0}});
    cairo_fill(cr);
    cairo_restore(cr);

    // Product name and lines of text.
    setFont(cr, "DejaVu Serif", true, 24.0, true);
    printedText(cr, "Quillfen", 20.0, 38.0, 0.2, Align::left, kCream);
    cairo_text_extents_t nameExtents;
    cairo_text_extents(cr, "Quillfen", &nameExtents);
    setFont(cr, "DejaVu Sans", true, 24.0);
    printedText(cr, "BRS", 20.0 + nameExtents.x_advance + 9.0, 38.0, 3.0, Align::left, kAmber);

    cairo_set_source_rgba(cr, 1.0, 0.6, 0.2, 0.5);
    cairo_rectangle(cr, 20.0, 48.0, 180.0, 1.0);
    cairo_fill(cr);

    setFont(cr, "DejaVu Sans", false, 10.5);
    printedText(cr, "Single-triode 12AX7 tube stage", 20.0, 66.0, 0.0, Align::left, kCream);
    setFont(cr, "DejaVu Sans", false, 8.5);
    printedText(cr, "Four-state circuit model, solved sample by sample", 20.0, 84.0, 0.0,
                Align::left, kCreamDim);
    printedText(cr, "with oversampling and a treble shelf.", 20.0, 96.0, 0.0, Align::left,
                kCreamDim);
    // The same panel is shown by every front end, so it names no plug-in format or system.
    printedText(cr, "Audio effect plug-in", 20.0, 133.0, 0.0, Align::left, kCreamDim);

    // "Version" beside the place where the editor writes the version number.
    setFont(cr, "DejaVu Sans Condensed", true, 8.0);
    printedText(cr, "VERSION", kVersionLabelBox.left - 4.0, kVersionLabelBox.bottom - 5.0, 1.0,
                Align::right, kCreamDim);

    // Close button under the editor's invisible close hotspot.
    const Box& b = kCloseHotspotBox;
    roundedRect(cr, b.left + 0.5, b.top + 1.5, b.right - b.left - 1.0, b.bottom - b.top - 1.0, 5.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.7);
    cairo_fill(cr);
    roundedRect(cr, b.left + 0.5, b.top + 0.5, b.right - b.left - 1.0, b.bottom - b.top - 2.0, 5.0);
    linearSource(cr, 0.0, b.top, 0.0, b.bottom, {{0.0, 0.36, 0.34, 0.33}, {1.0, 0.17, 0.16, 0.16}});
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.18);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    setFont(cr, "DejaVu Sans Condensed", true, 9.5);
    printedText(cr, "CLOSE", b.centreX(), b.top + 17.5, 1.6, Align::centre, kCream);

    cairo_destroy(cr);
    return surface;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    struct Output
    {
        const char* name;
        cairo_surface_t* surface;
    };
    const Output outputs[] = {
        {"bmp00128.png", background()},
        {"bmp00129.png", knobStrip(kBigKnobWidth, kBigKnobHeight, kBigKnob)},
        {"bmp00130.png", knobStrip(kSmallKnobWidth, kSmallKnobHeight, kSmallKnob)},
        {"bmp00131.png", switchStrip()},
        {"bmp00132.png", lightStrip({1.0, 0.16, 0.10})},
        {"bmp00133.png", lightStrip(kAmber)},
        {"bmp00141.png", aboutPanel()},
    };
    bool ok = true;
    for (const Output& output : outputs)
    {
        ok = writePng(output.surface, folder, output.name) && ok;
        cairo_surface_destroy(output.surface);
    }
    // Releases cairo's and fontconfig's caches, so that leak checkers see a clean exit.
    cairo_debug_reset_static_data();
    FcFini();
    return ok ? 0 : 1;
}
