#include "app/platform/power_logind.h"

#include "app/platform/module.h"

namespace sorvelin {

namespace {

// Loads the libsystemd side (a module) at the first call; without it, every call fails as it
// does where there is no system bus.
class LazyLogindBus final : public ILogindBus {
 public:
  std::optional<std::string> Query(const std::string& method) override {
    ILogindBus* bus = Bus();
    return bus ? bus->Query(method) : std::nullopt;
  }
  bool Request(const std::string& method) override {
    ILogindBus* bus = Bus();
    return bus && bus->Request(method);
  }
  bool TerminateSession(const std::string& session_id) override {
    ILogindBus* bus = Bus();
    return bus && bus->TerminateSession(session_id);
  }
  std::string CurrentSession() override {
    ILogindBus* bus = Bus();
    return bus ? bus->CurrentSession() : std::string();
  }

 private:
  static ILogindBus* Bus() { return static_cast<ILogindBus*>(Module("logind").Entry()); }
};

}  // namespace

ILogindBus& SystemLogindBus() {
  static LazyLogindBus bus;
  return bus;
}

bool TLogindPowerActions::Allowed(const std::string& query) {
  const auto answer = bus_.Query(query);
  return answer && (*answer == "yes" || *answer == "challenge");
}

bool TLogindPowerActions::EnableShutdownPrivilege(bool enable) {
  return !enable || Allowed("CanPowerOff");
}

bool TLogindPowerActions::ExitSystem(ExitMode mode) {
  // The manager checks the user's rights itself when it gets the request; asking beforehand
  // would only cost a round trip.
  if (mode == ExitMode::Shutdown) return bus_.Request("PowerOff");
  return bus_.TerminateSession(bus_.CurrentSession());
}

bool TLogindPowerActions::SuspendSystem(bool hibernate) {
  return bus_.Request(hibernate ? "Hibernate" : "Suspend");
}

bool TLogindPowerActions::StandbyAllowed() {
  return Allowed("CanSuspend");
}
bool TLogindPowerActions::HibernateAllowed() {
  return Allowed("CanHibernate");
}

IPowerActions& SystemPowerActions() {
  static TLogindPowerActions actions(SystemLogindBus());
  return actions;
}

}  // namespace sorvelin
