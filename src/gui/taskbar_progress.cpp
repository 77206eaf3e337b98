/*
 * Sends the launcher-entry Update signal on the D-Bus session bus, carrying a progress share and
 * whether it is shown. Show and Hide both go through Send, which remembers the last state so that
 * repeats are skipped.
 */
#include "gui/taskbar_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace sorvelin::gui {

TaskbarProgress::TaskbarProgress(QString desktop_id)
    : app_uri_(QStringLiteral("application://") + desktop_id) {}

void TaskbarProgress::Show(double fraction, bool marquee) {
  // A marquee sends 0.0 while still visible. Otherwise the share is clamped, so 1.4 sends 1.0 and
  // -0.2 sends 0.0.
  Send(marquee ? 0.0 : std::clamp(fraction, 0.0, 1.0), true);
}

void TaskbarProgress::Hide() {
  if (visible_) Send(0.0, false);
}

void TaskbarProgress::Send(double fraction, bool visible) {
  // One signal per visible change of a percent: the bus is not flooded at every tick.
  if (visible == visible_ && std::fabs(fraction - last_) < 0.01) return;
  // The state is stored before the bus check, so an identical later call is skipped even if this
  // one found no bus.
  visible_ = visible;
  last_ = fraction;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      QStringLiteral("/com/canonical/unity/launcherentry/sorvelin"),
      QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), fraction);
  properties.insert(QStringLiteral("progress-visible"), visible);
  signal << app_uri_ << properties;
  bus.send(signal);
}

}  // namespace sorvelin::gui
