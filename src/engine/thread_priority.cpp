#include "engine/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sorvelin {
namespace {

// getpriority may legitimately return -1, so errors are told apart through errno.
int NiceOf(id_t id) {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, id);
  return errno == 0 ? nice : 0;
}

}  // namespace

int PriorityNiceOffset(int priority) {
  // Spread over the nice range so that each step is felt by the scheduler (one nice step is
  // only about 10 % of CPU share), with the ends at the kernel's limits.
  static constexpr int kOffsets[] = {19, 10, 5, 0, -5, -10, -20};
  if (priority < 0 || priority > 6) return 0;
  return kOffsets[priority];
}

int PriorityNiceValue(int priority) {
  // With PRIO_PROCESS and the process id, Linux answers for the main thread, which is never
  // re-prioritised; the calling thread's own value may already carry an earlier setting.
  const int base = NiceOf(static_cast<id_t>(getpid()));
  return std::clamp(base + PriorityNiceOffset(priority), -20, 19);
}

bool SetCurrentThreadPriority(int priority) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), PriorityNiceValue(priority)) == 0;
}

int CurrentThreadNice() {
  return NiceOf(static_cast<id_t>(gettid()));
}

}  // namespace sorvelin
