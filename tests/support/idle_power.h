#pragma once
// A power service that never logs off, shuts down or suspends; `allowed` is what it reports of
// the rights and of stand-by and hibernation.
#include "app/power.h"

namespace sorvelin::test {

class IdlePower : public IPowerActions {
 public:
  explicit IdlePower(bool allowed_ = false) : allowed(allowed_) {}
  bool allowed;

  bool EnableShutdownPrivilege(bool) override { return allowed; }
  bool ExitSystem(ExitMode) override { return false; }
  bool SuspendSystem(bool) override { return false; }
  bool StandbyAllowed() override { return allowed; }
  bool HibernateAllowed() override { return allowed; }
};

}  // namespace sorvelin::test
