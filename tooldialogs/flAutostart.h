#pragma once
// Start at log-in: an XDG autostart entry "ferrolock-keep.desktop" in the user's autostart folder
// stands for the value "Ferrolock Keep" of the user's run key. Its Exec line holds the quoted
// program path and, for a delayed start, " -delay <seconds>", which the program start honours.
#include <QString>

// $XDG_CONFIG_HOME/autostart/ferrolock-keep.desktop
QString AutostartFileName();

// The run-key value: the Exec command line of the entry, unescaped. False when there is none.
bool ReadRunKey(QString& value);
// Writes the entry atomically: the program path quoted by the desktop-entry rules, then
// " -delay %d" when delaySeconds is 0 or more.
void WriteRunKey(const QString& programPath, int delaySeconds);
// Removes the entry when there is one.
void DeleteRunKey();

// The delay a run-key value asks for: the number after "-delay" (30 when it is no number);
// false when the value holds no "-delay".
bool RunKeyDelay(const QString& value, int& seconds);

// One argument of an Exec line, quoted when it needs to be (before the file's own escaping).
QString QuoteExecArgument(const QString& argument);
