// The render settings of the public interface: xmloop_set_param and
// xmloop_get_param. A setting is only stored here: the song's block loop
// hands the rate and the interpolation to the engine at the start of its
// next block, and the frames it gives pass through the stage.
#include "api/Refusal.h"
#include "song/SongState.h"
#include "xmloop/xmloop.h"

namespace {

bool InRange(int32_t value, int32_t lowest, int32_t highest) { return value >= lowest && value <= highest; }

}  // namespace

extern "C" {
int32_t xmloop_set_param(xmloop_song* song, int32_t param, int32_t value) {
  if (song == nullptr) return 0;
  xmloop::RenderSettings& settings = song->settings;
  const auto outOfRange = [song](const char* reason) { return xmloop::Refuse(*song, XMLOOP_ERROR_RANGE, reason); };
  switch (param) {
    case XMLOOP_PARAM_SAMPLE_RATE:
      if (!InRange(value, XMLOOP_SAMPLE_RATE_MIN, XMLOOP_SAMPLE_RATE_MAX)) {
        return outOfRange("a sample rate is 8000 to 192000 frames per second");
      }
      settings.sampleRate = value;
      return 1;
    case XMLOOP_PARAM_INTERPOLATION:
      if (!InRange(value, XMLOOP_INTERPOLATION_NONE, XMLOOP_INTERPOLATION_SINC)) {
        return outOfRange("no such interpolation");
      }
      settings.interpolation = value;
      return 1;
    case XMLOOP_PARAM_STEREO_SEPARATION:
      if (!InRange(value, 0, XMLOOP_STEREO_SEPARATION_MAX)) return outOfRange("a stereo separation is 0 to 200 percent");
      settings.separation = value;
      break;
    case XMLOOP_PARAM_GAIN_MILLIBEL:
      if (!InRange(value, XMLOOP_GAIN_MILLIBEL_MIN, XMLOOP_GAIN_MILLIBEL_MAX)) {
        return outOfRange("a gain is -6000 to 1200 millibel");
      }
      settings.gainMillibel = value;
      break;
    default:
      return outOfRange("no such setting");
  }
  settings.stage = xmloop::MakeOutputStage(settings.separation, settings.gainMillibel);
  return 1;
}

int32_t xmloop_get_param(const xmloop_song* song, int32_t param, int32_t* value) {
  if (song == nullptr) return 0;
  if (value == nullptr) return xmloop::Refuse(*song, XMLOOP_ERROR_ARGUMENT, "nowhere to put the value");
  const xmloop::RenderSettings& settings = song->settings;
  switch (param) {
    case XMLOOP_PARAM_SAMPLE_RATE:
      *value = settings.sampleRate;
      return 1;
    case XMLOOP_PARAM_INTERPOLATION:
      *value = settings.interpolation;
      return 1;
    case XMLOOP_PARAM_STEREO_SEPARATION:
      *value = settings.separation;
      return 1;
    case XMLOOP_PARAM_GAIN_MILLIBEL:
      *value = settings.gainMillibel;
      return 1;
    default:
      return xmloop::Refuse(*song, XMLOOP_ERROR_RANGE, "no such setting");
  }
}

}  // extern "C"
