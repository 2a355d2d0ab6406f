// make-art: draws the banner and the icon into a folder, assets/ by default.
//   make-art [FOLDER] [--preview PREVIEW_FOLDER]
// With --preview it also writes PNG copies (the icon at 64 and 16 pixels too)
// for a look with any picture viewer.
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/make-art/Drawing.h"
#include "tools/make-art/ImageFiles.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (xmloop::art::WriteWhole(path, bytes)) {
    std::printf("make-art: wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
    return true;
  }
  std::fprintf(stderr, "make-art: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = "assets";
  std::string preview;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
      preview = argv[++i];
    } else if (argv[i][0] != '-') {
      folder = argv[i];
    } else {
      std::fprintf(stderr, "usage: make-art [FOLDER] [--preview PREVIEW_FOLDER]\n");
      return 2;
    }
  }

  cairo_surface_t* banner = xmloop::art::DrawBanner();
  cairo_surface_t* icon = xmloop::art::DrawIcon(xmloop::art::kIconSize);
  bool ok = Save(folder + "/banner.bmp", xmloop::art::BitmapFile(banner)) &&
            Save(folder + "/icon.ico", xmloop::art::IconFile(icon));
  if (ok && !preview.empty()) {
    cairo_surface_t* small = xmloop::art::DrawIcon(16);
    ok = cairo_surface_write_to_png(banner, (preview + "/banner.png").c_str()) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_write_to_png(icon, (preview + "/icon-64.png").c_str()) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_write_to_png(small, (preview + "/icon-16.png").c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(small);
    if (!ok) std::fprintf(stderr, "make-art: cannot write the previews in %s\n", preview.c_str());
  }
  cairo_surface_destroy(icon);
  cairo_surface_destroy(banner);
  cairo_debug_reset_static_data();  // lets a leak checker see a clean exit
  return ok ? 0 : 1;
}
