// Two open databases compared, their differences reviewed and applied to both.
#include "../fakes/FakeEditingView.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "server/flSelectSync.h"
#include "server/flSyncDialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace flsync;

namespace {

constexpr double kDay = 46000.0;
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kFolderDate = 47000.0;

TInfo2Item* Folder(TInfo2Items& list, const QString& name, const QString& finger)
{
    TInfo2Item* f = list.Add();
    f->SetIsGroup(true);
    f->SetID(name);
    f->SetFingerPrint(finger);
    return f;
}

TInfo2Item* Entry(TInfo2Items& list, const QString& name, const QString& finger, double date)
{
    TInfo2Item* e = list.Add();
    e->SetID(name);
    e->SetFingerPrint(finger);
    e->SetCDate(date);
    return e;
}

// Every group and action: a moved and edited entry, entries missing on either side (one inside
// a folder that exists only in the second database, one in the second database's recycle bin),
// one changed on the first side, one changed on both sides within the same second.
class SyncFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TInfo2Item* web1 = Folder(Db1.Passwords(), "Web", "F-WEB");
        Entry(web1->SubItems(), "Mail", "E-MAIL", kDay);
        Entry(web1->SubItems(), "Bank", "E-BANK", kDay + 1)->SetImportance(2);
        Entry(web1->SubItems(), "Shop", "E-SHOP", kDay);
        Entry(web1->SubItems(), "OnlyIn1", "E-ONLY1", kDay);
        Entry(web1->SubItems(), "Same", "E-SAME", kDay + 0.2 * kSecond)->SetImportance(1);
        Entry(Db1.Passwords(), "Old", "E-OLD", kDay);

        TInfo2Item* web2 = Folder(Db2.Passwords(), "Web", "F-WEB");
        Entry(web2->SubItems(), "Mail", "E-MAIL", kDay);
        Entry(web2->SubItems(), "Bank", "E-BANK", kDay);
        Entry(web2->SubItems(), "Same", "E-SAME", kDay)->SetImportance(3);
        Entry(Db2.Passwords(), "Shop2", "E-SHOP", kDay + 2);
        TInfo2Item* priv = Folder(Db2.Passwords(), "Private", "F-PRIV");
        Entry(priv->SubItems(), "Diary", "E-DIARY", kDay);
        Entry(Db2.TrashCan(), "Old", "E-OLD", kDay);
        web1->SetCDate(kFolderDate);
        web2->SetCDate(kFolderDate);
        priv->SetCDate(kFolderDate);

        View1.File = &Db1;
        View1.Cur.LocalFileName = QStringLiteral("/tmp/first.frld");
        View2.File = &Db2;
        View2.Cur.LocalFileName = QStringLiteral("/tmp/second.frld");
    }

    // One text per entry row: group, first path, action, check, second path.
    static std::vector<QString> Rows(const TfrmSyncFiles& dialog)
    {
        std::vector<QString> rows;
        for (const auto& group : dialog.Groups())
            for (const auto& node : group->Children)
                rows.push_back(QStringLiteral("%1|%2|%3|%4|%5")
                                   .arg(group->GroupKind)
                                   .arg(node->Entry1 ? node->Entry1->FullPath() : QString())
                                   .arg(node->Action)
                                   .arg(node->Checked ? 1 : 0)
                                   .arg(node->Entry2 ? node->Entry2->FullPath() : QString()));
        return rows;
    }

    TSyncNode* RowOf(TfrmSyncFiles& dialog, const QString& finger)
    {
        for (const auto& group : dialog.Groups())
            for (const auto& node : group->Children)
                if ((node->Entry1 ? node->Entry1 : node->Entry2)->FingerPrint() == finger)
                    return node.get();
        return nullptr;
    }

    TPassFile Db1, Db2;
    FakeEditingView View1, View2;
};

} // namespace

