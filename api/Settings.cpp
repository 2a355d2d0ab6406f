// The render settings of the public interface: xmloop_set_param and
// xmloop_get_param. A setting is only stored here: the song's block loop
// hands the rate and the interpolation to the engine at the start of its
// next block, and the frames it gives pass through the stage.
#include "song/SongState.h"
#include "xmloop/xmloop.h"

namespace {

bool InRange(int32_t value, int32_t lowest, int32_t highest) { return value >= lowest && value <= highest; }

}  // namespace

extern "C" {
int xmloop_set_param(xmloop_song* song, int param, int32_t value) {
  if (song == nullptr) return 0;
  xmloop::RenderSettings& settings = song->settings;
  switch (param) {
    case XMLOOP_PARAM_SAMPLE_RATE:
      if (!InRange(value, XMLOOP_SAMPLE_RATE_MIN, XMLOOP_SAMPLE_RATE_MAX)) return 0;
      settings.sampleRate = value;
      return 1;
    case XMLOOP_PARAM_INTERPOLATION:
      if (!InRange(value, XMLOOP_INTERPOLATION_NONE, XMLOOP_INTERPOLATION_SINC)) return 0;
      settings.interpolation = value;
      return 1;
    case XMLOOP_PARAM_STEREO_SEPARATION:
      if (!InRange(value, 0, XMLOOP_STEREO_SEPARATION_MAX)) return 0;
      settings.separation = value;
      break;
    case XMLOOP_PARAM_GAIN_MILLIBEL:
      if (!InRange(value, XMLOOP_GAIN_MILLIBEL_MIN, XMLOOP_GAIN_MILLIBEL_MAX)) return 0;
      settings.gainMillibel = value;
      break;
    default:
      return 0;
  }
  settings.stage = xmloop::MakeOutputStage(settings.separation, settings.gainMillibel);
  return 1;
}

int32_t xmloop_get_param(const xmloop_song* song, int param) {
  if (song == nullptr) return 0;
  const xmloop::RenderSettings& settings = song->settings;
  switch (param) {
    case XMLOOP_PARAM_SAMPLE_RATE:
      return settings.sampleRate;
    case XMLOOP_PARAM_INTERPOLATION:
      return settings.interpolation;
    case XMLOOP_PARAM_STEREO_SEPARATION:
      return settings.separation;
    case XMLOOP_PARAM_GAIN_MILLIBEL:
      return settings.gainMillibel;
    default:
      return 0;
  }
}

}  // extern "C"
