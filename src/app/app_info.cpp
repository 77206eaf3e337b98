#include "app/app_info.h"

namespace sorvelin {

std::string ProductName = "Sorvelin";
std::string AppVersion;
std::string AppTitle;
std::string RegistryRoot = "\\Software\\Torvanel\\Sorvelin\\";

std::string GetAppVersion() {
  std::string v = SORVELIN_VERSION_TEXT;
  return v.empty() ? "1.0.0.0" : v;
}

void InitAppInfo() {
  ProductName = "Sorvelin";
  AppVersion = GetAppVersion();
  AppTitle = ProductName + " " + AppVersion;
  RegistryRoot = "\\Software\\Torvanel\\Sorvelin\\";
  if (!Is32BitBuild) AppTitle += " (64-bit)";
}

}  // namespace sorvelin
