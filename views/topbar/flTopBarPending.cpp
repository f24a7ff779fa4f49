// Stand-ins for the pickers and the field transfer until their own files come.
#include "views/topbar/flTopBar.h"

void TfrmTopBar::InitFieldTransfer() {}
void TfrmTopBar::UpdateButtons() {}
QString TfrmTopBar::FitTextButtonCaption(const QString& AText) const { return AText; }
