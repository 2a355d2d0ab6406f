// PLACEHOLDER: replaced by the info command.
#include "cli/Commands.h"

namespace xmloop::cli {
int RunInfo(const InfoOptions& options) {
  PrintFileError(options.file, "info is not built yet");
  return 1;
}
}  // namespace xmloop::cli
