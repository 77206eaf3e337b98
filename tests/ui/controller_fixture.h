#pragma once
// A main-window controller over a scripted user, a fake power service and a scripted scan
// thread, in a settings store of its own.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/power.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/main_controller.h"

namespace sorvelin::ui::test {

class FakePower : public IPowerActions {
 public:
  bool shutdown_rights = true, standby = true, hibernate = true, exit_accepted = true,
       suspend_accepted = true;
  std::vector<std::string> calls;
  // Run inside ExitSystem, to see what had happened before the session would end.
  std::function<void()> on_exit;

  bool EnableShutdownPrivilege(bool enable) override { return !enable || shutdown_rights; }
  bool ExitSystem(ExitMode mode) override {
    calls.push_back(mode == ExitMode::Logoff ? "logoff" : "shutdown");
    if (on_exit) on_exit();
    return exit_accepted;
  }
  bool SuspendSystem(bool hibernate_) override {
    calls.push_back(hibernate_ ? "hibernate" : "standby");
    return suspend_accepted;
  }
  bool StandbyAllowed() override { return standby; }
  bool HibernateAllowed() override { return hibernate; }
};

// A scan thread the test drives: it holds when asked and the test ends it.
class FakeScan : public IScanThread {
 public:
  explicit FakeScan(TScanRequest request) : request(std::move(request)) {}
  void Start() override { started = true; }
  void Pause() override { pause_asked = true; }
  void Resume() override {
    pause_asked = false;
    held = false;
    ++resumes;
  }
  bool Held() const override { return held; }
  void Terminate() override { terminated = true; }
  void WaitFor() override {}
  // The scan thread's last act.
  void End() { request.on_terminate(); }

  TScanRequest request;
  bool started = false, pause_asked = false, held = false, terminated = false;
  int resumes = 0;
};

class ControllerTest : public testing::Test {
 public:
  ControllerTest() {
    setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1);
    std::filesystem::create_directories(docs_.path());
  }
  ~ControllerTest() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  TMainController& Make() {
    TMainControllerDeps deps(dialogs, power);
    deps.documents_folder = docs_.path().string() + "/";
    deps.help_file = help_file_;
    deps.scan_factory = [this](TScanRequest request) {
      auto scan = std::make_unique<FakeScan>(std::move(request));
      scan_ = scan.get();
      ++scans_started;
      return scan;
    };
    if (performer_factory) deps.performer_factory = performer_factory;
    if (perform_planner) deps.perform_planner = perform_planner;
    controller_ = std::make_unique<TMainController>(std::move(deps));
    controller_->Settings().CacheFolder = cache_.path().string() + "/";
    controller_->FillCacheList();
    return *controller_;
  }

  // A folder to scan.
  void AddFolder(TMainController& c) {
    c.Engine().FFolders.push_back({images_.path().string() + "/", 0});
  }

  ScriptedDialogs dialogs;
  FakePower power;
  int scans_started = 0;
  std::string help_file_;
  // The engine that acts on checked files, and its planner; none: the program's own.
  TPerformerFactory performer_factory;
  TPerformPlanner perform_planner;
  FakeScan* scan_ = nullptr;
  sorvelin::test::TempDir store_{"store"};
  sorvelin::test::TempDir cache_{"cache"};
  sorvelin::test::TempDir docs_{"docs"};
  sorvelin::test::TempDir images_{"images"};
  std::unique_ptr<TMainController> controller_;
};

}  // namespace sorvelin::ui::test
