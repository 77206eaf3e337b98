// The login manager's bus through libsystemd, in a module of its own (libsorvelin_logind.so):
// libsystemd and the libraries it pulls in cost a noticeable share of every start, and only the
// after-scan power actions use them.
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>

#include "app/platform/module.h"
#include "app/platform/power_logind.h"

namespace sorvelin {

namespace {

constexpr const char* kDestination = "org.freedesktop.login1";
constexpr const char* kObject = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";
// Queries answer at once; a request may wait while the user types a password.
constexpr uint64_t kQueryTimeoutUsec = 5'000'000;
constexpr uint64_t kRequestTimeoutUsec = 90'000'000;

// Owns one connection and the messages of one call.
class BusCall {
 public:
  explicit BusCall(const std::string& method) {
    if (sd_bus_open_system(&bus_) < 0) return;
    if (sd_bus_message_new_method_call(bus_, &msg_, kDestination, kObject, kInterface,
                                       method.c_str()) < 0)
      msg_ = nullptr;
  }
  ~BusCall() {
    sd_bus_message_unref(reply_);
    sd_bus_message_unref(msg_);
    sd_bus_error_free(&error_);
    sd_bus_flush_close_unref(bus_);
  }
  BusCall(const BusCall&) = delete;
  BusCall& operator=(const BusCall&) = delete;

  sd_bus_message* message() { return msg_; }
  bool Send(uint64_t timeout_usec) {
    return msg_ && sd_bus_call(bus_, msg_, timeout_usec, &error_, &reply_) >= 0;
  }
  sd_bus_message* reply() { return reply_; }

 private:
  sd_bus* bus_ = nullptr;
  sd_bus_message* msg_ = nullptr;
  sd_bus_message* reply_ = nullptr;
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

class SdBusLogind final : public ILogindBus {
 public:
  std::optional<std::string> Query(const std::string& method) override {
    BusCall call(method);
    const char* answer = nullptr;
    if (!call.Send(kQueryTimeoutUsec) || sd_bus_message_read(call.reply(), "s", &answer) < 0 ||
        !answer)
      return std::nullopt;
    return std::string(answer);
  }

  bool Request(const std::string& method) override {
    BusCall call(method);
    if (!call.message()) return false;
    // "interactive" lets polkit ask for a password where the manager answered "challenge".
    if (sd_bus_message_append(call.message(), "b", 1) < 0 ||
        sd_bus_message_set_allow_interactive_authorization(call.message(), 1) < 0)
      return false;
    return call.Send(kRequestTimeoutUsec);
  }

  bool TerminateSession(const std::string& session_id) override {
    if (session_id.empty()) return false;
    BusCall call("TerminateSession");
    if (!call.message() || sd_bus_message_append(call.message(), "s", session_id.c_str()) < 0 ||
        sd_bus_message_set_allow_interactive_authorization(call.message(), 1) < 0)
      return false;
    return call.Send(kRequestTimeoutUsec);
  }

  std::string CurrentSession() override {
    char* session = nullptr;
    // A program started from a user service is outside any session; the session variable or the
    // user's graphical session stand in then.
    if (sd_pid_get_session(0, &session) < 0 || !session) {
      session = nullptr;
      if (const char* env = std::getenv("XDG_SESSION_ID"); env && *env) return env;
      if (sd_uid_get_display(getuid(), &session) < 0) session = nullptr;
    }
    if (!session) return {};
    std::string result(session);
    std::free(session);
    return result;
  }
};

// Each call opens and closes its own connection, so the one object serves every thread.
SdBusLogind bus;

}  // namespace

}  // namespace sorvelin

SORVELIN_MODULE_ENTRY(logind, static_cast<sorvelin::ILogindBus*>(&sorvelin::bus))
