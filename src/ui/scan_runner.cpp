/*
 * Adapts the engine's TDVezereThread to IScanThread, so that the main window starts, holds,
 * resumes and stops a scan through the factory it is given. The request's settings become the
 * thread's scan options, its cache name and the settings' cache folder choose the cache, and its
 * two callbacks move into the thread.
 */
#include "ui/scan_runner.h"

#include "cache/storage.h"
#include "config/engine_options.h"
#include "config/settings.h"
#include "engine/scan_thread.h"

namespace sorvelin::ui {

namespace {

class EngineScanThread final : public IScanThread {
 public:
  explicit EngineScanThread(TScanRequest request)
      : thread_(request.engine, ScanOptionsFrom(request.settings), request.finder) {
    thread_.FCacheName = request.cache_name;
    thread_.OpenCache = MakeCacheOpener(request.settings.CacheFolder);
    thread_.OnTerminate = std::move(request.on_terminate);
    thread_.OnError = std::move(request.on_error);
  }
  void Start() override { thread_.Start(); }
  void Pause() override { thread_.Pause(); }
  void Resume() override { thread_.Resume(); }
  bool Held() const override { return thread_.Held(); }
  void Terminate() override { thread_.Terminate(); }
  void WaitFor() override { thread_.WaitFor(); }

 private:
  TDVezereThread thread_;
};

}  // namespace

std::unique_ptr<IScanThread> MakeEngineScanThread(TScanRequest request) {
  return std::make_unique<EngineScanThread>(std::move(request));
}

}  // namespace sorvelin::ui
