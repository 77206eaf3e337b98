#pragma once
// The visual comparison of one image A against its candidates: the similarity of a pair is the
// correlation of their signatures over the variant pairs the settings enable, with a bound that
// rules out, at a fraction of a correlation's cost, pairs that cannot reach the threshold.
#include "engine/compare_options.h"
#include "engine/compare_phase.h"
#include "engine/compare_table.h"
