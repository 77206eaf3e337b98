#include "engine/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "engine/thread_priority.h"

namespace sorvelin {

using Clock = std::chrono::steady_clock;

// One worker thread. Every field is guarded by the core's lock, except `thread`, which only the
// pool's owner touches.
struct TThreadPool::Worker {
  enum class State { kFree, kReserved, kRunning };
  State state = State::kReserved;
  bool has_task = false;  // a handed task the thread has not picked up yet
  bool quit = false;
  bool abandoned = false;
  TTask task;
  std::shared_ptr<TTaskContext> context;
  // When the running task last showed progress, as far as the watchdog has seen, and the
  // progress count it saw then.
  Clock::time_point progress_at;
  std::uint64_t seen_progress = 0;
  std::condition_variable wake;
  std::thread thread;
};

struct TThreadPool::Core {
  std::mutex lock;
  std::condition_variable worker_free;
  std::vector<std::shared_ptr<Worker>> workers;
  // The maximum, lowered when the system refuses to start more threads.
  int capacity = 1;

  // Moves progress_at of every task whose progress count changed since the last look.
  void SampleProgress(Clock::time_point now) {
    for (auto& w : workers) {
      if (w->state != Worker::State::kRunning) continue;
      const std::uint64_t seen = w->context->ProgressCount();
      if (seen != w->seen_progress) {
        w->seen_progress = seen;
        w->progress_at = now;
      }
    }
  }

  bool AnyRunning() const {
    return std::any_of(workers.begin(), workers.end(),
                       [](auto& w) { return w->state == Worker::State::kRunning; });
  }

  // Whether the worker's task has shown no progress for longer than the limit.
  static bool Hung(const Worker& w, Clock::time_point now, Clock::duration limit) {
    return w.state == Worker::State::kRunning && now - w.progress_at > limit;
  }

  // When to look for hung tasks next: not before the waiting thread has waited the limit, and
  // then when the first running task would pass the limit without progress.
  Clock::time_point NextCheck(Clock::time_point wait_start, Clock::time_point now,
                              Clock::duration limit) const {
    if (now < wait_start + limit) return wait_start + limit;
    Clock::time_point next = Clock::time_point::max();
    for (auto& w : workers) {
      if (w->state == Worker::State::kRunning) next = std::min(next, w->progress_at + limit);
    }
    // Nothing runs while another submitter holds every worker reserved: look again later.
    if (next == Clock::time_point::max()) return now + limit;
    // "Longer than the limit" is strict, and a deadline in the past would spin.
    return std::max(next, now) + std::chrono::milliseconds(1);
  }

  // Gives up on a hung worker: its thread is left to finish alone and never returns to the pool.
  static void Abandon(Worker& w, std::vector<std::shared_ptr<TTaskContext>>& abandoned) {
    w.abandoned = true;
    abandoned.push_back(w.context);
    w.thread.detach();
  }
};

TThreadPool::TThreadPool(int maximum, int priority, std::chrono::milliseconds hung_limit)
    : maximum_(std::max(maximum, 1)),
      priority_(priority),
      hung_limit_(hung_limit),
      core_(std::make_shared<Core>()) {
  core_->capacity = maximum_;
  core_->workers.reserve(static_cast<std::size_t>(maximum_));
}

TThreadPool::~TThreadPool() {
  std::vector<std::shared_ptr<TTaskContext>> abandoned;
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::unique_lock<std::mutex> lock(core_->lock);
    const Clock::time_point wait_start = Clock::now();
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now - wait_start >= hung_limit_) {
        core_->SampleProgress(now);
        std::erase_if(core_->workers, [&](const std::shared_ptr<Worker>& w) {
          if (!Core::Hung(*w, now, hung_limit_)) return false;
          Core::Abandon(*w, abandoned);
          return true;
        });
      }
      if (!core_->AnyRunning()) break;
      core_->worker_free.wait_until(lock, core_->NextCheck(wait_start, now, hung_limit_));
    }
    for (auto& w : core_->workers) {
      w->quit = true;
      w->wake.notify_one();
    }
    workers = std::move(core_->workers);
  }
  for (auto& context : abandoned) context->Abandon();
  for (auto& w : workers) {
    if (w->thread.joinable()) w->thread.join();
  }
}

