/*
 * Checks TLogindPowerActions against FakeLogind, which replays canned query answers and records
 * each request it gets: which answers permit an action, which bus method each request calls, and
 * that refusals come back as false. The last test uses the process-wide system objects with the
 * system bus address pointed at a socket path that does not exist, so they run without reaching a
 * login manager.
 */
#include "app/power.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/power_logind.h"
#include "scoped_env.h"

namespace sorvelin {
namespace {

// Answers in the login manager's place and records the requests it gets.
class FakeLogind : public ILogindBus {
 public:
  // A query missing from the map returns nullopt, which the tests use as a failed bus call.
  std::map<std::string, std::string> answers;  // query -> answer; missing: the call fails
  bool accept = true;
  std::string session = "c2";
  std::vector<std::string> requests;

  std::optional<std::string> Query(const std::string& method) override {
    const auto it = answers.find(method);
    if (it == answers.end()) return std::nullopt;
    return it->second;
  }
  bool Request(const std::string& method) override {
    requests.push_back(method);
    return accept;
  }
  // Records the session id and fails on an empty id as well as when accept is false.
  bool TerminateSession(const std::string& id) override {
    requests.push_back("TerminateSession " + id);
    return accept && !id.empty();
  }
  std::string CurrentSession() override { return session; }
};

TEST(PowerActions, QueryAnswersThatAllowTheAction) {
  const struct {
    const char* answer;
    bool allowed;
  } cases[] = {{"yes", true}, {"challenge", true}, {"no", false}, {"na", false}, {"", false}};
  for (const auto& c : cases) {
    FakeLogind bus;
    bus.answers = {{"CanSuspend", c.answer}, {"CanHibernate", c.answer}, {"CanPowerOff", c.answer}};
    TLogindPowerActions power(bus);
    EXPECT_EQ(c.allowed, power.StandbyAllowed()) << c.answer;
    EXPECT_EQ(c.allowed, power.HibernateAllowed()) << c.answer;
    // Asking to enable the privilege follows the CanPowerOff answer, while passing false succeeds
    // whatever the answer.
    EXPECT_EQ(c.allowed, power.EnableShutdownPrivilege(true)) << c.answer;
    EXPECT_TRUE(power.EnableShutdownPrivilege(false)) << c.answer;
  }
}

TEST(PowerActions, EachQueryAsksItsOwnQuestion) {
  FakeLogind bus;
  bus.answers = {{"CanSuspend", "no"}, {"CanHibernate", "yes"}};
  TLogindPowerActions power(bus);
  EXPECT_FALSE(power.StandbyAllowed());
  EXPECT_TRUE(power.HibernateAllowed());
  // CanPowerOff is absent from answers, so its failed query counts as not allowed.
  EXPECT_FALSE(power.EnableShutdownPrivilege(true));  // CanPowerOff fails
}

TEST(PowerActions, RequestsGoToTheMatchingMethod) {
  FakeLogind bus;
  TLogindPowerActions power(bus);
  // false selects Suspend and true Hibernate; Logoff ends the session CurrentSession reports, "c2"
  // here, as the recorded request shows.
  EXPECT_TRUE(power.SuspendSystem(false));
  EXPECT_TRUE(power.SuspendSystem(true));
  EXPECT_TRUE(power.ExitSystem(ExitMode::Shutdown));
  EXPECT_TRUE(power.ExitSystem(ExitMode::Logoff));
  EXPECT_EQ((std::vector<std::string>{"Suspend", "Hibernate", "PowerOff", "TerminateSession c2"}),
            bus.requests);
}

TEST(PowerActions, RefusedOrImpossibleRequestsReportFailure) {
  FakeLogind bus;
  bus.accept = false;
  TLogindPowerActions power(bus);
  EXPECT_FALSE(power.SuspendSystem(false));
  EXPECT_FALSE(power.SuspendSystem(true));
  EXPECT_FALSE(power.ExitSystem(ExitMode::Shutdown));
  EXPECT_FALSE(power.ExitSystem(ExitMode::Logoff));

  FakeLogind no_session;
  // With accept still true, an empty current session alone makes Logoff fail.
  no_session.session.clear();
  TLogindPowerActions outside(no_session);
  EXPECT_FALSE(outside.ExitSystem(ExitMode::Logoff));
}

TEST(PowerActions, TheSystemsActionsFailQuietlyWithoutABus) {
  // Pointing the system bus at nothing keeps any real login manager out of reach; only queries
  // are asked all the same.
  test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sorvelin-test-bus");
  IPowerActions& power = SystemPowerActions();
  EXPECT_FALSE(power.StandbyAllowed());
  EXPECT_FALSE(power.HibernateAllowed());
  EXPECT_FALSE(power.EnableShutdownPrivilege(true));
  // Disabling the privilege succeeds even with no bus, as in the fake cases.
  EXPECT_TRUE(power.EnableShutdownPrivilege(false));
  EXPECT_FALSE(SystemLogindBus().TerminateSession(""));
}

}  // namespace
}  // namespace sorvelin
