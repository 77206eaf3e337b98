/*
 * Keeps one process-wide cache opener that SetDefaultCacheOpener replaces and DefaultCacheOpener
 * returns as a copy, both under one mutex.
 */
#include <mutex>

#include "engine/signature_cache.h"

namespace sorvelin {

namespace {
std::mutex opener_lock;
TCacheOpener& Installed() {
  static TCacheOpener opener;
  return opener;
}
}  // namespace

void SetDefaultCacheOpener(TCacheOpener opener) {
  std::lock_guard<std::mutex> guard(opener_lock);
  Installed() = std::move(opener);
}

TCacheOpener DefaultCacheOpener() {
  std::lock_guard<std::mutex> guard(opener_lock);
  return Installed();
}

}  // namespace sorvelin
