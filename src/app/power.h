#pragma once
// Log off, shut down, stand-by and hibernate. The program talks to this interface; the system's
// implementation goes through the login manager, and tests put their own in its place.
namespace sorvelin {

enum class ExitMode { Logoff, Shutdown };

class IPowerActions {
 public:
  virtual ~IPowerActions() = default;
  // Whether this process may log off or power off the machine.
  virtual bool EnableShutdownPrivilege(bool enable) = 0;
  virtual bool ExitSystem(ExitMode mode) = 0;
  // hibernate false: stand-by.
  virtual bool SuspendSystem(bool hibernate) = 0;
  virtual bool StandbyAllowed() = 0;
  virtual bool HibernateAllowed() = 0;
};

// The system's power actions (systemd-logind over D-Bus).
IPowerActions& SystemPowerActions();

}  // namespace sorvelin
