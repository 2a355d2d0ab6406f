// PLACEHOLDER: replaced by the play command.
#include "cli/Commands.h"

namespace xmloop::cli {
int RunPlay(const PlayOptions& options) {
  PrintFileError(options.file, "play is not built yet");
  return 1;
}
}  // namespace xmloop::cli
