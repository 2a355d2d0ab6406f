/*
 * Builds a GTK 3 window from a parsed template and runs it in a main loop until its procedure
 * calls EndDialog. BuildDialog loads the template, measures the font and places the controls by
 * that measure; the signal handlers then turn presses, clicks, keys and close requests into calls
 * of the procedure. They share one Dialog on the stack of DialogBoxParam, so a pointer to it is
 * good only until that call returns. ComputeDialogLayout takes the same measuring path without
 * showing a window.
 */
#include "platform/gtk/Dialog.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace xmloop::platform {

struct Icon {
  GdkPixbuf* pixbuf;
};

namespace {

// What a control keeps while the window lives.
struct ControlState {
  ControlTemplate control;
  PixelRect rect;   // client pixels
  // May reach outside rect when the picture is the larger; all zero without a picture.
  PixelRect image;  // where a bitmap control's picture lands, client pixels
  // One reference owned here and released by DestroyDialog; null for other controls and for a
  // picture that cannot be read.
  GdkPixbuf* bitmap;
  Dialog* dialog;
};

}  // namespace

// Created as Dialog{}, so its pointers start null and ended starts false; DestroyDialog relies on
// those nulls when building stopped halfway.
struct Dialog {
  DialogTemplate description;
  DialogProcedure procedure;
  // The pixels of 4 horizontal and of 8 vertical dialog units.
  BaseUnits base;
  std::string fontFamily;
  GtkWidget* window;
  GtkWidget* fixed;
  GtkCssProvider* css;
  // Held by pointer because signal handlers keep the address of a state, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<ControlState>> controls;
  GdkEventButton* press;  // the press being handled; valid during LeftButtonDown
  GMainLoop* loop;
  // Keeps DialogBoxParam from starting the loop when InitDialog has already ended the dialog.
  bool ended;
  intptr_t result;
};

namespace {

constexpr const char* kDialogWidgetName = "xmloop-dialog";
constexpr int32_t kClientEdge = 2;  // the sunken edge of a control, in pixels
constexpr int32_t kBorder = 1;      // the thin border of a control

// A picture decoded from a resource's bytes (BMP, ICO, ...); null when it
// cannot be read.
GdkPixbuf* LoadPicture(InstanceHandle instance, uint16_t id, uint16_t type) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!ResourceBytes(instance, id, type, &data, &size)) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, data, size, nullptr);
  // The close stands first so that it runs even after a failed write: a loader must be closed
  // before its last reference goes. A failed write still rejects the picture.
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so a reference is taken before the loader goes; it
    // passes to the caller.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// A failed lookup and a failed parse give different reasons, both with the template's id; the
// parser's own reason follows the colon.
bool LoadTemplate(InstanceHandle instance, uint16_t id, DialogTemplate* description, std::string* error) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!ResourceBytes(instance, id, kResourceTypeDialog, &data, &size)) {
    *error = "the program holds no dialog template " + std::to_string(id);
    return false;
  }
  std::string reason;
  if (!ParseDialogTemplate(data, size, description, &reason)) {
    *error = "dialog template " + std::to_string(id) + " is damaged: " + reason;
    return false;
  }
  return true;
}

// The language whose script the font must cover, from the template's
// character set.
PangoLanguage* LanguageOfCharset(const std::string& charset) {
  if (charset == "cyrillic") return pango_language_from_string("ru");
  if (charset == "greek") return pango_language_from_string("el");
  if (charset == "western" || charset == "ansi") return pango_language_from_string("en");
  // An empty or other name leaves the choice to the language of the process's locale.
  return pango_language_get_default();
}

