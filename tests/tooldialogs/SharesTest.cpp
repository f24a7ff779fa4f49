// Shared entries: which rights are listed and how, revoking from the last row with a refusal
// in the middle, and the sort the next dialog remembers.
#include "ToolTestEnv.h"
#include "tooldialogs/flShares.h"
#include "tooldialogs/flToolDialogCommon.h"

#include <QAction>
#include <QHeaderView>
#include <QTreeView>

namespace {

// Sets up a server database with the signed-in user "ME", two users and one group. Rights added to
// the database through Right() are then turned into rows by the dialog, and messages and server
// requests are recorded instead of carried out.
class SharesTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        view.Server = true;
        view.Cur.Location = flFRDServer;
        db->UserID = "ME";
        AddUser("u1", "ann", "Ann Smith");
        // No full name, so the list shows plain "bob", where the other user appears as "ann (Ann
        // Smith)".
        AddUser("u2", "bob", "");
        TFLServerGroup* group = manager.Data.ServerGroups.Add();
        group->ID = "g1";
        group->Name = "Admins";
    }
    void AddUser(const char* id, const char* name, const char* fullName)
    {
        TFLServerUser* user = manager.Data.ServerUsers.Add();
        user->ID = id;
        user->Name = name;
        user->FullName = fullName;
    }
    void TearDown() override
    {
        // The sort is static and outlives the dialog; left as it is, it would change the row order
        // the next test expects.
        TfrmShares::SortColumn() = TSharesModel::colPath;
        TfrmShares::SortAscending() = true;
        ToolTest::TearDown();
    }
    // Each item reads "fingerprint=bits" with the bits in decimal, for instance 8195 for 0x2003.
    // With no items the right covers the whole database and its bits come from attr.
    TFRDAccessRights* Right(const QString& id, const QString& user, const QString& issuer, const QStringList& items,
                            uint32_t attr = 0)
    {
        TFRDAccessRights* r = db->AccessPermissions().Add();
        r->ID = id;
        r->UserID = user;
        r->Issuer = issuer;
        r->ItemAllowRights = items;
        r->Attr = attr;
        return r;
    }
    static QStringList Rows(const TfrmShares& form)
    {
        QStringList out;
        for (int r = 0; r < form.Model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < TSharesModel::colCount; ++c)
                cells << form.Model->CellText(r, c);
            out << cells.join('|');
        }
        return out;
    }
};

TEST_F(SharesTest, RightsTextBits)
{
    struct Case {
        uint32_t Bits;
        const char* Text;
    } cases[] = {{0x2003, "XRM--"}, {0, "-----"}, {0x200F, "XRMID"}, {0x8, "----D"}, {0x4 | 0x100, "---I-"}};
    for (const Case& c : cases)
        EXPECT_EQ(RightsText(c.Bits), c.Text) << c.Bits;
}

TEST_F(SharesTest, ListsOnlyTheSignedInUsersRightsWithTheirTexts)
{
    TInfo2Item* folder = Folder("Team");
    TInfo2Item* mail = Entry("Mail", &folder->SubItems());
    // "U1" and "me" differ in case from the stored "u1" and "ME": both IDs are matched without
    // regard to case.
    Right("r1", "U1", "me", {mail->FingerPrint() + "=8195"});
    Right("r2", "u2", "ME", {}, 0x2001);
    // An unknown fingerprint and bits that are no number still give a row, with a placeholder name
    // and no rights. The user ID is found among the groups here.
    Right("r3", "g1", "Me", {"{gone}=abc"});
    Right("r4", "nobody", "ME", {mail->FingerPrint() + "=1"});
    // Issued by another user, so it is missing from the expected rows.
    Right("r5", "u1", "someone else", {mail->FingerPrint() + "=8195"});
    db->AccessPermissions().GetItem(0)->ValidFrom = 46000;
    TfrmShares form(&view);
    EXPECT_EQ(form.property("HelpKeyword").toString(), "shared-entries");
    // Sorted by "Path" at start; equal paths keep their order.
    EXPECT_EQ(Rows(form), QStringList({"Database||bob|||XR---", "<Entry not found>||Admins|||-----",
                                       "Mail|\\Team|ann (Ann Smith)|" + tooldialogs::ShortDateStr(46000) + "||XRM--",
                                       "Mail|\\Team|<User not found>|||-R---"}));
}

TEST_F(SharesTest, RevokeWalksFromTheLastRowAndStopsAtARefusal)
{
    for (int i = 1; i <= 4; ++i)
        Right(QString("r%1").arg(i), "u1", "ME", {}, 0x2001);
    TfrmShares form(&view);
    ASSERT_EQ(form.Model->rowCount(), 4);
    EXPECT_FALSE(form.acRevoke->isEnabled());
    form.lvPermissions->selectAll();
    EXPECT_TRUE(form.acRevoke->isEnabled());
    // The prepared answer to the confirmation. Cancel must end the action before any request is
    // sent.
    Answer = mrCancel;
    form.acRevokeExecute();
    EXPECT_TRUE(manager.Requests.empty());
    EXPECT_EQ(Messages.join("/").toStdString(),
              "Revoke permissions|Are you sure you want to stop access of other Ferrolock Keep Enterprise Server users "
              "to the selected entries?");
    Messages.clear();
    Answer = mrYes;
    // Working upwards, the refusal of r2 comes after r4 and r3 have been revoked, and r1 is never
    // asked for. Removing rows from the end also leaves the indices of the rows above unchanged.
    manager.RefusePermission = {"r2"};
    form.acRevokeExecute();
    EXPECT_EQ(manager.Requests, std::vector<QString>({"revoke:r4", "revoke:r3", "revoke:r2"}));
    EXPECT_EQ(Messages.last(), "Refused by the server.");
    // r4 and r3 are gone from the list and the database; r2 and r1 stay.
    ASSERT_EQ(form.Model->rowCount(), 2);
    EXPECT_EQ(form.Model->RightAt(0)->ID, "r1");
    EXPECT_EQ(form.Model->RightAt(1)->ID, "r2");
    ASSERT_EQ(db->AccessPermissions().Count(), 2);
    EXPECT_EQ(db->AccessPermissions().GetItem(1)->ID, "r2");
}

TEST_F(SharesTest, SortIsRememberedByTheNextDialog)
{
    Right("b", "u2", "ME", {}, 1);
    Right("a", "u1", "ME", {}, 1);
    {
        TfrmShares form(&view);
        // The first click on a new column sorts upwards, so ann ("a") precedes bob ("b") although
        // "b" was added first. The second click on the same column reverses the order.
        form.HeaderClicked(TSharesModel::colSharedWith);
        EXPECT_EQ(form.Model->RightAt(0)->ID, "a");
        form.HeaderClicked(TSharesModel::colSharedWith);
        EXPECT_EQ(form.Model->RightAt(0)->ID, "b");
    }
    // The first dialog is already destroyed, so the order and the header's sort mark can only come
    // from the remembered static values.
    TfrmShares next(&view);
    EXPECT_EQ(next.Model->RightAt(0)->ID, "b");
    EXPECT_EQ(next.lvPermissions->header()->sortIndicatorSection(), TSharesModel::colSharedWith);
}

} // namespace
