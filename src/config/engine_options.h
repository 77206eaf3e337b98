#pragma once
// The engine's option values as the settings give them: the engine reads plain structs, taken
// once when a scan or a search is made, and never the settings object itself.
#include <cstdint>

#include "engine/batch_search.h"
#include "engine/comparer.h"
#include "engine/loader.h"
#include "engine/scan_thread.h"

namespace sorvelin {

class TSettings;

// The threshold (Similarity / 100) and the variant pairs the comparison tries.
TCompareOptions CompareOptionsFrom(const TSettings& settings);

// The request mask of every variant the settings enable, the normal one included.
uint16_t EnabledVariants(const TSettings& s);

// The sample size of PrecisionLevel, the enabled variants and how pictures are decoded.
TLoadOptions LoadOptionsFrom(const TSettings& settings);

// The method and its parameters as a result set records them.
TResultMethod MethodFrom(const TSettings& settings);

// Everything a scan reads; the filter is a copy of the settings' filter as it is now.
TScanOptions ScanOptionsFrom(const TSettings& settings);

// Everything the command-line search reads.
TBatchOptions BatchOptionsFrom(const TSettings& settings);

}  // namespace sorvelin
