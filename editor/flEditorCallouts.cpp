/*
 * Holds three replaceable routines for the editor's pages and sends each callout to the one that
 * was set. With none set, the sequence and copy callouts fall back to the shell's functions. The
 * web-form callout has no such fallback, so its routine has to be registered before the first
 * call.
 */
#include "editor/flEditorCallouts.h"

#include "platform/flExceptions.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flRequiredRoutine.h"

namespace {
TSequenceEditorFunc GSequenceEditor;
TCopyFieldFunc GCopyField;
TWebFormEditorFunc GWebFormEditor;
} // namespace

void SetSequenceEditor(TSequenceEditorFunc editor) { GSequenceEditor = std::move(editor); }
void SetCopyFieldToClipboard(TCopyFieldFunc copy) { GCopyField = std::move(copy); }
void SetWebFormEditor(TWebFormEditorFunc editor) { GWebFormEditor = std::move(editor); }
bool IsWebFormEditorRegistered() { return static_cast<bool>(GWebFormEditor); }
const TWebFormEditorFunc& WebFormEditor() { return GWebFormEditor; }

bool ExecuteSequenceEditorCallout(QWidget*, QString& sequence, const QString& fieldNames)
{
    return GSequenceEditor ? GSequenceEditor(sequence, fieldNames) : ExecuteSequenceEditor(sequence, fieldNames);
}

bool CopyFieldToClipboardCallout(QWidget*, TInfo2Item* entry, int kind, const QString& text)
{
    try {
        // Only EAbort turns into false here; any other exception goes on to the caller.
        if (GCopyField)
            GCopyField(entry, kind, text);
        else
            CopyFieldToClipboard(entry, kind, text);
    } catch (const EAbort&) {
        // A refusal has shown its own message.
        return false;
    }
    return true;
}

bool EditWebFormDataCallout(QWidget*, TInfo2Item* entry)
{
    return RequiredRoutine(GWebFormEditor, "WebFormEditor")(entry);
}
