#pragma once
// The worker pool that runs the scan's heavy tasks (loading images, comparing signatures).
//
// The pool never queues: Submit blocks until a worker has taken the task, so at most `maximum`
// tasks exist at once and the submitting thread is paced by the workers. Destroying the pool
// waits for the running tasks; it is the barrier between the phases of a scan.
//
// Hung tasks. A thread cannot be killed safely, so a task that hangs is abandoned instead: its
// thread is detached and left to finish on its own, and the pool goes on with a fresh thread in
// its place. That happens when a submission has waited the hung-task limit for a free worker and
// a running task has shown no progress for longer than the limit, and likewise when the pool is
// destroyed. From then on nothing the abandoned task produces may reach the scan's data, which is
// why tasks write their results in a particular way:
//
//   - Every write to data shared with the scan (image records, groups, error lists, the cache,
//     counters others read) goes through TTaskContext::Commit. Commit runs the write under the
//     task's own lock only while the task has not been abandoned; abandoning takes the same lock,
//     so once the pool has abandoned a task no write of it can start, and none is still running
//     when the pool's destructor returns. Keep the write short (take the locks it needs inside),
//     do not nest Commit calls, and never call Submit or destroy the pool while holding a lock a
//     commit may take.
//   - Read shared data at the start of the task or inside Commit, and work on copies or on data
//     the task owns. An abandoned task outlives the phase; the scan may free its data then.
//   - A task that may run long calls Proceed() regularly (per file chunk, per candidate): that
//     tells the watchdog it is alive, so a slow but working task is never abandoned, and its
//     false result tells an abandoned task to stop early.
//
// A task owns its argument: it is a move-only callable, and whatever it captures (typically a
// std::unique_ptr to the task object) is destroyed on every path: after the task returns or
// throws, and for an abandoned task when its thread finally finishes it. An exception leaving a
// task is caught and ignored; the worker stays usable.
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvelin {

// How long a task may go without progress before the watchdog may abandon it.
inline constexpr std::chrono::milliseconds kHungTaskLimit{10000};

// One per task: the task's link to the watchdog and the gate for its writes.
class TTaskContext {
 public:
  TTaskContext() = default;
  TTaskContext(const TTaskContext&) = delete;
  TTaskContext& operator=(const TTaskContext&) = delete;

  // Runs write() under the task's lock unless the task has been abandoned; returns whether it
  // ran. An exception from write() passes to the caller. Counts as progress.
  template <class F>
  bool Commit(F&& write) {
    std::lock_guard<std::mutex> guard(lock_);
    if (abandoned_.load(std::memory_order_relaxed)) return false;
    progress_.fetch_add(1, std::memory_order_relaxed);
    std::forward<F>(write)();
    return true;
  }

  // Marks progress for the watchdog; false once the task has been abandoned (then stop).
  bool Proceed() noexcept {
    progress_.fetch_add(1, std::memory_order_relaxed);
    return !abandoned_.load(std::memory_order_acquire);
  }

  bool Abandoned() const noexcept { return abandoned_.load(std::memory_order_acquire); }

  // After this returns no commit of the task runs or will run. The pool calls it for hung
  // tasks; it waits for a commit in progress to end.
  void Abandon() {
    std::lock_guard<std::mutex> guard(lock_);
    abandoned_.store(true, std::memory_order_release);
  }

  // Grows with every Proceed and Commit; the watchdog compares readings.
  std::uint64_t ProgressCount() const noexcept { return progress_.load(std::memory_order_relaxed); }

 private:
  std::mutex lock_;
  std::atomic<bool> abandoned_{false};
  std::atomic<std::uint64_t> progress_{0};
};

// A move-only callable taking the task's context, or taking nothing.
class TTask {
 public:
  TTask() = default;
  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, TTask> &&
           (std::invocable<std::decay_t<F>&, TTaskContext&> || std::invocable<std::decay_t<F>&>))
      TTask(F&& f)  // NOLINT(google-explicit-constructor): lambdas convert to tasks
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  TTask(TTask&&) noexcept = default;
  TTask& operator=(TTask&&) noexcept = default;

  explicit operator bool() const noexcept { return impl_ != nullptr; }
  void operator()(TTaskContext& context) { impl_->Run(context); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Run(TTaskContext& context) = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    void Run(TTaskContext& context) override {
      if constexpr (std::invocable<F&, TTaskContext&>) {
        f(context);
      } else {
        (void)context;
        f();
      }
    }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

class TThreadPool {
 public:
  // maximum: most worker threads (values below 1 count as 1); the scan passes 2 x the number of
  // logical processors. priority: the Priority setting, for every worker thread
  // (thread_priority.h). hung_limit: the hung-task limit; tests lower it.
  TThreadPool(int maximum, int priority, std::chrono::milliseconds hung_limit = kHungTaskLimit);
  // Waits for the running tasks (abandoning those that hang) and ends every worker. Must not be
  // called from one of the pool's own tasks.
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  // Hands the task to a worker and returns once one has it; blocks while every worker is busy.
  // Workers are started on demand: each of the first `maximum` submissions starts one. An empty
  // task is ignored. Should the system refuse to start any thread at all, the task runs on the
  // calling thread instead, so that it is never lost.
  void Submit(TTask task);

  int Maximum() const { return maximum_; }
  // Workers created so far (a hung worker's replacement takes its slot and is not counted again).
  int Count() const;

 private:
  struct Core;
  struct Worker;
  // Under the core's lock: a worker reserved for the next task, or null when no thread can be
  // started at all. Contexts of tasks found hung are added to `abandoned`.
  std::shared_ptr<Worker> TakeWorker(std::unique_lock<std::mutex>& lock,
                                     std::vector<std::shared_ptr<TTaskContext>>& abandoned);
  // A new worker with its thread, or null when the system refuses the thread.
  std::shared_ptr<Worker> StartWorker();
  static void WorkerLoop(std::shared_ptr<Core> core, std::shared_ptr<Worker> self, int priority);

  const int maximum_;
  const int priority_;
  const std::chrono::milliseconds hung_limit_;
  // Shared with the worker threads, so that an abandoned thread never depends on this object.
  std::shared_ptr<Core> core_;
};

// Logical processors of the machine, at least 1.
int LogicalProcessorCount();

}  // namespace sorvelin
