// The settings reach the engine's option values: the variant switches, "Cropped copies" among them.
#include <gtest/gtest.h>

#include "config/engine_options.h"
#include "config/settings.h"
#include "engine/features.h"

namespace sorvelin {
namespace {

TEST(EngineOptions, CroppedCopiesReachTheComparisonAndTheLoader) {
  for (const bool crops : {false, true}) {
    SCOPED_TRACE(crops);
    TSettings s;
    s.Crops = crops;
    EXPECT_EQ(CompareOptionsFrom(s).Crops, crops);
    EXPECT_EQ((EnabledVariants(s) & kFeaturesRequest) != 0, crops);
    const TScanOptions scan = ScanOptionsFrom(s);
    EXPECT_EQ(scan.Compare.Crops, crops);
    EXPECT_EQ((scan.Load.Variants & kFeaturesRequest) != 0, crops);
    EXPECT_EQ(BatchOptionsFrom(s).Compare.Crops, crops);
  }
}

}  // namespace
}  // namespace sorvelin
