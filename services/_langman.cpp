#include "services/_langman.h"

namespace {
int GModalDialogCount = 0;
}

void BeginModalDialog()
{
    ++GModalDialogCount;
}

void EndModalDialog()
{
    if (GModalDialogCount > 0)
        --GModalDialogCount;
}

int ModalDialogCount()
{
    return GModalDialogCount;
}
