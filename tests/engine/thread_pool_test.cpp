/*
 * Exercises the worker pool: Submit hands each task to a worker, starting one per task up to the
 * pool's maximum and blocking while all are busy, and the destructor waits for running tasks.
 * Tasks may take a TTaskContext. A worker whose task stays past the pool's time limit without
 * calling Proceed is abandoned and replaced, and that task's later Commit is refused, so its
 * results are dropped. Counted and HungTask follow argument ownership and hanging tasks across
 * threads that can outlive the pool.
 */
#include "engine/thread_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/thread_priority.h"

namespace sorvelin {
namespace {

using namespace std::chrono_literals;

// A task argument that counts how many of its kind exist, to follow ownership.
struct Counted {
  // live is a reference, so the counter must outlive every Counted, including those freed on a
  // worker thread.
  explicit Counted(std::atomic<int>& live) : live(live) { live.fetch_add(1); }
  ~Counted() { live.fetch_sub(1); }
  std::atomic<int>& live;
};

// Atomic maximum: compare_exchange_weak reloads seen on failure, so the loop ends once peak holds
// value or anything larger.
void RaiseTo(std::atomic<int>& peak, int value) {
  int seen = peak.load();
  while (seen < value && !peak.compare_exchange_weak(seen, value)) {
  }
}

TEST(ThreadPoolTest, StartsOneWorkerPerTaskUpToTheMaximum) {
  std::latch all_running(3);
  std::latch release(1);
  TThreadPool pool(4, 3);
  // Workers start on demand: none exist before the first Submit.
  EXPECT_EQ(pool.Count(), 0);
  for (int i = 0; i < 3; ++i) {
    pool.Submit([&] {
      all_running.count_down();
      release.wait();
    });
  }
  // Returns only when the three tasks run side by side.
  all_running.wait();
  // Three tasks give three workers, not the maximum of four.
  EXPECT_EQ(pool.Count(), 3);
  // Lets the tasks end so the destructor, which waits for them, can return.
  release.count_down();
}

TEST(ThreadPoolTest, ThrowingTaskLeavesItsWorkerUsable) {
  std::atomic<int> live{0};
  std::thread::id threw_on, ran_on;
  {
    TThreadPool pool(1, 3);
    // With one worker all three tasks run in turn on the same thread.
    pool.Submit([&, arg = std::make_unique<Counted>(live)] {
      threw_on = std::this_thread::get_id();
      throw std::runtime_error("decoder failed");
    });
    pool.Submit([arg = std::make_unique<Counted>(live)] { throw 42; });
    pool.Submit([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(pool.Count(), 1);
  }
  // Neither throw, of an exception object or of an int, ends the worker: the last task runs on the
  // thread the first one threw on.
  EXPECT_EQ(ran_on, threw_on);
  EXPECT_EQ(live.load(), 0) << "a throwing task still frees its argument";
}

TEST(ThreadPoolTest, DestructionWaitsForRunningTasks) {
  std::atomic<int> live{0};
  std::atomic<int> finished{0};
  std::latch all_running(3);
  std::latch release(1);
  std::thread releaser;
  {
    TThreadPool pool(3, 3);
    for (int i = 0; i < 3; ++i) {
      pool.Submit([&, arg = std::make_unique<Counted>(live)] {
        all_running.count_down();
        release.wait();
        finished.fetch_add(1);
      });
    }
    all_running.wait();
    // The release comes from another thread 50 ms later, while the destructor at the closing brace
    // is already waiting.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(50ms);
      release.count_down();
    });
  }
  EXPECT_EQ(finished.load(), 3);
  EXPECT_EQ(live.load(), 0);
  releaser.join();
}

TEST(ThreadPoolTest, NeverMoreThanMaximumTasksExist) {
  constexpr int kMaximum = 3;
  constexpr int kTasks = 60;
  std::atomic<int> live{0}, running{0}, peak_running{0}, ran{0};
  int peak_live = 0;
  {
    TThreadPool pool(kMaximum, 3);
    for (int i = 0; i < kTasks; ++i) {
      // Slow tasks: a pool that queued instead of blocking would pile up arguments here.
      pool.Submit([&, arg = std::make_unique<Counted>(live)] {
        RaiseTo(peak_running, running.fetch_add(1) + 1);
        std::this_thread::sleep_for(1ms);
        running.fetch_sub(1);
        ran.fetch_add(1);
      });
      // Sampled after each Submit returns, when the new argument already belongs to the pool; more
      // than three would mean tasks were queued.
      peak_live = std::max(peak_live, live.load());
    }
    EXPECT_EQ(pool.Count(), kMaximum);
  }
  EXPECT_EQ(ran.load(), kTasks);
  EXPECT_LE(peak_running.load(), kMaximum);
  EXPECT_LE(peak_live, kMaximum);
  EXPECT_EQ(live.load(), 0);
}

// A task that hangs until the test lets it go. Everything it touches lives here, shared with
// its thread, because an abandoned thread outlives the pool and the test's frame.
struct HungTask {
  std::latch entered{1};
  std::latch release{1};
  std::latch argument_freed{1};
  std::thread::id thread;
  // Starts true, so false can only come from a refused Commit.
  bool committed = true;
  int scan_value = 0;  // stands for the scan's data

