#pragma once
// The program's icon and the command icons: the desktop theme's icon where a freedesktop name
// fits, else our own or the style's.
#include <QIcon>
#include <QStyle>

namespace sorvelin::gui {

// The program icon: the installed theme's "pictwin", else the one built into the program.
QIcon AppIcon();
// The theme icon of that freedesktop name, else the style's standard icon.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QStyle* style);

}  // namespace sorvelin::gui
