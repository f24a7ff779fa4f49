#pragma once
// The light and dark application styles. The style option follows the desktop (0), or picks the
// light (1) or dark (2) style; the choice also sets the dark-style flag that the icon loading reads.
#include <QColor>
#include <QString>
#include <functional>

inline const QString LightStyleName = QStringLiteral("Ferrolock Keep Light");
inline const QString DarkStyleName = QStringLiteral("Ferrolock Keep Dark");

// The desktop's colour-scheme setting prefers dark (the settings portal's
// "org.freedesktop.appearance" "color-scheme" is 1, or GTK_THEME names a dark variant).
bool IsWindowsDarkMode();
// Tests and desktops without the portal may answer instead (nullptr: ask the desktop).
void SetColorSchemeProbe(std::function<bool()> probe);

// Activates the style for the option; nothing happens when it is active already.
void ApplyTheme(int option);
// Our style, its colours left to ApplyTheme: a form made before the theme applies is then polished
// once, by the style it keeps.
void UseProgramStyle();
bool DarkStyle();
// The border of edit, check and radio boxes in the active style: at least 3:1 against the window.
QColor FieldBorder();
QString ActiveStyleName();
