#pragma once
// Sets (or unsets) an environment variable for one scope and puts the old value back after it.
// TZ changes are made known to the C library at once, since localtime_r does not look again.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace sorvelin::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const char* value) {
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
    if (name_ == "TZ") tzset();
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace sorvelin::test
