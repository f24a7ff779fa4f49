#pragma once
// The keys that lock or close ("Lock all" Ctrl+L, a view's "Lock" Shift+Ctrl+L and "Close" Ctrl+W)
// must not be lost while the main window cannot take them itself: while a long command shows its
// progress (the view disabled, the focus out of it), or while a dialog that just closed still has
// the keyboard and the main window is not active again yet. Such a key is given to its command,
// which follows the running command as any lock or close asked meanwhile.
class TfrmMain;
class QAction;
class QKeyEvent;
class QWidget;

// Installs the application-wide key watch for the main window (its child; it goes with it).
void InstallCommandKeys(TfrmMain* main);

// The lock or close command that the key typed into that widget would be lost for; null when the
// key is not one of them, reaches its command by itself, or does not come from the keyboard.
QAction* LostCommandKey(TfrmMain* main, QWidget* receiver, const QKeyEvent& key);