TEST_F(SyncFilesTest, ComparesThenRecommends)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    const std::vector<QString> compared{
        "-3|Web\\Shop|91|0|Shop2",
        "-1|Web\\OnlyIn1|5|1|",
        "-1|Old|5|1|",
        "-1||3|1|Private",
        "-1||3|1|Private\\Diary",
        "-2|Web\\Bank|127|0|Web\\Bank",
        "-2|Web\\Shop|126|0|Shop2",
        "-2|Web\\Same|127|0|Web\\Same",
    };
    EXPECT_EQ(Rows(dialog), compared);
    EXPECT_EQ(dialog.CountText(), QStringLiteral("8 differences found"));

    dialog.RecommendedActions();
    const std::vector<QString> recommended{
        "-3|Web\\Shop|91|0|Shop2",
        "-1|Web\\OnlyIn1|5|1|",
        "-1|Old|135|1|",
        "-1||3|1|Private",
        "-1||3|1|Private\\Diary",
        "-2|Web\\Bank|127|1|Web\\Bank",
        "-2|Web\\Shop|126|1|Shop2",
        "-2|Web\\Same|15|0|Web\\Same",
    };
    EXPECT_EQ(Rows(dialog), recommended);

    // The tree shows what the rows hold, with the source side in green.
    QTreeWidgetItem* bank = dialog.ItemOf(RowOf(dialog, "E-BANK"));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->text(2), QStringLiteral("Update"));
    EXPECT_TRUE(bank->text(1).endsWith(QStringLiteral(" (newer)")));
    EXPECT_TRUE(bank->text(4).endsWith(QStringLiteral(" (older)")));
    EXPECT_EQ(bank->foreground(0).color(), QColor(0, 128, 0));
    EXPECT_NE(bank->foreground(3).color(), QColor(0, 128, 0));
    EXPECT_EQ(dialog.ItemOf(RowOf(dialog, "E-OLD"))->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(bank->checkState(0), Qt::Checked);
}

TEST_F(SyncFilesTest, SynchronizeAppliesCheckedRowsAndComparesAgain)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    dialog.RecommendedActions();
    RowOf(dialog, "E-SHOP")->Checked = true; // the moved row; the modified one follows it
    RowOf(dialog, "E-SAME")->Checked = true; // a checked Skip
    dialog.Synchronize();

    EXPECT_EQ(dialog.AppliedCount(), 7);
    const QString log = dialog.LogText();
    for (const char* line : {
             "Database #1: Moving item \"Web\\Shop\" to \"Shop2\"...\nOK",
             "Copying item \"Web\\OnlyIn1\" from Database #1 to Database #2...\nOK",
             "Deleting item \"Old\" from Database #1...\nOK",
             "Copying item \"Private\" from Database #2 to Database #1...\nOK",
             "Copying item \"Private\\Diary\" from Database #2 to Database #1...\nOK",
             "Updating item \"Web\\Bank\" from Database #1 to Database #2...\nOK",
             "Updating item \"Shop\" from Database #2 to Database #1...\nOK",
         })
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Same")));

    // What changed in both databases.
    TInfo2Item* diary = Db1.FindItem("E-DIARY");
    ASSERT_NE(diary, nullptr);
    EXPECT_EQ(diary->FullPath(), QStringLiteral("Private\\Diary"));
    EXPECT_EQ(Db2.FindItem("E-ONLY1")->FullPath(), QStringLiteral("Web\\OnlyIn1"));
    EXPECT_EQ(Db1.FindItem("E-OLD")->Collection(), &Db1.TrashCan());
    EXPECT_EQ(Db1.FindItem("E-SHOP")->FullPath(), QStringLiteral("Shop2"));
    EXPECT_EQ(Db2.FindItem("E-BANK")->Importance(), 2);

    // Only the skipped row is left.
    EXPECT_EQ(Rows(dialog), std::vector<QString>{"-2|Web\\Same|127|0|Web\\Same"});
    EXPECT_EQ(dialog.CountText(), QStringLiteral("1 differences found"));

    // A second run finds the same, history and attachments replaced rather than appended.
    dialog.CompareDatabases();
    EXPECT_EQ(Rows(dialog).size(), 1u);
}

TEST_F(SyncFilesTest, AddIntoDatabaseWhoseBinHoldsTheEntryFailsAndKeepsNothing)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    dialog.UncheckAll();
    TSyncNode* old = RowOf(dialog, "E-OLD");
    ASSERT_EQ(old->Action, saAddToSecond);
    old->Checked = true;
    const int before = Db2.Passwords().Count();
    dialog.Synchronize();
    EXPECT_EQ(dialog.AppliedCount(), 0);
    EXPECT_EQ(Db2.Passwords().Count(), before);
    EXPECT_EQ(Db2.FindItem("E-OLD")->Collection(), &Db2.TrashCan());
    const QString log = dialog.LogText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Copying item \"Old\" from Database #1 to Database #2...\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("\nOK")));
    EXPECT_EQ(old->Entry2, nullptr);
}

