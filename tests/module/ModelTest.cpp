#include <gtest/gtest.h>

#include "module/Module.h"

namespace xmloop {
namespace {

TEST(ModelTest, InstrumentBeyondTheSongSelectsTheEmptyRecords) {
  Module* module = AllocateModule();
  EXPECT_EQ(&LookUpInstrument(*module, 0), &emptyInstrument);
  EXPECT_EQ(&LookUpSample(*module, 5, 10), &emptySample);
  FreeModule(module);
}

}  // namespace
}  // namespace xmloop
