#pragma once
// Registers the partial-password builder, the auto-complete sequence list and the global search
// with the shell's seams (shell/flEntryToolSeams.h); the client calls it at start.
void RegisterEntryToolRoutines();
