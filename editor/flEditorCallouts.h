#pragma once
// Routines that the entry editor's pages call: the shell's sequence editor and clipboard copy, and
// the web-form editor of the web module (its stand-in loads the module on first use).
#include <QString>
#include <functional>

class QWidget;
class TInfo2Item;

// Edits one auto-complete sequence, offering the field names (one a line); true on OK. The shell's
// ExecuteSequenceEditor unless one is set here (tests).
using TSequenceEditorFunc = std::function<bool(QString& sequence, const QString& fieldNames)>;
// Copies an entry's field by kind (6: the current TOTP code) or, without an entry and kind 0,
// the text; the clipboard rules (policy, clearing, notice) are the callee's. The shell's
// CopyFieldToClipboard unless one is set here (tests).
using TCopyFieldFunc = std::function<void(TInfo2Item* entry, int kind, const QString& text)>;
// The web-form data editor on an entry; true on "Save".
using TWebFormEditorFunc = std::function<bool(TInfo2Item* entry)>;

void SetSequenceEditor(TSequenceEditorFunc editor);
void SetCopyFieldToClipboard(TCopyFieldFunc copy);
void SetWebFormEditor(TWebFormEditorFunc editor);
bool IsWebFormEditorRegistered();
// The registered web-form editor (empty when none).
const TWebFormEditorFunc& WebFormEditor();

// The client registers the web-form editor at start: without one the call throws
// std::logic_error naming it. The copy answers false when it was refused.
bool ExecuteSequenceEditorCallout(QWidget* owner, QString& sequence, const QString& fieldNames);
bool CopyFieldToClipboardCallout(QWidget* owner, TInfo2Item* entry, int kind, const QString& text);
bool EditWebFormDataCallout(QWidget* owner, TInfo2Item* entry);
