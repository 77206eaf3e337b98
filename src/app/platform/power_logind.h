#pragma once
// The power actions over the login manager (systemd-logind, org.freedesktop.login1.Manager).
// The bus is an interface of its own so that tests can answer in the manager's place.
#include <optional>
#include <string>

#include "app/power.h"

namespace sorvelin {

class ILogindBus {
 public:
  virtual ~ILogindBus() = default;
  // The answer of a query without arguments (CanSuspend, CanHibernate, CanPowerOff: "yes", "no",
  // "challenge", "na"); nothing when the call fails.
  virtual std::optional<std::string> Query(const std::string& method) = 0;
  // PowerOff, Suspend or Hibernate, letting the system ask the user for a password; whether the
  // request was accepted.
  virtual bool Request(const std::string& method) = 0;
  virtual bool TerminateSession(const std::string& session_id) = 0;
  // The login session this process runs in; empty when it has none.
  virtual std::string CurrentSession() = 0;
};

// The login manager on the system bus. Each call opens and closes its own connection, so one
// object serves every thread; without a system bus every call fails at once.
ILogindBus& SystemLogindBus();

class TLogindPowerActions final : public IPowerActions {
 public:
  explicit TLogindPowerActions(ILogindBus& bus) : bus_(bus) {}

  // enable: whether the manager would power off for this user now or after asking for a
  // password. Giving the right up needs nothing and always succeeds.
  bool EnableShutdownPrivilege(bool enable) override;
  bool ExitSystem(ExitMode mode) override;
  bool SuspendSystem(bool hibernate) override;
  bool StandbyAllowed() override;
  bool HibernateAllowed() override;

 private:
  bool Allowed(const std::string& query);
  ILogindBus& bus_;
};

}  // namespace sorvelin
