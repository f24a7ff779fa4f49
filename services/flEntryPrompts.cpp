/*
 * Keeps one program-wide pointer to the prompts and never deletes it.
 */
#include "services/flEntryPrompts.h"

namespace {
IEntryPrompts* GEntryPrompts = nullptr;
} // namespace

void SetEntryPrompts(IEntryPrompts* prompts) { GEntryPrompts = prompts; }
IEntryPrompts* EntryPrompts() { return GEntryPrompts; }
