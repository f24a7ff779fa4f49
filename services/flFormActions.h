#pragma once
// Pieces of the dialogs' forms that several of them build alike: named actions with buttons that
// follow them, and a wizard's row of Back, Next and Cancel.
#include <QKeySequence>

class QAction;
class QHBoxLayout;
class QPushButton;
class QWidget;

// The caption comes from the form's texts by the action's name. A shortcut works while the focus
// is inside the owner.
QAction* MakeAction(QWidget* owner, const char* name, const QKeySequence& key = {});
// A push button that triggers the action and follows its text and enabled state; named "btn"
// and the action's name without its "ac".
QPushButton* ActionButton(QWidget* parent, QAction* action);
// Back, Next (the default button) and Cancel at the right of a row of their own.
QHBoxLayout* WizardButtons(QWidget* parent, QPushButton*& back, QPushButton*& next, QPushButton*& cancel);
