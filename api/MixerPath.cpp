// Which of the mixer's code paths the library runs, for a tool's version
// line.
#include "mixer/Mixer.h"
#include "xmloop/xmloop.h"

extern "C" const char* xmloop_mixer_path(void) { return xmloop::MixerPathName(xmloop::ActiveMixerPath()); }
