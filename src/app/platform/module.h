#pragma once
// Parts of the program that need large outside libraries (ImageMagick, libheif, LibRaw, Exiv2,
// libsystemd, ...) are shared objects loaded the first time they are needed: a process that never
// needs one never pays for loading its libraries, and one whose module is missing or broken still
// starts and does everything else.
//
// A module libsorvelin_<name>.so exports one function, sorvelin_module_<name>, that returns the
// address of what it provides (an ImageDecoder, the EXIF reader, the login manager's bus) when
// asked with this build's interface version, and null otherwise.
#include <mutex>
#include <string>
#include <string_view>

namespace sorvelin {

// Raised whenever the objects that cross between the core and a module change their layout; a
// module of another build is then refused instead of misread.
inline constexpr int kModuleAbi = 1;

// The environment variable that names another folder to load modules from.
inline constexpr const char* kModuleDirVariable = "SORVELIN_MODULE_DIR";

// $SORVELIN_MODULE_DIR when set and not empty, else the folder of the core library itself (the
// build tree's lib/, or <prefix>/lib/sorvelin once installed). Ends without a separator; empty
// when neither is known.
std::string ModuleFolder();

// "libsorvelin_<name>.so"
std::string ModuleFileName(std::string_view name);

// One module, loaded at most once however many threads ask at the same time. A module that fails
// to load stays failed for the life of the process, with the reason kept.
class LazyModule {
 public:
  // folder empty: ModuleFolder() at the time of the first load.
  explicit LazyModule(std::string name, std::string folder = {});
  LazyModule(const LazyModule&) = delete;
  LazyModule& operator=(const LazyModule&) = delete;

  // What the module provides, or null when it cannot be loaded (error() then says why).
  void* Entry();
  // Why Entry() gave null: the module's file and the loader's reason, which names the missing
  // library when one of the module's own dependencies is absent.
  const std::string& error() const { return error_; }
  // Whether the module's file is there, without loading it (cheap: one stat).
  bool Present() const;
  const std::string& name() const { return name_; }

 private:
  void Load();
  std::string Folder() const;

  std::string name_;
  std::string folder_;
  std::once_flag once_;
  void* entry_ = nullptr;
  std::string error_;
};

// The process's one instance of the named module.
LazyModule& Module(std::string_view name);

}  // namespace sorvelin

// The entry point of a module, written once in the module's source outside any namespace:
//   SORVELIN_MODULE_ENTRY(heif, &sorvelin::imaging::HeifDecoder())
#define SORVELIN_MODULE_ENTRY(name, provided)                                               \
  extern "C" __attribute__((visibility("default"))) void* sorvelin_module_##name(int abi) { \
    if (abi != ::sorvelin::kModuleAbi) return nullptr;                                      \
    return const_cast<void*>(static_cast<const void*>(provided));                           \
  }
