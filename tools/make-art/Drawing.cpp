/*
 * Renders the two pictures into new cairo image surfaces. The banner is built back to front on one
 * context: gradient and glows, the pattern text, the wave, then the title, so the order of the
 * calls decides what covers what. The painters share that context and leave font, colour and line
 * settings behind in it, so each sets what it needs before drawing. The pattern comes from the
 * song generator, which builds the song in memory, so a change to the song changes the banner. The
 * icon is drawn on a grid of 64 units that is scaled to the size asked for.
 */
#include "tools/make-art/Drawing.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/make-song/NoteText.h"
#include "tools/make-song/Song.h"

namespace xmloop::art {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";

// Components run from 0 to 1, as cairo takes them, and aren't premultiplied; alpha is given
// separately to AddStop.
struct Colour {
  double r, g, b;
};
constexpr Colour kTeal = {0.21, 0.88, 0.90};
constexpr Colour kViolet = {0.61, 0.42, 1.0};
constexpr Colour kPink = {1.0, 0.37, 0.69};

void AddStop(cairo_pattern_t* p, double at, Colour c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, alpha);
}

// ---------------------------------------------------------------------------
// Banner

void PaintBackground(cairo_t* cr) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, kBannerWidth, kBannerHeight);
  AddStop(sky, 0.0, {0.035, 0.055, 0.14});
  AddStop(sky, 0.55, {0.075, 0.06, 0.22});
  AddStop(sky, 1.0, {0.17, 0.05, 0.23});
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);

  // Soft light behind the name and in the lower right.
  const struct {
    double x, y, radius;
    Colour colour;
    double alpha;
  } glows[] = {{234, 92, 230, kTeal, 0.16}, {400, 200, 170, kPink, 0.12}, {60, 210, 140, kViolet, 0.10}};
  for (const auto& g : glows) {
    // The outer stop has the same colour at alpha 0, and cairo extends a gradient's last stop
    // outwards. Painting the whole banner therefore changes just the disc within the radius.
    cairo_pattern_t* glow = cairo_pattern_create_radial(g.x, g.y, 0, g.x, g.y, g.radius);
    AddStop(glow, 0.0, g.colour, g.alpha);
    AddStop(glow, 1.0, g.colour, 0.0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
  }
}

// A cell as a tracker prints it: "A-5 07 20 442".
std::string CellText(const xmwriter::Cell& c) {
  // The note takes the first three characters, which PaintPattern relies on when it cuts the text
  // there to colour it apart from the rest.
  std::string note = c.note == songgen::kKeyOff ? "===" : c.note ? songgen::NoteName(c.note) : "---";
  char rest[16];
  char instrument[3] = "--";
  // The remainder keeps the number to two digits, which is all the buffer holds: instrument 107
  // would print as 07.
  if (c.instrument) std::snprintf(instrument, sizeof instrument, "%02d", c.instrument % 100);
  char volume[3] = "--";
  // The volume column holds several commands in one byte. 0x10 to 0x50 set a volume, so 0x30
  // prints as 20; 0xC0 to 0xCF set the panning, so 0xC8 prints as P8. Other values stay as dashes.
  if (c.volume >= 0x10 && c.volume <= 0x50) std::snprintf(volume, sizeof volume, "%02X", c.volume - 0x10);
  else if (c.volume >= 0xC0 && c.volume <= 0xCF) std::snprintf(volume, sizeof volume, "P%X", c.volume & 15);
  char effect[4] = "---";
  // Effect 0 with a parameter is a real effect (arpeggio), so a cell counts as empty only when
  // both are 0.
  if (c.effect || c.param) {
    // Numbers from 10 up continue with letters, so effect 14 prints as E.
    const char letter = c.effect < 10 ? static_cast<char>('0' + c.effect) : static_cast<char>('A' + c.effect - 10);
    std::snprintf(effect, sizeof effect, "%c%02X", letter, c.param);
  }
  std::snprintf(rest, sizeof rest, " %s %s %s", instrument, volume, effect);
  return note + rest;
}