// The font the machine offers for the template's face (fontconfig falls back
// to the nearest sans-serif when it lacks the face), measured in the
// widget's context so that the measure matches what its labels draw.
bool MeasureDialogFont(GtkWidget* widget, const DialogTemplate& description, std::string* family,
                       BaseUnits* base) {
  PangoContext* context = gtk_widget_create_pango_context(widget);
  PangoLanguage* language = LanguageOfCharset(description.charset);
  pango_context_set_language(context, language);
  PangoFontDescription* wanted = pango_font_description_new();
  pango_font_description_set_family(wanted, description.fontFace.c_str());
  pango_font_description_set_size(wanted, description.fontPoints * PANGO_SCALE);
  pango_font_description_set_weight(wanted, static_cast<PangoWeight>(description.fontWeight));
  // Loaded to learn which family really stands in for the wanted face. The measuring below and the
  // style sheet both use that family, so the base units fit the text that is drawn.
  PangoFont* font = pango_context_load_font(context, wanted);
  bool found = false;
  if (font != nullptr) {
    PangoFontDescription* described = pango_font_describe(font);
    // The name belongs to the description, so it is copied before the description is freed.
    const char* name = pango_font_description_get_family(described);
    *family = name != nullptr ? name : description.fontFace;
    pango_font_description_free(described);
    g_object_unref(font);

    pango_font_description_set_family(wanted, family->c_str());
    // The width of the whole alphabet on one line gives the average letter width. The height is
    // ascent plus descent, each rounded to whole pixels on its own.
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, wanted);
    pango_layout_set_text(layout, kBaseUnitAlphabet, -1);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, wanted, language);
    const int height = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics)) +
                       PANGO_PIXELS(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    *base = BaseUnitsFromAlphabet(width, height);
    // An alphabet narrower than 26 pixels gives a horizontal unit of 0, which would map every
    // width to 0, so such a font counts as not found.
    found = base->x > 0 && base->y > 0;
  }
  pango_font_description_free(wanted);
  g_object_unref(context);
  return found;
}

// Moves all four edges inward: 100 by 50 at (10, 10) inset by 1 becomes 98 by 48 at (11, 11).
PixelRect Inset(PixelRect rect, int32_t by) {
  return PixelRect{rect.x + by, rect.y + by, rect.width - 2 * by, rect.height - 2 * by};
}

// A centred picture keeps its size: it is cut where the control is smaller
// (offsets truncate toward zero, as the control computes them).
PixelRect CentredImage(const PixelRect& client, int32_t width, int32_t height) {
  // For a client 100 wide and a picture 131 wide the offset is -31 / 2 = -15: 15 pixels are cut on
  // the left and 16 on the right.
  return PixelRect{client.x + (client.width - width) / 2, client.y + (client.height - height) / 2, width, height};
}

// The area a picture may fill, inside the border if there is one. Layout and drawing both ask
// here, so the picture's place and the clip agree.
PixelRect ImageClient(const ControlState& state) {
  return (state.control.style & kStyleBorder) ? Inset(state.rect, kBorder) : state.rect;
}

// The controls' pixels and, for bitmap controls, their pictures.
void LayOutControls(InstanceHandle instance, const DialogTemplate& description, BaseUnits base, Dialog* dialog,
                    std::vector<std::unique_ptr<ControlState>>* controls) {
  // Keeps the template's order, which ComputeDialogLayout reports and BuildDialog walks backwards.
  // An unreadable picture is no error: the control stays, with a null bitmap and an empty image
  // rectangle.
  for (const ControlTemplate& control : description.controls) {
    auto state = std::make_unique<ControlState>();
    state->control = control;
    state->rect = MapDialogRect(control.rect, base);
    state->image = PixelRect{0, 0, 0, 0};
    state->bitmap = nullptr;
    state->dialog = dialog;
    if (control.kind == ControlKind::Static && (control.style & kStyleBitmap)) {
      state->bitmap = LoadPicture(instance, control.image, kResourceTypeBitmap);
      if (state->bitmap != nullptr) {
        const int32_t width = gdk_pixbuf_get_width(state->bitmap);
        const int32_t height = gdk_pixbuf_get_height(state->bitmap);
        const PixelRect client = ImageClient(*state);
        // Centred or not, the picture keeps its own size; without centring it starts at the
        // client's top left corner.
        state->image = (control.style & kStyleCenterImage) ? CentredImage(client, width, height)
                                                           : PixelRect{client.x, client.y, width, height};
      }
    }
    controls->push_back(std::move(state));
  }
}

