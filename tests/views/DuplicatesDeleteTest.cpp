// The duplicate search deleting through the view itself: into the recycle bin, and on a server
// database with the reason, where a refusal is reported and the entries' rows stay.
#include "EntryOpsEnv.h"
#include "tooldialogs/flSearchDuplicates.h"

#include <QCheckBox>
#include <QTreeView>

TEST_F(EntryOpsTest, DuplicatesDeleteThroughTheViewIntoTheBinAndOnAServerWithReason)
{
    ASSERT_NE(Open(QStringLiteral("dups.frld"), 0), nullptr);
    Db()->RecycleKeepNumber = 10;
    auto add = [this](const QString& name, const QString& user) {
        TInfo2Item* e = Db()->Passwords().AddEntry(icPassword);
        e->SetID(name);
        e->SetLogin(user);
        e->SetPass(name + QStringLiteral("-pw"));
        Db()->AddToIndex(e);
        return e;
    };
    TInfo2Item* a = add(QStringLiteral("A"), QStringLiteral("ann"));
    TInfo2Item* b = add(QStringLiteral("B"), QStringLiteral("ann"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    TfrmSearhDuplicates::ConfirmProbe() = [](QWidget*, const QString&) { return true; };
    TfrmSearhDuplicates form(View());
    form.chkUserName->setChecked(true);
    form.acFindExecute();
    ASSERT_EQ(form.Model->RowCount(), 2);
    form.lvPasswords->selectAll();
    form.acDeleteExecute();
    EXPECT_EQ(a->Collection(), &Db()->TrashCan());
    EXPECT_EQ(b->Collection(), &Db()->TrashCan());
    EXPECT_EQ(form.Model->RowCount(), 0);
    EXPECT_TRUE(View()->Modified());

    // A server database: the reason goes with the request; a refusal is reported by the view.
    add(QStringLiteral("C"), QStringLiteral("cid"));
    add(QStringLiteral("D"), QStringLiteral("cid"));
    View()->CurFile.Location = flFRDServer;
    Server.Accept = false;
    form.acFindExecute();
    ASSERT_EQ(form.Model->RowCount(), 2);
    form.lvPasswords->selectAll();
    Server.Calls.clear();
    Asked.clear();
    form.acDeleteExecute();
    ASSERT_GE(Server.Calls.size(), 2) << J(Server.Calls);
    EXPECT_EQ(Server.Calls[0], QStringLiteral("AskDeleteReason Do you want to delete the selected item(s)?"));
    EXPECT_TRUE(Server.Calls.last().endsWith(QStringLiteral("[cleanup]"))) << J(Server.Calls);
    EXPECT_TRUE(J(Asked).find("Could not delete one or more objects. Error:") != std::string::npos) << J(Asked);
    // Nothing was deleted: the rows stay.
    EXPECT_EQ(form.Model->RowCount(), 2);
    View()->CurFile.Location = flLocal;
    TfrmSearhDuplicates::ConfirmProbe() = {};
}