int TThreadPool::Count() const {
  std::lock_guard<std::mutex> lock(core_->lock);
  return static_cast<int>(core_->workers.size());
}

void TThreadPool::Submit(TTask task) {
  if (!task) return;
  // Made before a worker is reserved, so that a failure here cannot strand a reserved worker.
  auto context = std::make_shared<TTaskContext>();
  std::vector<std::shared_ptr<TTaskContext>> abandoned;
  std::unique_lock<std::mutex> lock(core_->lock);
  std::shared_ptr<Worker> worker = TakeWorker(lock, abandoned);
  if (!abandoned.empty()) {
    // Abandoning waits for a commit in progress; the pool's lock is not held meanwhile, so the
    // other workers can still finish.
    lock.unlock();
    for (auto& context : abandoned) context->Abandon();
    lock.lock();
  }
  if (!worker) {
    lock.unlock();
    try {
      task(*context);
    } catch (...) {
    }
    return;
  }
  worker->state = Worker::State::kRunning;
  worker->has_task = true;
  worker->task = std::move(task);
  worker->context = std::move(context);
  worker->progress_at = Clock::now();
  worker->seen_progress = 0;
  worker->wake.notify_one();
}

std::shared_ptr<TThreadPool::Worker> TThreadPool::TakeWorker(
    std::unique_lock<std::mutex>& lock, std::vector<std::shared_ptr<TTaskContext>>& abandoned) {
  Core& core = *core_;
  const Clock::time_point wait_start = Clock::now();
  for (;;) {
    if (static_cast<int>(core.workers.size()) < core.capacity) {
      if (auto fresh = StartWorker()) {
        core.workers.push_back(fresh);
        return fresh;
      }
      core.capacity = static_cast<int>(core.workers.size());
      if (core.workers.empty()) return nullptr;
      continue;
    }
    for (auto& w : core.workers) {
      if (w->state == Worker::State::kFree) {
        w->state = Worker::State::kReserved;
        return w;
      }
    }
    const Clock::time_point now = Clock::now();
    if (now - wait_start >= hung_limit_) {
      core.SampleProgress(now);
      auto hung = std::find_if(core.workers.begin(), core.workers.end(),
                               [&](auto& w) { return Core::Hung(*w, now, hung_limit_); });
      if (hung != core.workers.end()) {
        Core::Abandon(**hung, abandoned);
        if (auto fresh = StartWorker()) {
          *hung = fresh;
          return fresh;
        }
        core.workers.erase(hung);
        core.capacity = static_cast<int>(core.workers.size());
        if (core.workers.empty()) return nullptr;
        continue;
      }
    }
    core.worker_free.wait_until(lock, core.NextCheck(wait_start, now, hung_limit_));
  }
}

std::shared_ptr<TThreadPool::Worker> TThreadPool::StartWorker() {
  auto worker = std::make_shared<Worker>();
  try {
    worker->thread = std::thread(&TThreadPool::WorkerLoop, core_, worker, priority_);
  } catch (const std::system_error&) {
    return nullptr;
  }
  return worker;
}

void TThreadPool::WorkerLoop(std::shared_ptr<Core> core, std::shared_ptr<Worker> self,
                             int priority) {
  SetCurrentThreadPriority(priority);
  std::unique_lock<std::mutex> lock(core->lock);
  for (;;) {
    self->wake.wait(lock, [&] { return self->has_task || self->quit; });
    if (!self->has_task) return;
    self->has_task = false;
    TTask task = std::move(self->task);
    std::shared_ptr<TTaskContext> context = self->context;
    lock.unlock();
    try {
      task(*context);
    } catch (...) {
      // The task reports its own errors; the worker carries on.
    }
    // The argument goes before the worker counts as free, so that no more than `maximum` task
    // objects ever exist.
    task = TTask();
    context.reset();
    lock.lock();
    // An abandoned worker's slot belongs to another thread now; only the shared records this
    // thread holds are still its own.
    if (self->abandoned) return;
    self->state = Worker::State::kFree;
    self->context.reset();
    core->worker_free.notify_all();
  }
}

int LogicalProcessorCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace sorvelin