// A bitmap control: the picture, the rest of the control in the colour of
// the picture's first pixel, and the thin border.
gboolean DrawBitmapControl(GtkWidget*, cairo_t* cr, gpointer data) {
  const ControlState& state = *static_cast<const ControlState*>(data);
  const PixelRect client = ImageClient(state);
  // Cairo's origin is the widget's corner, while the stored rectangles count from the window's, so
  // the control's position is subtracted.
  const double left = client.x - state.rect.x;
  const double top = client.y - state.rect.y;
  cairo_save(cr);
  // The clip cuts an oversized picture and keeps the fill off the border; cairo_restore lifts it
  // before the border is stroked.
  cairo_rectangle(cr, left, top, client.width, client.height);
  cairo_clip(cr);
  if (state.bitmap != nullptr) {
    const guchar* pixels = gdk_pixbuf_read_pixels(state.bitmap);
    cairo_set_source_rgb(cr, pixels[0] / 255.0, pixels[1] / 255.0, pixels[2] / 255.0);
    cairo_paint(cr);
    gdk_cairo_set_source_pixbuf(cr, state.bitmap, state.image.x - state.rect.x, state.image.y - state.rect.y);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  if (state.control.style & kStyleBorder) {
    cairo_set_source_rgb(cr, 0.32, 0.32, 0.32);
    cairo_set_line_width(cr, kBorder);
    // A one-pixel line centred on half coordinates covers whole pixels: for a width of 100 it runs
    // from 0.5 to 99.5 and fills columns 0 and 99.
    cairo_rectangle(cr, 0.5, 0.5, state.rect.width - 1.0, state.rect.height - 1.0);
    cairo_stroke(cr);
  }
  return FALSE;
}

// A button whose id is 1 or 2 sends the same message as Enter or Escape, so the procedure needs
// one branch for both.
void OnButtonClicked(GtkButton*, gpointer data) {
  const ControlState& state = *static_cast<const ControlState*>(data);
  Dialog* dialog = state.dialog;
  dialog->procedure(dialog, DialogMessage::Command, static_cast<uintptr_t>(state.control.id), 0);
}

// Tests the template rectangles, half open, so that neighbours do not share a pixel: a button at x
// 10 with width 75 takes 10 up to but not including 85.
bool IsOnButton(const Dialog& dialog, double x, double y) {
  for (const auto& state : dialog.controls) {
    if (state->control.kind != ControlKind::Button) continue;
    const PixelRect& r = state->rect;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

// A left press that no button takes becomes the window's own; a press on a
// button (its sunken edge included) is the button's.
gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  Dialog* dialog = static_cast<Dialog*>(data);
  // GDK reports double and triple clicks as further events besides the plain presses; those and
  // the other mouse buttons are left to GTK.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (IsOnButton(*dialog, event->x, event->y)) return FALSE;
  // Each coordinate keeps its low 16 bits, and the shift binds before the or: x 10 and y 20 give
  // 10 | 1310720 = 1310730.
  const intptr_t x = static_cast<intptr_t>(event->x) & 0xFFFF;
  const intptr_t y = static_cast<intptr_t>(event->y) & 0xFFFF;
  // The event belongs to GTK and ends with this handler, so BeginCaptionMove may see it only while
  // the procedure runs.
  dialog->press = event;
  dialog->procedure(dialog, DialogMessage::LeftButtonDown, 1, x | y << 16);
  dialog->press = nullptr;
  return TRUE;
}

// Enter and Escape ask for the OK and Cancel commands rather than reaching
// the focused button; Tab and Space keep their usual work.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  Dialog* dialog = static_cast<Dialog*>(data);
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      dialog->procedure(dialog, DialogMessage::Command, kCommandOk, 0);
      // TRUE stops the window's own key handling, which would go on to activate the focused
      // button.
      return TRUE;
    case GDK_KEY_Escape:
      dialog->procedure(dialog, DialogMessage::Command, kCommandCancel, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returning FALSE would let GTK destroy the window while DialogBoxParam still uses it and its loop
// still runs.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Dialog* dialog = static_cast<Dialog*>(data);
  dialog->procedure(dialog, DialogMessage::Close, 0, 0);
  return TRUE;  // the window stays until the procedure ends the dialog
}

// The provider serves the whole screen, so each rule is tied to the dialog's widget name and
// leaves the information box alone. Size and weight are those MeasureDialogFont measured with;
// another value here would make texts outgrow their rectangles.
std::string DialogCss(const Dialog& dialog) {
  const std::string scope = std::string("#") + kDialogWidgetName;
  std::string family;
  // A quote or a backslash would change where the quoted CSS name ends, so both are dropped.
  for (char c : dialog.fontFamily)
    if (c != '"' && c != '\\') family += c;
  // A size request is only a minimum: without the button rule the theme's own minimum size and
  // padding could push a button past its template rectangle.
  return scope + ", " + scope + " * { font-family: \"" + family + "\"; font-size: " +
         std::to_string(dialog.description.fontPoints) + "pt; font-weight: " +
         std::to_string(dialog.description.fontWeight) + "; }\n" +
         scope + " button { min-height: 0; min-width: 0; padding: 0 2px; border-radius: 2px; }\n" +
         scope + " frame.client-edge > border { border-color: #8a8a8a; }\n";
}

// The state goes to the signals as their data, so it must outlive the widget; the order in
// DestroyDialog sees to that.
GtkWidget* MakeControlWidget(ControlState* state) {
  const ControlTemplate& control = state->control;
  switch (control.kind) {
    case ControlKind::Static: {
      if (control.style & kStyleBitmap) {
        GtkWidget* area = gtk_drawing_area_new();
        g_signal_connect(area, "draw", G_CALLBACK(DrawBitmapControl), state);
        return area;
      }
      GtkWidget* label = gtk_label_new(control.text.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      return label;
    }
    case ControlKind::GroupBox: {
      // Null rather than an empty text makes a frame with no label widget, so its line has no gap.
      GtkWidget* frame = gtk_frame_new(control.text.empty() ? nullptr : control.text.c_str());
      gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_ETCHED_IN);
      return frame;
    }
    case ControlKind::Button: {
      GtkWidget* button = gtk_button_new_with_label(control.text.c_str());
      gtk_widget_set_can_focus(button, (control.style & kStyleTabStop) != 0);
      gtk_widget_set_can_default(button, (control.style & kStyleDefaultButton) != 0);
      g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), state);
      return button;
    }
  }
  return nullptr;
}

