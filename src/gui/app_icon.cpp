/*
 * Both icons ask the desktop theme by name first, falling back to a built-in resource or the
 * style's standard icon.
 */
#include "gui/app_icon.h"

namespace sorvelin::gui {

QIcon AppIcon() {
  return QIcon::fromTheme(QStringLiteral("pictwin"), QIcon(QStringLiteral(":/pictwin.svg")));
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QStyle* style) {
  return QIcon::fromTheme(QLatin1String(name), style->standardIcon(fallback));
}

}  // namespace sorvelin::gui