  struct Argument {
    explicit Argument(std::shared_ptr<HungTask> o) : owner(std::move(o)) {}
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    // Counts down only when the task's closure is destroyed, which is how Finish knows the thread
    // is done with the argument.
    ~Argument() { owner->argument_freed.count_down(); }
    std::shared_ptr<HungTask> owner;
  };

  static void Submit(const std::shared_ptr<HungTask>& hung, TThreadPool& pool) {
    pool.Submit([hung, arg = std::make_unique<Argument>(hung)](TTaskContext& context) {
      hung->thread = std::this_thread::get_id();
      hung->entered.count_down();
      hung->release.wait();
      // Commit runs the write only if the pool still accepts this task's results, and its return
      // says whether it did.
      hung->committed = context.Commit([&] { hung->scan_value = 1; });
    });
    hung->entered.wait();
  }

  // Lets the task go and waits until it has ended and freed its argument.
  void Finish() {
    release.count_down();
    argument_freed.wait();
  }
};

TEST(ThreadPoolTest, HungTaskInFullPoolGetsItsSlotReplaced) {
  auto hung = std::make_shared<HungTask>();
  std::thread::id replacement;
  int replacement_nice = 0;
  bool replacement_committed = false;
  {
    // One worker at priority 0, with a 200 ms limit after which a task showing no progress is
    // abandoned.
    TThreadPool pool(1, 0, 200ms);
    HungTask::Submit(hung, pool);
    std::latch done(1);
    // Blocks while the hung task holds the only slot, until the limit passes and a fresh worker
    // takes over.
    pool.Submit([&](TTaskContext& context) {
      replacement = std::this_thread::get_id();
      replacement_nice = CurrentThreadNice();
      replacement_committed = context.Commit([] {});
      done.count_down();
    });
    done.wait();
    // The abandoned thread isn't counted: the pool still reports one worker.
    EXPECT_EQ(pool.Count(), 1);
  }
  // Released only after the pool is gone, so its late Commit finds the task abandoned.
  hung->Finish();
  EXPECT_NE(replacement, hung->thread);
  EXPECT_EQ(replacement_nice, 19) << "the fresh thread runs at the pool's priority (idle)";
  EXPECT_TRUE(replacement_committed);
  EXPECT_FALSE(hung->committed);
  EXPECT_EQ(hung->scan_value, 0) << "an abandoned task wrote to the scan's data";
}

TEST(ThreadPoolTest, DestroyingPoolWithHungTaskEndsAndDropsItsResults) {
  auto hung = std::make_shared<HungTask>();
  {
    TThreadPool pool(2, 3, 200ms);
    HungTask::Submit(hung, pool);
  }
  // The destructor has returned while the task still hung, so Finish is reached and the late
  // Commit is refused.
  hung->Finish();
  EXPECT_FALSE(hung->committed);
  EXPECT_EQ(hung->scan_value, 0);
}

TEST(ThreadPoolTest, TaskShowingProgressIsNeverAbandoned) {
  static constexpr auto kLimit = 250ms;
  struct Run {
    std::thread::id thread;
    bool committed = false;
  } runs[2];
  {
    TThreadPool pool(1, 3, kLimit);
    // The second submission waits for the first task past the limit, and the destructor waits
    // for the second one past it.
    for (Run& run : runs) {
      pool.Submit([&run](TTaskContext& context) {
        run.thread = std::this_thread::get_id();
        // Each task runs four times the limit and calls Proceed every 2 ms; a false return would
        // end it without committing.
        const auto end = std::chrono::steady_clock::now() + 4 * kLimit;
        while (std::chrono::steady_clock::now() < end) {
          if (!context.Proceed()) return;
          std::this_thread::sleep_for(2ms);
        }
        run.committed = context.Commit([] {});
      });
    }
  }
  EXPECT_TRUE(runs[0].committed);
  EXPECT_TRUE(runs[1].committed);
  EXPECT_EQ(runs[0].thread, runs[1].thread) << "the worker was replaced";
}

TEST(ThreadPoolTest, WorkersRunAtThePoolsPriority) {
  // getpriority can return -1 as a real value, so errno is cleared before the call and checked
  // after it.
  errno = 0;
  const int process_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(errno, 0);
  const struct {
    int priority;
    int nice;
  } cases[] = {{0, 19}, {3, process_nice}};
  for (const auto& c : cases) {
    int seen = -100;
    {
      TThreadPool pool(1, c.priority);
      pool.Submit([&] { seen = CurrentThreadNice(); });
    }
    // seen is read only after the destructor has waited for the task.
    EXPECT_EQ(seen, c.nice) << "priority " << c.priority;
  }
  // Raising needs privileges; without them the refusal is ignored and the task still runs.
  bool ran = false;
  {
    TThreadPool pool(1, 6);
    pool.Submit([&] { ran = true; });
  }
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace sorvelin