// The chorus of our own song, faint, as a tracker's pattern view, with the
// playing row lit.
void PaintPattern(cairo_t* cr) {
  xmwriter::SongDesc song;
  // If the song cannot be built, the banner is drawn without the pattern and no error reaches the
  // caller.
  if (!songgen::BuildSong(song, nullptr)) return;
  xmwriter::PatternDesc chorus = song.patterns[5];
  const int channels[] = {5, 4, 7, 10, 0};  // lead, bass, pad, chip, kick
  constexpr double kLine = 12.5;
  constexpr int kPlayingRow = 7;
  const double left = 11;

  cairo_select_font_face(cr, kMono, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  cairo_text_extents_t cell;
  // Measures a full cell with its trailing space. The font is monospaced, so this one advance
  // serves as the column pitch; the advance counts the space, which the ink width would leave out.
  cairo_text_extents(cr, "A-5 07 20 442 ", &cell);

  // With row 7 the band runs from 91.5 to 105, around that row's baseline at 101.5.
  const double bandTop = 4 + kPlayingRow * kLine;
  cairo_rectangle(cr, 0, bandTop, kBannerWidth, kLine + 1);
  cairo_set_source_rgba(cr, kTeal.r, kTeal.g, kTeal.b, 0.07);
  cairo_fill(cr);

  // The last baseline, 14 + 18 * 12.5 = 239, lies below the 233-pixel banner, so the listing runs
  // off the lower edge instead of ending above it.
  for (int row = 0; row < 19; ++row) {
    const double y = 14 + row * kLine;
    const bool playing = row == kPlayingRow;
    const double lift = playing ? 2.2 : 1.0;
    char number[4];
    std::snprintf(number, sizeof number, "%02X", row);
    cairo_set_source_rgba(cr, 0.55, 0.62, 0.95, (row % 4 == 0 ? 0.30 : 0.18) * lift);
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, number);
    for (size_t i = 0; i < sizeof channels / sizeof channels[0]; ++i) {
      const xmwriter::Cell& c = chorus.At(row, channels[i], song.channels);
      const std::string text = CellText(c);
      const double x = left + 22 + static_cast<double>(i) * (cell.x_advance + 4);
      cairo_move_to(cr, x, y);
      cairo_set_source_rgba(cr, 0.62, 0.85, 1.0, (c.note ? 0.24 : 0.11) * lift);
      cairo_show_text(cr, text.substr(0, 3).c_str());
      cairo_set_source_rgba(cr, 0.80, 0.62, 1.0, 0.12 * lift);
      // No move is needed: showing the note left the current point at its end, and the rest
      // follows in its own colour.
      cairo_show_text(cr, text.substr(3).c_str());
    }
  }
}

// A wave that curls into loops in the middle: a trochoid whose radius
// swells past its rolling step there.
void TracePath(cairo_t* cr, double left, double right, double centre, double cycles, double small, double large) {
  const double span = 2.0 * kPi * cycles;
  // The distance travelled per radian. The banner's wave covers 480 pixels in 11.5 turns, about
  // 6.64 per radian; the line runs backwards, and so forms loops, where the radius is larger than
  // that.
  const double step = (right - left) / span;
  const int points = 2400;
  for (int i = 0; i <= points; ++i) {
    const double t = span * i / points;
    const double u = t / span;  // 0..1 along the wave
    // Zero at both ends and 1 in the middle; the fourth power keeps the ends calm. With radii from
    // 3 to 17 the radius passes 6.64 over roughly the middle half of the wave.
    const double swell = std::pow(std::sin(kPi * u), 4.0);
    const double radius = small + (large - small) * swell;
    const double x = left + step * t - radius * std::sin(t);
    const double y = centre - radius * std::cos(t);
    if (i == 0) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
  }
}

void PaintWave(cairo_t* cr) {
  cairo_pattern_t* ink = cairo_pattern_create_linear(0, 0, kBannerWidth, 0);
  AddStop(ink, 0.0, kTeal, 0.0);
  AddStop(ink, 0.12, kTeal);
  AddStop(ink, 0.5, kViolet);
  AddStop(ink, 0.88, kPink);
  AddStop(ink, 1.0, kPink, 0.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A glow under a bright line.
  const struct {
    double width, alpha;
  } strokes[] = {{10, 0.06}, {6, 0.14}, {3.5, 0.35}, {1.8, 1.0}};
  for (const auto& s : strokes) {
    // Traced anew for each stroke, since cairo_stroke clears the path. It starts and ends 6 pixels
    // outside the banner.
    TracePath(cr, -6, kBannerWidth + 6, 192, 11.5, 3.0, 17.0);
    // The group lets one alpha dim the whole stroke although the gradient has alphas of its own.
    // Popping it also restores the earlier source and line width, so both are set again in each
    // pass.
    cairo_push_group(cr);
    cairo_set_source(cr, ink);
    cairo_set_line_width(cr, s.width);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, s.alpha);
  }
  cairo_pattern_destroy(ink);
}

void ShowCentred(cairo_t* cr, const char* text, double centreX, double baseline, double spacing) {
  double width = 0;
  // Measures with the same advances the second loop draws with. The spacing is left out after the
  // last character, as it would push the text off centre: 15 characters get 14 gaps. The text is
  // taken byte by byte, so it has to be ASCII.
  for (const char* p = text; *p; ++p) {
    const char one[2] = {*p, 0};
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    width += e.x_advance + (p[1] ? spacing : 0);
  }
  double x = centreX - width / 2;
  for (const char* p = text; *p; ++p) {
    const char one[2] = {*p, 0};
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, one);
    x += e.x_advance + spacing;
  }
}

