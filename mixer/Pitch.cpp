// PLACEHOLDER: replaced by the pitch arithmetic.
#include "mixer/Pitch.h"

namespace xmloop {
double PowerOfTwoWithBase(double) { return 0; }
int32_t NotePeriod(int32_t, int32_t) { return 0; }
int32_t LinearNotePeriod(int32_t note, int32_t finetune) { return 7680 - 64 * note - finetune / 2; }
int32_t PeriodFrequency(int32_t, int32_t, bool) { return 100; }
Step FrequencyStep(int32_t) { return {0, 0}; }
}  // namespace xmloop