// The widget placed on the window for a control: the control itself, or
// for a sunken edge a frame around it. A group box without text draws its
// line where the middle of a text would be.
void PlaceControl(Dialog* dialog, ControlState* state) {
  GtkWidget* widget = MakeControlWidget(state);
  PixelRect place = state->rect;
  // With a vertical base unit of 16 the top moves down by 8 and the height shrinks by 8, so the
  // bottom line stays where the template puts it.
  if (state->control.kind == ControlKind::GroupBox && state->control.text.empty()) {
    place.y += dialog->base.y / 2;
    place.height -= dialog->base.y / 2;
  }
  // The outer size stays the template's and the control shrinks inside it: 100 by 30 leaves 96 by
  // 26. The class name is the one DialogCss colours.
  if (state->control.exStyle & kExStyleClientEdge) {
    GtkWidget* edge = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(edge), GTK_SHADOW_IN);
    gtk_style_context_add_class(gtk_widget_get_style_context(edge), "client-edge");
    gtk_widget_set_size_request(widget, place.width - 2 * kClientEdge, place.height - 2 * kClientEdge);
    gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(edge), widget);
    widget = edge;
  }
  gtk_widget_set_size_request(widget, place.width, place.height);
  gtk_fixed_put(GTK_FIXED(dialog->fixed), widget, place.x, place.y);
}

// The window goes first, because its widgets draw from the bitmaps and its handlers point at the
// states. Also takes a dialog that was only partly built.
void DestroyDialog(Dialog* dialog) {
  if (dialog->window != nullptr) gtk_widget_destroy(dialog->window);
  for (auto& state : dialog->controls)
    if (state->bitmap != nullptr) g_object_unref(state->bitmap);
  if (dialog->css != nullptr) {
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(dialog->css));
    g_object_unref(dialog->css);
  }
  if (dialog->loop != nullptr) g_main_loop_unref(dialog->loop);
}