void PaintTitle(cairo_t* cr) {
  cairo_select_font_face(cr, kSans, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 86);
  cairo_text_extents_t xm;
  cairo_text_extents_t loop;
  // The two halves are measured apart because each gets its own gradient; the second starts where
  // the advance of the first ends.
  cairo_text_extents(cr, "xm", &xm);
  cairo_text_extents(cr, "loop", &loop);
  const double width = xm.x_advance + loop.x_advance;
  const double x = (kBannerWidth - width) / 2;
  const double baseline = 116;

  // A soft shadow: the text a few times, offset and faint.
  for (int i = 1; i <= 4; ++i) {
    cairo_set_source_rgba(cr, 0, 0, 0.02, 0.12);
    cairo_move_to(cr, x + i * 0.6, baseline + i * 1.1);
    cairo_show_text(cr, "xmloop");
  }
  cairo_pattern_t* cool = cairo_pattern_create_linear(0, baseline - 64, 0, baseline);
  AddStop(cool, 0.0, {0.55, 0.98, 1.0});
  AddStop(cool, 1.0, kTeal);
  cairo_set_source(cr, cool);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, "xm");
  cairo_pattern_destroy(cool);

  // Reaches 18 below the baseline, unlike the one for "xm", because the p of "loop" hangs down
  // there.
  cairo_pattern_t* white = cairo_pattern_create_linear(0, baseline - 64, 0, baseline + 18);
  AddStop(white, 0.0, {1.0, 1.0, 1.0});
  AddStop(white, 1.0, {0.82, 0.80, 1.0});
  cairo_set_source(cr, white);
  cairo_move_to(cr, x + xm.x_advance, baseline);
  cairo_show_text(cr, "loop");
  cairo_pattern_destroy(white);

  cairo_select_font_face(cr, kSans, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 15);
  cairo_set_source_rgba(cr, 0.80, 0.84, 1.0, 0.9);
  ShowCentred(cr, "XM MUSIC PLAYER", kBannerWidth / 2.0, 150, 3.2);
}

void SetCrispText(cairo_t* cr) {
  // Set before any text is measured or drawn, because hinting can change the advances. Grey
  // antialiasing keeps coloured subpixel fringes out of the picture.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// ---------------------------------------------------------------------------
// Icon

void RoundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
  // Forgets the current point; otherwise the first arc would be joined to it by a line. The arcs
  // then run clockwise from the upper right corner, and cairo draws the straight sides by joining
  // one arc to the next.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + side - radius, y + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, kPi / 2);
  cairo_arc(cr, x + radius, y + side - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, x + radius, y + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

}  // namespace

cairo_surface_t* DrawBanner() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBannerWidth, kBannerHeight);
  cairo_t* cr = cairo_create(surface);
  SetCrispText(cr);
  PaintBackground(cr);
  PaintPattern(cr);
  PaintWave(cr);
  PaintTitle(cr);
  cairo_destroy(cr);
  return surface;
}

cairo_surface_t* DrawIcon(int size) {
  // A new surface of this format is fully transparent, so the corners outside the rounded square
  // keep alpha 0, which IconFile turns into mask bits.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // All numbers below are in 64ths of the side: at size 16 the line width of 7 becomes 1.75
  // pixels.
  cairo_scale(cr, size / 64.0, size / 64.0);

  RoundedSquare(cr, 2, 2, 60, 14);
  cairo_pattern_t* fill = cairo_pattern_create_linear(2, 2, 62, 62);
  AddStop(fill, 0.0, {0.13, 0.76, 0.84});
  AddStop(fill, 1.0, {0.45, 0.22, 0.88});
  cairo_set_source(cr, fill);
  // Keeps the square's path for the sheen, whose plain fill then clears it, so the wave starts
  // from an empty path.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  // A faint sheen on the upper half.
  cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 2, 0, 34);
  cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.22);
  cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0.0);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_pattern_destroy(sheen);

  // The wave with one loop: a trochoid whose radius is larger than its
  // rolling step, over a turn and a quarter each side of the loop's top.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double step = 2.75;
  const double radius = 13.5;
  // The angle runs from -1.25 pi to 1.25 pi, with the loop's top at x 32, y 21.5 in the middle.
  // The ends come to about x 11.7 and 52.3, so the thick line stays inside the square.
  const double span = 1.25 * kPi;
  // The shadow has to come first, since the white line is drawn over it.
  for (int pass = 0; pass < 2; ++pass) {
    const double drop = pass == 0 ? 1.8 : 0.0;  // the shadow sits a little lower
    for (int i = 0; i <= 400; ++i) {
      const double t = -span + 2 * span * i / 400.0;
      const double x = 32 + step * t - radius * std::sin(t);
      const double y = 35 - radius * std::cos(t) + drop;
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    if (pass == 0) cairo_set_source_rgba(cr, 0.05, 0.02, 0.25, 0.35);
    else cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 7.0);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  return surface;
}

}  // namespace xmloop::art
