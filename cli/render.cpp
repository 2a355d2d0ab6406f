// PLACEHOLDER: replaced by the render command.
#include "cli/Commands.h"

namespace xmloop::cli {
int RunRender(const RenderOptions& options) {
  PrintFileError(options.file, "render is not built yet");
  return 1;
}
}  // namespace xmloop::cli