TEST_F(SyncFilesTest, ListCommandsAndActionEditor)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    TSyncEditLink& link = *dialog.EditLink();
    auto offered = [&](TSyncNode* node) {
        std::vector<uint32_t> actions;
        EXPECT_TRUE(link.PrepareEdit(node, 2));
        for (int i = 0; i < link.Box()->count(); ++i)
            actions.push_back(link.Box()->itemData(i).toUInt());
        return actions;
    };
    struct Case {
        const char* finger;
        int group;
        std::vector<uint32_t> actions;
    };
    const Case cases[] = {
        {"E-BANK", sgModified, {saUpdateSecond, saUpdateFirst}},
        {"E-ONLY1", sgMissing, {saAddToSecond, saDelete}},
        {"E-DIARY", sgMissing, {saAddToFirst, saDelete}},
    };
    for (const Case& c : cases) {
        TSyncNode* node = RowOf(dialog, c.finger);
        ASSERT_NE(node, nullptr) << c.finger;
        EXPECT_EQ(node->Parent->GroupKind, c.group) << c.finger;
        EXPECT_EQ(offered(node), c.actions) << c.finger;
        EXPECT_EQ(link.Box()->currentData().toUInt(), node->Action) << c.finger;
    }
    TSyncNode* moved = dialog.Groups()[0]->Children[0].get();
    EXPECT_EQ(offered(moved), (std::vector<uint32_t>{saMoveInFirst, saMoveInSecond}));
    EXPECT_FALSE(link.PrepareEdit(moved, 0));
    EXPECT_FALSE(link.PrepareEdit(dialog.Groups()[0].get(), 2));

    // Choosing an item sets the row's action.
    TSyncNode* only = RowOf(dialog, "E-ONLY1");
    link.PrepareEdit(only, 2);
    link.BeginEdit();
    link.Box()->setCurrentIndex(1);
    link.EndEdit();
    EXPECT_EQ(only->Action, saDelete);

    // After "Reset actions" every row skips and the editor preselects nothing; checks stay.
    dialog.ResetActions();
    EXPECT_TRUE(RowOf(dialog, "E-DIARY")->Checked);
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            EXPECT_EQ(node->Action, saSkip);
    link.PrepareEdit(only, 2);
    EXPECT_EQ(link.Box()->currentIndex(), -1);

    dialog.UncheckAll();
    EXPECT_FALSE(dialog.SynchronizeButton()->isEnabled());
    dialog.InvertChecks();
    EXPECT_TRUE(dialog.SynchronizeButton()->isEnabled());
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            EXPECT_TRUE(node->Checked);
}

TEST_F(SyncFilesTest, UnmodifiableEntriesAreNeverListed)
{
    // The database's run-time rights make every entry unmodifiable.
    Db2.CanModify = false;
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    ASSERT_FALSE(dialog.Groups().empty());
    // Every entry of the second database is out, so each of the first counts as missing.
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            EXPECT_EQ(node->Entry2, nullptr);
}

TEST_F(SyncFilesTest, PolicyWithoutSynchronizeRightStopsBeforeTheDialog)
{
    Db2.AccessPolicy = true;
    Db2.AccessRights = 0xFFFFFFFFu & ~arRightY;
    TfrmSyncFiles dialog;
    try {
        dialog.Prepare(&View1, &View2);
        ADD_FAILURE() << "no exception";
    } catch (const EFLException& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Synchronizing of the database is disabled by the Ferrolock Keep Enterprise Server."));
    }
}

TEST_F(SyncFilesTest, ResizingSharesTheRestBetweenTheDatabaseColumns)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    QHeaderView* header = dialog.Tree()->header();
    header->resizeSection(1, 90);
    header->resizeSection(2, 70);
    header->resizeSection(4, 80);
    dialog.show();
    for (int width : {700, 1100}) {
        dialog.resize(width, 500);
        dialog.layout()->activate();
        dialog.ResizeColumns();
        EXPECT_EQ(header->sectionSize(0), header->sectionSize(3));
        EXPECT_EQ(header->sectionSize(1), 90);
        EXPECT_EQ(header->sectionSize(2), 70);
        EXPECT_EQ(header->sectionSize(4), 80);
        EXPECT_NEAR(header->sectionSize(0) * 2 + 240, dialog.Tree()->viewport()->width(), 2);
    }
}

TEST_F(SyncFilesTest, PartnerPickerOffersOnlyOtherLoadedDatabases)
{
    TfrmSelectSync alone;
    alone.FillDatabases(&View1, {});
    EXPECT_EQ(alone.GetSelectedView(), nullptr);
    EXPECT_FALSE(alone.SelectButton()->isEnabled());

    FakeEditingView unloaded;
    TfrmSelectSync picker;
    picker.FillDatabases(&View1, {&View2, &unloaded});
    EXPECT_EQ(picker.GetSelectedView(), &View2);
    EXPECT_TRUE(picker.SelectButton()->isEnabled());
    ASSERT_EQ(picker.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(picker.Tree()->topLevelItem(0)->text(0), QStringLiteral("First Database"));
    EXPECT_EQ(picker.Tree()->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(picker.Tree()->topLevelItem(1)->child(0)->text(0), QStringLiteral("second.frld"));
    // The starting view's row cannot be chosen.
    picker.Tree()->setCurrentItem(picker.Tree()->topLevelItem(0)->child(0));
    EXPECT_EQ(picker.GetSelectedView(), nullptr);
}
