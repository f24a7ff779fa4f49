/*
 * Keeps a nesting count and an independent closing flag in plain, unlocked globals.
 */
#include "services/flModalDialogs.h"

namespace {
int GModalDialogCount = 0;
bool GClosingModalDialogs = false;
}

bool ClosingModalDialogs() { return GClosingModalDialogs; }
void SetClosingModalDialogs(bool value) { GClosingModalDialogs = value; }

void BeginModalDialog()
{
    ++GModalDialogCount;
}

void EndModalDialog()
{
    // Otherwise a surplus call would leave -1, and the next dialog would count as 0.
    if (GModalDialogCount > 0)
        --GModalDialogCount;
}

int ModalDialogCount()
{
    return GModalDialogCount;
}
