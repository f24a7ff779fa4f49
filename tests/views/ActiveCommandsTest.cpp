// Commands on the active entry: copies through the clipboard routine, the TAN list, the partial
// password, the URL, the containing folder and "Select all".
#include "ToolsEnv.h"

#include "model/flAccessRights.h"
#include "platform/flExceptions.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "../support/QuietClipboard.h"

#include <QClipboard>
#include <optional>
#include <QLineEdit>
#include <QMenu>

namespace {
class ActiveCommandsTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        SetOpenEntryURLRoutine([this](TInfo2Item* item, const QString& url, uint32_t wait) {
            Log << QStringLiteral("OpenEntryURL %1 [%2] %3").arg(item ? item->ID() : QStringLiteral("-"), url).arg(wait);
            return true;
        });
        Quiet.emplace();
    }
    void TearDown() override
    {
        Quiet.reset();
        SetOpenEntryURLRoutine(nullptr);
        ToolsTest::TearDown();
    }
    // An entry with user name, password, URL and n TANs "T0".. (active: the first).
    TInfo2Item* Full(const QString& name, int tans = 0)
    {
        TInfo2Item* e = Add(Db()->Passwords(), name, QStringLiteral("Pw-") + name);
        e->SetLogin(QStringLiteral("user-") + name);
        e->SetURL(QStringLiteral("https://") + name + QStringLiteral(".example"));
        for (int i = 0; i < tans; ++i)
            e->TANs().Add()->SetValue(QStringLiteral("T%1").arg(i));
        return e;
    }
    void Show(TInfo2Item* e)
    {
        View()->BuildTree();
        SelectFolder(&Db()->Passwords());
        SelectEntries({e});
        // The TAN commands follow the selection once the event loop comes round.
        Pump();
    }
    static QString Clip() { return QGuiApplication::clipboard()->text(); }
    std::optional<QuietClipboard> Quiet;
    static int Index(const TInfo2Item* e, const TTANItem* tan)
    {
        for (int i = 0; i < e->TANs().Count(); ++i)
            if (e->TANs()[i] == tan)
                return i;
        return -1;
    }
};
} // namespace

TEST_F(ActiveCommandsTest, CopiesGoThroughTheClipboardChecks)
{
    ASSERT_NE(Open(QStringLiteral("copies.frld"), 0), nullptr);
    TInfo2Item* e = Full(QStringLiteral("alpha"), 2);
    Show(e);
    const std::pair<const char*, QString> rows[] = {
        {"acCopyUserToClip", QStringLiteral("user-alpha")},
        {"acCopyPassToClip", QStringLiteral("Pw-alpha")},
        {"acCopyURLToClip", QStringLiteral("https://alpha.example")},
        {"acCopyTAN", QStringLiteral("T0")},
    };
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(Trigger(name));
        EXPECT_EQ(Clip(), expected);
        EXPECT_TRUE(ClipboardHoldsOurText());
        EXPECT_TRUE(ClipboardTimer()->isActive());
    }
    EXPECT_EQ(e->UsageCount(), 4) << "each copy marks the use";

    // The entry's use right refused: the routine's check speaks, nothing is copied.
    Db()->AccessPolicy = true;
    e->SetAccessDenyFlag(arUse);
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        ClearClipboardOnExit();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Asked.clear();
        ASSERT_TRUE(Trigger(name));
        EXPECT_EQ(Clip(), QStringLiteral("before"));
        EXPECT_FALSE(Asked.isEmpty());
    }
    e->SetAccessDenyFlag(0);
    Db()->AccessPolicy = false;

    // Another entry right after the last one asks for permission; without the prompt: no copy.
    TInfo2Item* other = Full(QStringLiteral("beta"));
    Show(other);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(Trigger("acCopyUserToClip"));
    EXPECT_EQ(Clip(), QStringLiteral("before"));
}

