/*
 * Holds one registered set of prompt routines and hands callers a complete one: a routine that is
 * empty in the set is replaced by the browser integration's own function.
 */
#include "shell/flWebPromptSeams.h"
#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"

namespace {
TRoutineRegistry<TWebCredentialPrompts> GPromptsRegistry;
} // namespace

TRoutineRegistry<TWebCredentialPrompts>& WebCredentialPromptRegistry() { return GPromptsRegistry; }
void SetWebCredentialPrompts(TWebCredentialPrompts prompts) { GPromptsRegistry.Replace(std::move(prompts)); }

const TWebCredentialPrompts& WebCredentialPrompts()
{
    const TWebCredentialPrompts& set = GPromptsRegistry.Registered();
    // One object shared by all callers and refilled on each call, so a later call picks up a
    // replaced set and also changes what an earlier reference shows.
    static TWebCredentialPrompts merged;
    merged.AskAddPassword = set.AskAddPassword ? set.AskAddPassword : TAskAddPasswordFunc(&AskAddPassword);
    merged.AskUpdatePassword = set.AskUpdatePassword ? set.AskUpdatePassword : TAskUpdatePasswordFunc(&AskUpdatePassword);
    merged.AskAddEntry = set.AskAddEntry ? set.AskAddEntry : TAskAddEntryFunc(&AskAddEntry);
    merged.AskAddPasskey = set.AskAddPasskey ? set.AskAddPasskey : TAskAddPasskeyFunc(&AskAddPasskey);
    merged.AskSelectPasskey = set.AskSelectPasskey ? set.AskSelectPasskey : TAskSelectPasskeyFunc(&AskSelectPasskey);
    return merged;
}
