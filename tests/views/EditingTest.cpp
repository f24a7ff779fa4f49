// The view as the entry dialogs see it: its database, record and state, entry use, pictures.
#include "ViewTestEnv.h"

#include "shell/flEditingSeams.h"

// Reaches the view through its IEntryEditingView base, so the checks hold for what an entry dialog
// can see: the same database and file record as the view itself, an unlocked state and the view as
// parent widget. UseItem and SetModified are then called through the interface and must take
// effect on the real entry and view.
TEST_F(ViewTest, ServesTheEntryDialogs)
{
    const QString path = Write({"edit.frld", atPasswordOnly, "k", false, 2});
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("k"));
    TMainView* view = View();
    ASSERT_NE(view, nullptr);
    IEntryEditingView* editing = view;
    EXPECT_EQ(editing->WorkingFile(), view->WorkingFile());
    EXPECT_EQ(editing->CurrentFile().LocalFileName, view->CurFile.LocalFileName);
    EXPECT_FALSE(editing->IsLocked());
    EXPECT_EQ(editing->ViewWidget(), view);

    TInfo2Item* entry = view->WorkingFile()->Passwords().AddEntry(icPassword);
    const int uses = entry->UsageCount();
    editing->UseItem(entry);
    EXPECT_EQ(entry->UsageCount(), uses + 1);
    // The access time is a day fraction, so 1.0 / 24 allows one hour between the use and this
    // check.
    EXPECT_GT(entry->LastAccessed(), fl::Now() - 1.0 / 24);

    editing->SetModified(true);
    EXPECT_TRUE(view->Modified());
    EXPECT_FALSE(editing->imlMainLarge(0).isNull());
    EXPECT_TRUE(editing->imlMainLarge(kFirstCustomImageIndex).isNull()); // no custom icons
}