TEST_F(ActiveCommandsTest, MarkingTheActiveTanUsedMovesTheActiveTan)
{
    ASSERT_NE(Open(QStringLiteral("tans.frld"), 0), nullptr);
    TInfo2Item* e = Full(QStringLiteral("bank"), 3);
    const TDateTime old = fl::EncodeDateTime(2020, 1, 1, 0, 0, 0);
    e->SetCDate(old);
    e->TANs().SetActiveTAN(e->TANs()[1]);
    Show(e);
    View()->SetModified(false);

    ASSERT_TRUE(Trigger("acMarkTANasUsed"));
    EXPECT_GT(e->TANs()[1]->Used, 1);
    EXPECT_GT(e->CDate(), old);
    EXPECT_TRUE(View()->Modified());
    // The stored one is cleared: the first TAN not yet used is active now.
    EXPECT_EQ(Index(e, e->TANs().GetActiveTAN()), 0);
    ASSERT_TRUE(Trigger("acMarkTANasUsed"));
    EXPECT_EQ(Index(e, e->TANs().GetActiveTAN()), 2);
    ASSERT_TRUE(Trigger("acMarkTANasUsed"));
    // The last one used: no active TAN is left, and the copy finds nothing.
    EXPECT_EQ(e->TANs().GetActiveTAN(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(e->TANs()[i]->Used, 1) << i;
    // Nothing left to mark: the commands are off, and run anyway they change nothing.
    EXPECT_FALSE(Trigger("acMarkTANasUsed"));
    EXPECT_FALSE(Trigger("acCopyTAN"));
    const TDateTime stamped = e->CDate();
    View()->acMarkTANasUsedExecute();
    EXPECT_EQ(e->CDate(), stamped) << "nothing left to mark";
}

TEST_F(ActiveCommandsTest, EditingTheActiveTan)
{
    ASSERT_NE(Open(QStringLiteral("edit-tan.frld"), 0), nullptr);
    TInfo2Item* e = Full(QStringLiteral("giro"), 3);
    Show(e);
    View()->SetModified(false);
    QStringList edited;
    bool accept = false;
    bool markUsed = false;
    TEntryToolRoutines routines;
    routines.ExecuteTanEditor = [&](TTANItem* tan, bool used) {
        edited << QStringLiteral("%1 %2").arg(tan->GetValue()).arg(used);
        if (markUsed)
            tan->Used = fl::Now();
        return accept;
    };
    SetEntryToolRoutines(routines);

    // Cancelled: nothing changes.
    ASSERT_TRUE(Trigger("acEditTAN"));
    EXPECT_EQ(J(edited), "T0 0");
    EXPECT_FALSE(View()->Modified());
    // OK without a used date: the same TAN stays active.
    accept = true;
    ASSERT_TRUE(Trigger("acEditTAN"));
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(Index(e, e->TANs().GetActiveTAN()), 0);
    // OK with a used date: the next one not yet used becomes active.
    e->TANs().SetActiveTAN(e->TANs()[0]);
    markUsed = true;
    ASSERT_TRUE(Trigger("acEditTAN"));
    EXPECT_EQ(Index(e, e->TANs().GetActiveTAN()), 1);
    // The top bar's call hands the used flag on.
    edited.clear();
    View()->EditActiveTAN(e, true);
    EXPECT_EQ(J(edited), "T1 1");
    View()->EditActiveTAN(nullptr, true);
    EXPECT_EQ(edited.size(), 1);
}

TEST_F(ActiveCommandsTest, PartialPasswordChecksTheReadRightAndOpenUrlNeedsAUrl)
{
    ASSERT_NE(Open(QStringLiteral("open.frld"), 0), nullptr);
    TInfo2Item* e = Full(QStringLiteral("web"));
    TInfo2Item* noUrl = Add(Db()->Passwords(), QStringLiteral("NoUrl"), QStringLiteral("pw"));
    Show(e);
    TEntryToolRoutines routines;
    routines.ExecutePartialPassword = [this](TInfo2Item* item) {
        Log << QStringLiteral("PartialPassword %1").arg(item->ID());
        return true;
    };
    SetEntryToolRoutines(routines);

    ASSERT_TRUE(Trigger("acOpenURL"));
    ASSERT_TRUE(Trigger("acPartialPassword"));
    EXPECT_EQ(J(Log), J({QStringLiteral("OpenEntryURL web [] 0"), QStringLiteral("PartialPassword web")}));

    // The read right refused: the check speaks, the builder does not open.
    Log.clear();
    Db()->AccessPolicy = true;
    e->SetAccessDenyFlag(arRead);
    Asked.clear();
    // The rule holds the command off; run anyway (a key press racing the update), its own check
    // speaks and the builder does not open.
    EXPECT_FALSE(Trigger("acPartialPassword"));
    EXPECT_THROW(View()->acPartialPasswordExecute(), EAbort);
    EXPECT_EQ(J(Log), "");
    EXPECT_EQ(Asked.size(), 1) << J(Asked);
    e->SetAccessDenyFlag(0);
    Db()->AccessPolicy = false;

    // Without a URL nothing is opened, without a word.
    Show(noUrl);
    Asked.clear();
    EXPECT_FALSE(Trigger("acOpenURL"));
    View()->acOpenURLExecute();
    EXPECT_EQ(J(Log), "");
    EXPECT_TRUE(Asked.isEmpty());
}

TEST_F(ActiveCommandsTest, OpenUrlWithListsTheBrowsersForAnActiveEntry)
{
    ASSERT_NE(Open(QStringLiteral("with.frld"), 0), nullptr);
    TInfo2Item* e = Full(QStringLiteral("site"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    D()->vtEntries->selectionModel()->clearSelection();
    QMenu* menu = View()->pmOpenURL;
    ASSERT_NE(menu, nullptr);
    View()->pmOpenURLPopup();
    EXPECT_TRUE(menu->actions().isEmpty());
    SelectEntries({e});
    View()->pmOpenURLPopup();
    EXPECT_EQ(menu->actions(), Main().BrowserActions());
    View()->pmOpenURLPopup();
    EXPECT_EQ(menu->actions().size(), Main().BrowserActions().size()) << "filled afresh, not appended";
}

TEST_F(ActiveCommandsTest, OpenPathShowsASearchHitInItsFolder)
{
    ASSERT_NE(Open(QStringLiteral("path.frld"), 1), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    TInfo2Item* hit = Add(folder->SubItems(), QStringLiteral("Needle"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    D()->edtSearch->setText(QStringLiteral("Needle"));
    D()->PopulateSearchResults();
    ASSERT_EQ(D()->CurrentListMode, vmSearch);
    SelectEntries({hit});
    ASSERT_TRUE(Trigger("acOpenPath"));
    EXPECT_EQ(D()->CurrentListMode, vmNormal);
    EXPECT_EQ(D()->ActiveInfoItems(), &folder->SubItems());
    EXPECT_EQ(D()->ActiveInfoItem(), hit);
}

TEST_F(ActiveCommandsTest, SelectAllSelectsTheSearchTextInTheSearchBox)
{
    ASSERT_NE(Open(QStringLiteral("select.frld"), 4), nullptr);
    SelectFolder(&Db()->Passwords());
    D()->vtEntries->selectionModel()->clearSelection();
    D()->edtSearch->setText(QStringLiteral("abc"));
    D()->edtSearch->deselect();
    FocusOn(D()->edtSearch);
    ASSERT_TRUE(Trigger("acSelectAll"));
    EXPECT_EQ(D()->edtSearch->selectedText(), QStringLiteral("abc"));
    EXPECT_EQ(D()->SelectedEntryCount(), 0) << "the entries stay unselected";

    FocusOn(D()->vtEntries);
    ASSERT_TRUE(Trigger("acSelectAll"));
    EXPECT_EQ(D()->SelectedEntryCount(), 4);
    EXPECT_TRUE(D()->vtEntries->hasFocus());

    // In the top-bar mode nothing happens.
    D()->vtEntries->selectionModel()->clearSelection();
    TopBarActive = true;
    ASSERT_TRUE(Trigger("acSelectAll"));
    TopBarActive = false;
    EXPECT_EQ(D()->SelectedEntryCount(), 0);
}