// The window and its controls, hidden; false with a reason.
bool BuildDialog(InstanceHandle instance, uint16_t templateId, Dialog* dialog, std::string* error) {
  // On false the dialog may be half built; the caller still has to pass it to DestroyDialog.
  if (!LoadTemplate(instance, templateId, &dialog->description, error)) return false;
  const DialogTemplate& description = dialog->description;
  dialog->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(dialog->window);
  gtk_widget_set_name(dialog->window, kDialogWidgetName);
  if (!MeasureDialogFont(dialog->window, description, &dialog->fontFamily, &dialog->base)) {
    *error = "no font for \"" + description.fontFace + "\"";
    return false;
  }
  // The style sheet needs the measured family, and all pixel sizes below need the base units, so
  // neither can come before the measuring.
  dialog->css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(dialog->css, DialogCss(*dialog).c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(dialog->css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // The template's size is that of the client area: it goes to the container, and a caption is
  // added outside it.
  const PixelRect frame = MapDialogRect(description.rect, dialog->base);
  gtk_window_set_decorated(window, (description.style & kStyleCaption) != 0);
  gtk_window_set_resizable(window, FALSE);
  if (description.style & kStyleCenter)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  else
    gtk_window_move(window, frame.x, frame.y);

  dialog->fixed = gtk_fixed_new();
  gtk_widget_set_size_request(dialog->fixed, frame.width, frame.height);
  gtk_container_add(GTK_CONTAINER(window), dialog->fixed);
  LayOutControls(instance, description, dialog->base, dialog, &dialog->controls);
  // The first control of the template is on top: place them from the last.
  for (auto it = dialog->controls.rbegin(); it != dialog->controls.rend(); ++it) PlaceControl(dialog, it->get());

  gtk_widget_add_events(dialog->window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(dialog->window, "button-press-event", G_CALLBACK(OnButtonPress), dialog);
  g_signal_connect(dialog->window, "key-press-event", G_CALLBACK(OnKeyPress), dialog);
  g_signal_connect(dialog->window, "delete-event", G_CALLBACK(OnDelete), dialog);
  // Shows the container and controls but not the window, then realizes the window, so InitDialog
  // works on one that exists in full but is still hidden.
  gtk_widget_show_all(dialog->fixed);
  gtk_widget_realize(dialog->window);
  return true;
}

// A box without an owner is meant: it keeps the main window usable.
void FilterGtkMessages(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  // A message without text skips the search and goes to the default handler, as other messages do.
  if (message != nullptr && std::strstr(message, "mapped without a transient parent") != nullptr) return;
  g_log_default_handler(domain, level, message, data);
}

}  // namespace

bool InitWindowSystem() {
  // Unlike gtk_init, this returns when no display can be opened instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // Covers the Gtk domain at message level; its warnings and errors keep their usual handler.
  g_log_set_handler("Gtk", G_LOG_LEVEL_MESSAGE, FilterGtkMessages, nullptr);
  return true;
}

intptr_t DialogBoxParam(InstanceHandle instance, uint16_t templateId, Dialog* owner, DialogProcedure procedure,
                        intptr_t initParam, std::string* error) {
  Dialog dialog{};
  dialog.procedure = procedure;
  if (!BuildDialog(instance, templateId, &dialog, error)) {
    DestroyDialog(&dialog);
    return -1;
  }
  if (owner != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog.window), GTK_WINDOW(owner->window));
  // Each dialog has a loop of its own, so one opened from another's procedure can end without
  // ending its owner's loop.
  dialog.loop = g_main_loop_new(nullptr, FALSE);
  procedure(&dialog, DialogMessage::InitDialog, 0, initParam);
  // A modal dialog is shown whether or not its template says visible.
  if (!dialog.ended) {
    // A quit sent before the loop runs would be lost, as g_main_loop_run marks the loop as running
    // again; the ended flag covers a dialog that InitDialog ended.
    gtk_widget_show(dialog.window);
    g_main_loop_run(dialog.loop);
  }
  const intptr_t result = dialog.result;
  DestroyDialog(&dialog);
  return result;
}

// Destroys nothing: the loop returns to DialogBoxParam after the current event, so the procedure
// may go on using the dialog until it returns. A second call replaces the result.
void EndDialog(Dialog* dialog, intptr_t result) {
  dialog->result = result;
  dialog->ended = true;
  if (dialog->loop != nullptr) g_main_loop_quit(dialog->loop);
}

bool SetLayeredOpacity(Dialog* dialog, uint8_t alpha) {
  if (!(dialog->description.exStyle & kExStyleLayered)) return false;
  // GTK takes 0 to 1, so an alpha of 128 becomes about 0.502.
  gtk_widget_set_opacity(dialog->window, alpha / 255.0);
  return true;
}

Icon* LoadIcon(InstanceHandle instance, uint16_t id) {
  GdkPixbuf* pixbuf = LoadPicture(instance, id, kResourceTypeIcon);
  if (pixbuf == nullptr) return nullptr;
  return new Icon{pixbuf};  // kept for the process, as a loaded icon is
}

void SetSmallIcon(Dialog* dialog, Icon* icon) {
  // GTK takes its own reference, so one icon can serve several windows.
  if (icon != nullptr) gtk_window_set_icon(GTK_WINDOW(dialog->window), icon->pixbuf);
}

void SetWindowText(Dialog* dialog, const std::string& text) {
  gtk_window_set_title(GTK_WINDOW(dialog->window), text.c_str());
}

std::string GetWindowText(Dialog* dialog) {
  // The title is null until one is set, and it belongs to the window, so the caller gets a copy.
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog->window));
  return title != nullptr ? title : "";
}

