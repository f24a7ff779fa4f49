// Stand-ins for the pickers and the field transfer until their own files come.
#include "views/topbar/flTopBar.h"

void TComboBoxEx::showPopup() { QComboBox::showPopup(); }
void TfrmTopBar::InitPickers() {}
void TfrmTopBar::InitTrees() {}
void TfrmTopBar::FillDatabases() {}
void TfrmTopBar::cbEntryChange() {}
void TfrmTopBar::SelectView(IDatabaseView*) {}
void TfrmTopBar::CloseSearchDropDown() {}
void TfrmTopBar::InitFieldTransfer() {}
void TfrmTopBar::UpdateButtons() {}
QString TfrmTopBar::FitTextButtonCaption(const QString& AText) const { return AText; }
