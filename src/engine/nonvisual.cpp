#include "engine/nonvisual.h"

namespace sorvelin {

// The non-visual methods are not available yet: every record leaves the scan and no pair matches.
bool PreprocessNonVisual(const TNonVisualContext&, TDImage&) {
  return false;
}

void CompareNonVisual(const TNonVisualContext&, TDImage&, TDImage&) {}

}  // namespace sorvelin