void BeginCaptionMove(Dialog* dialog) {
  GtkWindow* window = GTK_WINDOW(dialog->window);
  const GdkEventButton* press = dialog->press;
  if (press != nullptr) {
    // Let go of the implicit grab of the press, then hand the move to the
    // window manager, which follows the pointer until the button is up.
    gdk_seat_ungrab(gdk_device_get_seat(press->device));
    gtk_window_begin_move_drag(window, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                               static_cast<gint>(press->y_root), press->time);
    return;
  }
  // Outside LeftButtonDown there is no press to take over, so the move starts from the pointer's
  // present place, as if by the primary button.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(dialog->window));
  gint x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void ShowInformationBox(Dialog* owner, const std::string& text, const std::string& caption) {
  GtkWindow* parent = owner != nullptr ? GTK_WINDOW(owner->window) : nullptr;
  // The text goes through "%s" so that a percent sign in it is not read as a format. With an
  // owner, the box is destroyed along with it.
  GtkWidget* box = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags{},
                                          GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  // Message boxes of this toolkit no longer draw their kind's icon by
  // themselves; the information box shows it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* image = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  // The box is shown without a loop of its own, so it must destroy itself; closing it also counts
  // as a response. The plus turns the lambda into the plain function pointer that G_CALLBACK can
  // cast.
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   nullptr);
  gtk_widget_show(box);
}

void ExitProcess(int code) {
  // The flush must come first: _exit writes out no stdio buffers and runs no exit handlers or
  // static destructors.
  std::fflush(nullptr);
  _exit(code);
}

// Follows BuildDialog's steps for font, base units and controls, so a change to the measuring
// there belongs here too. The layout is left untouched on failure.
bool ComputeDialogLayout(InstanceHandle instance, uint16_t templateId, DialogLayout* layout, std::string* error) {
  Dialog dialog{};
  // Nothing has been allocated yet, so this return needs no DestroyDialog; the later ones do.
  if (!LoadTemplate(instance, templateId, &dialog.description, error)) return false;
  // Stays hidden; it is there to give the font measuring its Pango context.
  dialog.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!MeasureDialogFont(dialog.window, dialog.description, &dialog.fontFamily, &dialog.base)) {
    *error = "no font for \"" + dialog.description.fontFace + "\"";
    DestroyDialog(&dialog);
    return false;
  }
  LayOutControls(instance, dialog.description, dialog.base, &dialog, &dialog.controls);
  const PixelRect frame = MapDialogRect(dialog.description.rect, dialog.base);
  layout->fontFamily = dialog.fontFamily;
  layout->base = dialog.base;
  layout->width = frame.width;
  layout->height = frame.height;
  layout->controls.clear();
  for (const auto& state : dialog.controls)
    layout->controls.push_back(ControlLayout{state->control.id, state->control.kind, state->rect, state->image});
  DestroyDialog(&dialog);
  return true;
}

}  // namespace xmloop::platform
