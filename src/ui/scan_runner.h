#pragma once
// The scan thread as the main window sees it: start, hold, resume, stop. The program runs the
// engine's TDVezereThread behind it; controller tests put a scripted one in its place.
#include <functional>
#include <memory>
#include <string>

namespace sorvelin {
class TDVezere;
class TSettings;
class TFindFile;
}  // namespace sorvelin

namespace sorvelin::ui {

class IScanThread {
 public:
  virtual ~IScanThread() = default;
  virtual void Start() = 0;
  // Asks the scan to hold at its next pause point; Held() tells when it stands there.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool Held() const = 0;
  // The window closing: the scan ends as soon as it can.
  virtual void Terminate() = 0;
  virtual void WaitFor() = 0;
};

struct TScanRequest {
  TDVezere& engine;
  const TSettings& settings;
  TFindFile& finder;
  std::string cache_name;
  // Both run on the scan thread.
  std::function<void()> on_terminate;
  std::function<void(const std::string&)> on_error;
};

using TScanThreadFactory = std::function<std::unique_ptr<IScanThread>(TScanRequest)>;

// The engine's scan thread, with its named caches in the settings' cache folder.
std::unique_ptr<IScanThread> MakeEngineScanThread(TScanRequest request);

}  // namespace sorvelin::ui
