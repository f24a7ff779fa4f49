#pragma once
// A database view for the entry dialogs: a database, its current-file record, and the entry
// pictures of the icon catalogue.
#include "services/flIconCatalogue.h"
#include "shell/flEditingSeams.h"

class FakeEditingView : public IEntryEditingView {
public:
    TPassFile* File = nullptr;
    TCurFile Cur;
    int ModifiedCalls = 0;
    TPassFile* WorkingFile() const override { return File; }
    const TCurFile& CurrentFile() const override { return Cur; }
    bool IsLocked() const override { return false; }
    void SetModified(bool) override { ++ModifiedCalls; }
    void LoadImageLists() override {}
    void UseItem(TInfo2Item*) override {}
    TInfo2Item* ActiveInfoItem() const override { return nullptr; }
    QIcon imlMainLarge(int index) const override { return CatalogueIcon(TIconSet::Entry, index); }
    QIcon imlMainSmall(int index) const override { return CatalogueIcon(TIconSet::Main, index); }
    QWidget* ViewWidget() override { return nullptr; }
};
