#pragma once
// Program-wide texts, set once by the entry routine before anything else runs.
#include <string>

#include "app/build_info.h"

namespace sorvelin {

inline constexpr bool Is32BitBuild = SORVELIN_32BIT != 0;

extern std::string ProductName;
extern std::string AppVersion;
extern std::string AppTitle;
extern std::string RegistryRoot;

// The build's four-part version text ("major.minor.release.build").
std::string GetAppVersion();

// Fills the texts above.
void InitAppInfo();

}  // namespace sorvelin
