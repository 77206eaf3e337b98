#include "app/platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

namespace sorvelin {

std::string ModuleFolder() {
  if (const char* dir = std::getenv(kModuleDirVariable); dir && *dir) {
    std::string folder(dir);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // The modules are installed beside the core, so the core's own file tells where they are,
  // wherever the tree was built or installed.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) && info.dli_fname) {
    std::string path(info.dli_fname);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) return slash == 0 ? "/" : path.substr(0, slash);
  }
  // Never the current folder, where anyone could have put a file of a module's name.
  return {};
}

std::string ModuleFileName(std::string_view name) {
  return "libsorvelin_" + std::string(name) + ".so";
}

LazyModule::LazyModule(std::string name, std::string folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

std::string LazyModule::Folder() const {
  return folder_.empty() ? ModuleFolder() : folder_;
}

bool LazyModule::Present() const {
  const std::string folder = Folder();
  struct stat st {};
  return !folder.empty() && ::stat((folder + "/" + ModuleFileName(name_)).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

void* LazyModule::Entry() {
  std::call_once(once_, [this] { Load(); });
  return entry_;
}

void LazyModule::Load() {
  const std::string folder = Folder();
  if (folder.empty()) {
    error_ = "cannot load the module " + ModuleFileName(name_) + ": its folder is unknown";
    return;
  }
  const std::string path = folder + "/" + ModuleFileName(name_);
  // RTLD_LOCAL: one module's libraries stay out of the global scope, where they could otherwise
  // bind symbols of another module's libraries of the same name. RTLD_NOW: a module with an
  // unresolved symbol fails here, with the reason, not in the middle of a decode.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    std::string reason = text ? text : "unknown error";
    // The loader's text starts with the file it could not load: the module itself, which the
    // message names anyway, or the missing library, which it must name.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    error_ = "cannot load the module " + path + ": " + reason;
    return;
  }
  const std::string symbol = "sorvelin_module_" + name_;
  auto* entry = reinterpret_cast<void* (*)(int)>(dlsym(handle, symbol.c_str()));
  if (!entry) {
    error_ = "the module " + path + " has no entry point " + symbol;
    dlclose(handle);
    return;
  }
  entry_ = entry(kModuleAbi);
  if (!entry_) {
    error_ = "the module " + path + " belongs to another build of the program";
    dlclose(handle);
  }
  // A loaded module stays loaded: its objects are handed out for the life of the process.
}

LazyModule& Module(std::string_view name) {
  static std::mutex lock;
  // Node-based: the modules handed out never move.
  static std::map<std::string, LazyModule, std::less<>> modules;
  std::lock_guard<std::mutex> guard(lock);
  auto it = modules.find(name);
  if (it == modules.end()) it = modules.try_emplace(std::string(name), std::string(name)).first;
  return it->second;
}

}  // namespace sorvelin
