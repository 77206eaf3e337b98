#include "engine/batch_search.h"

namespace sorvelin {

// The search itself arrives with the signature cache; the command line is already validated.
void BatchSearch(TDVezere&, TSettings&, const std::string&) {}

}  // namespace sorvelin
