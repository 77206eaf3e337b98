#pragma once
// The engine object. For now it carries only what the command-line road hands to the batch search.
#include <string>

namespace sorvelin {

class TDVezere {
 public:
  std::string FSourceListFile;
  std::string FTargetListFile;
  std::string FOutputFile;
  // Set by "-p"; reserved, read by nothing yet.
  bool FPSwitch = false;
};

}  // namespace sorvelin
