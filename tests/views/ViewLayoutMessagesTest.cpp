// The view's stored layout, its queued messages (looked up again on delivery), the double-click
// actions, the shell entry and the details panel's wheel.
#include "ToolsEnv.h"

#include "platform/flMessages.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "../support/QuietClipboard.h"
#include "shell/flMessageIds.h"

#include <QClipboard>
#include <optional>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWheelEvent>

namespace {
// These numbers have to match the ones the view posts and handles. TChangeMessageCounter
// recognises the view's own change messages by the first two, and the double-click tests post the
// third themselves.
constexpr uint32_t kEntryChanged = 0x1651;
constexpr uint32_t kFolderChanged = 0x1652;
constexpr uint32_t kEntryActivate = 0x1654;

// Runs the view with its outward actions replaced by lambdas that append a line to Log, so a test
// can compare what a double click or a message caused, and in which order, as plain text.
class ViewMessagesTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // Logs the entry, the URL in brackets and the wait. "OpenEntryURL Full [] 0" therefore
        // means that the entry was passed with an empty URL and no wait.
        SetOpenEntryURLRoutine([this](TInfo2Item* item, const QString& url, uint32_t wait) {
            Log << QStringLiteral("OpenEntryURL %1 [%2] %3").arg(item ? item->ID() : QStringLiteral("-"), url).arg(wait);
            return true;
        });
        ViewToolHooks().TopBarMode = [this] { Log << QStringLiteral("TopBarMode"); };
        // Just the first of the seven editors is supplied. It returns false without opening a
        // dialog, so a double click that edits leaves one "ModifyEntry" line and the test does not
        // block.
        SetEntryEditors({[this](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
                             Log << QStringLiteral("ModifyEntry %1").arg(item->ID());
                             return false;
                         },
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        Quiet.emplace();
    }
    void TearDown() override
    {
        // What is reset here outlives the test object: the routine captures this, and the probe
        // and the options are shared, so leaving them set would carry them into the next test of
        // the same process.
        Quiet.reset();
        SetOpenEntryURLRoutine(nullptr);
        TMainView::LayoutScaleProbe() = nullptr;
        Options().DblClckAction1 = 1;
        Options().DblClckAction2 = 0;
        ToolsTest::TearDown();
    }
    static QString Clip() { return QGuiApplication::clipboard()->text(); }
    std::optional<QuietClipboard> Quiet;
    // The window on the screen with room for both panels; the list's width in between.
    int ShowWide()
    {
        Main().resize(2000, 900);
        Main().show();
        Pump();
        // The result is the sum of folder panel, list and details panel, without the splitter
        // handles. Callers subtract the two panel widths they want from it to get the width left
        // for the list.
        const QList<int> sizes = D()->Splitter1->sizes();
        return sizes.value(0) + sizes.value(1) + sizes.value(2);
    }
};
} // namespace

// One view is changed and destroyed, the stored values are read from the ini file, and a second
// view must come up with the same pixels as the first.
TEST_F(ViewMessagesTest, LayoutIsStoredAt96DpiAndRestoredByTheNextView)
{
    // Set before the view opens and kept for both views. Pixels are divided by 1.5 when stored and
    // multiplied by 1.5 when read: 300 becomes 200 and then 300 again.
    TMainView::LayoutScaleProbe() = [](const QWidget*) { return 1.5; };
    ASSERT_NE(Open(QStringLiteral("layout.frld"), 2), nullptr);
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_NE(ini, nullptr);
    const QString S = QStringLiteral("Main");
    QHeaderView* h = D()->vtEntriesHeader;
    // The widths of the two fixed columns are remembered here, to show later that odd values
    // stored for them have no effect.
    const int iconWidth = h->sectionSize(colIcon);
    const int importanceWidth = h->sectionSize(colImportance);
    h->resizeSection(colURL, 300);
    h->resizeSection(colUsername, 240);
    h->setSectionHidden(colModified, true);
    h->setSectionHidden(colCategory, false);
    // moveSection takes visual positions, not column numbers, so the current position of the
    // column has to be looked up first.
    h->moveSection(h->visualIndex(colUsername), 2);
    const int total = ShowWide();
    // The panels below take 375 + 600 = 975 pixels; more than 1200 in total leaves the list over
    // 225, so the splitter can grant the sizes asked for.
    ASSERT_GT(total, 1200);
    D()->Splitter1->setSizes({375, total - 975, 600});
    D()->SortColumns[size_t(vmNormal)] = colUsername;
    D()->SortColumns[size_t(vmTrash)] = colModified;
    D()->Action(QStringLiteral("acSortDesc"))->trigger();

    Frm.reset(); // the view goes and writes its layout
    // The digits in a key are the column number: wm4 is colURL with 300 / 1.5 = 200, wm5 is
    // colUsername with 240 / 1.5 = 160.
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("wm4"), -1), 200);
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("wm5"), -1), 160);
    EXPECT_FALSE(ini->ValueExists(S, QStringLiteral("wm0"))) << "a fixed column's width is not stored";
    EXPECT_FALSE(ini->ValueExists(S, QStringLiteral("wm1")));
    // Positions (pm) and visibility (vm) are stored as they are; the scale applies to widths
    // alone.
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("pm5"), -1), 2);
    EXPECT_FALSE(ini->ReadBool(S, QStringLiteral("vm8"), true));
    EXPECT_TRUE(ini->ReadBool(S, QStringLiteral("vm10"), false));
    // Panel widths are scaled like columns: 375 / 1.5 = 250 and 600 / 1.5 = 400.
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("Navigation"), -1), 250);
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("Details"), -1), 400);
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("sdm"), -1), 1);
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("sc0"), -1), colUsername);
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("sc1"), -1), colModified);
    // sc0 and sc1 are the modes set above. sc2 belongs to the favourites, whose sort column this
    // test does not touch, and it must come back unchanged in the second view.
    EXPECT_EQ(ini->ReadInteger(S, QStringLiteral("sc2"), -1), 12);
    // A width stored for a fixed column changes nothing.
    ini->WriteInteger(S, QStringLiteral("wm0"), 999);
    ini->WriteInteger(S, QStringLiteral("wm1"), 5);

    ASSERT_NE(Open(QStringLiteral("layout.frld"), 0), nullptr);
    // The window needs its full width again before the splitter is read, otherwise there might be
    // no room for both stored panel widths.
    ShowWide();
    h = D()->vtEntriesHeader;
    EXPECT_EQ(h->sectionSize(colURL), 300);
    EXPECT_EQ(h->sectionSize(colUsername), 240);
    EXPECT_EQ(h->sectionSize(colIcon), iconWidth);
    EXPECT_EQ(h->sectionSize(colImportance), importanceWidth);
    EXPECT_EQ(h->visualIndex(colUsername), 2);
    EXPECT_TRUE(h->isSectionHidden(colModified));
    EXPECT_FALSE(h->isSectionHidden(colCategory));
    const QList<int> sizes = D()->Splitter1->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0], 375);
    EXPECT_EQ(sizes[2], 600);
    EXPECT_EQ(D()->ListSortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(D()->SortColumns[size_t(vmNormal)], colUsername);
    EXPECT_EQ(D()->SortColumns[size_t(vmTrash)], colModified);
    EXPECT_EQ(D()->SortColumns[size_t(vmFavorites)], 12);
}

TEST_F(ViewMessagesTest, LayoutAtAnotherDensityKeepsTheDesignWidths)
{
    // Written at 1.0, read at 2.0: twice the pixels, the same design width.
    ASSERT_NE(Open(QStringLiteral("dense.frld"), 1), nullptr);
    D()->vtEntriesHeader->resizeSection(colURL, 210);
    // The list takes what 200 and 300 pixels leave over, so the three sizes add up to the full
    // width and the splitter has nothing to redistribute.
    const int total = ShowWide();
    D()->Splitter1->setSizes({200, total - 500, 300});
    Frm.reset();
    // Changed only after the first view has gone and written its layout. The second view then
    // doubles the stored widths: 210 to 420, 200 to 400 and 300 to 600.
    TMainView::LayoutScaleProbe() = [](const QWidget*) { return 2.0; };
    ASSERT_NE(Open(QStringLiteral("dense.frld"), 0), nullptr);
    ShowWide();
    EXPECT_EQ(D()->vtEntriesHeader->sectionSize(colURL), 420);
    EXPECT_EQ(D()->Splitter1->sizes().value(0), 400);
    EXPECT_EQ(D()->Splitter1->sizes().value(2), 600);
}

// A layout stored from a narrow window (a column squeezed to a few pixels, others very wide)
// opens with every column readable.
TEST_F(ViewMessagesTest, AStoredLayoutWithSqueezedColumnsOpensReadable)
{
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_NE(ini, nullptr);
    const QString S = QStringLiteral("Main");
    // Written before a view exists, because the layout is read when the view opens. These are
    // design widths, as a closing view would have stored them.
    ini->WriteInteger(S, QStringLiteral("wm2"), 3);   // the names
    ini->WriteInteger(S, QStringLiteral("wm4"), 2);   // URL
    ini->WriteInteger(S, QStringLiteral("wm5"), 1400); // user name
    ini->WriteInteger(S, QStringLiteral("wm8"), 1400); // modified
    ASSERT_NE(Open(QStringLiteral("squeezed.frld"), 2), nullptr);
    Main().resize(1280, 800);
    Main().show();
    Pump();
    TViewHeader* h = D()->vtEntriesHeader;
    // The four columns whose widths were written above, two of them far too narrow and two very
    // wide.
    for (int column : {int(colDescription), int(colURL), int(colUsername), int(colModified)}) {
        SCOPED_TRACE(column);
        EXPECT_GE(h->sectionSize(column), h->ReadableWidth(column));
        // Guards the check before it: with a readable width near zero, a squeezed column would
        // pass as well.
        EXPECT_GT(h->ReadableWidth(column), 20);
    }
    // The correction is a lower bound only. 1400 is wider than the whole window and is still kept.
    EXPECT_EQ(h->sectionSize(colUsername), 1400) << "a wide column stays as it was stored";
    // The names are shown whole.
    const QModelIndex entry = D()->EntryModel()->index(0, colDescription);
    ASSERT_TRUE(entry.isValid());
    const QString name = entry.data().toString();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_GT(h->sectionSize(colDescription), D()->vtEntries->fontMetrics().horizontalAdvance(name));
}

// A queued change message may arrive after its item has been freed, so the view must find the
// object again on delivery and drop the message when it is gone.
TEST_F(ViewMessagesTest, ChangeMessagesFindTheirObjectsOnDelivery)
{
    ASSERT_NE(Open(QStringLiteral("gone.frld"), 3), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    Add(folder->SubItems(), QStringLiteral("Inner"));
    // The folder and its entry were put straight into the database, so the tree has to be rebuilt
    // before the view knows their nodes.
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    TInfo2Item* doomed = Top(QStringLiteral("Entry 1"));
    TInfo2Item* renamed = Top(QStringLiteral("Entry 2"));
    // Makes the later check meaningful: the entry has a row now, so its absence at the end comes
    // from the deletion.
    ASSERT_TRUE(D()->FindEntryNode(doomed).isValid());

    // Posted, then the items go before the messages arrive.
    View()->PostEntryChanged(doomed);
    // The folder is announced twice, as a row in its parent's list here and as a list of its own
    // in the next call.
    View()->PostEntryChanged(folder);
    View()->PostFolderChanged(&folder->SubItems());
    // The old numeric form with pointers: names nothing, whatever the numbers.
    fl::PostPrivateMessage(View(), kEntryChanged, reinterpret_cast<intptr_t>(doomed), reinterpret_cast<intptr_t>(Db()));
    fl::PostPrivateMessage(View(), kFolderChanged, reinterpret_cast<intptr_t>(Db()),
                           reinterpret_cast<intptr_t>(&folder->SubItems()));
    // As the delete commands do: the nodes go, then the items.
    View()->DeleteNodeEntry(doomed);
    // Nodes go while the items still exist. The next call takes the address of the folder's
    // SubItems, which would be a use of freed memory once DeleteInfoItem has run.
    View()->DeleteNodeEntry(folder);
    View()->DeleteNodeFolder(&folder->SubItems());
    View()->DeleteInfoItem(doomed);
    View()->DeleteInfoItem(folder);
    View()->RefreshCurrentView();
    // A live item: its row follows the change.
    renamed->SetID(QStringLiteral("Renamed"));
    View()->PostEntryChanged(renamed);
    // The messages posted for the deleted items are delivered only here, together with the one for
    // the renamed entry.
    Pump(); // under the address sanitizer: no use of the freed items
    EXPECT_EQ(Top(QStringLiteral("Entry 1")), nullptr);
    const QModelIndex row = D()->FindEntryNode(renamed);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(D()->EntryModel()->index(row.row(), colDescription, row.parent()).data().toString(),
              QStringLiteral("Renamed"));
}

// Counts the change messages the view is handed.
class TChangeMessageCounter : public QObject {
public:
    int Count = 0;
    // Returns false so that the view still receives each event; the filter counts and does not
    // intercept. The type is tested before the cast because a filter sees the object's other
    // events too, and private messages with other numbers are not counted.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == fl::TPrivateMessageEvent::EventType()) {
            const uint32_t msg = static_cast<fl::TPrivateMessageEvent*>(e)->Msg;
            Count += msg == kEntryChanged || msg == kFolderChanged;
        }
        return false;
    }
};

// Posting a change records what changed and queues a message only if none is waiting. The counter
// checks the number of messages, the labels and models check that no change was dropped.
TEST_F(ViewMessagesTest, ABurstOfChangesIsShownByOneMessageAndNoneIsLost)
{
    ASSERT_NE(Open(QStringLiteral("burst.frld"), 3), nullptr);
    TInfo2Item* box = Folder(Db()->Passwords(), QStringLiteral("Box"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    TInfo2Item* first = Top(QStringLiteral("Entry 0"));
    // Fills the details panel directly, without a message, so the header has a known text before
    // the next change is posted.
    auto showFirst = [&] {
        SelectEntries({first});
        D()->vtEntriesChange();
    };
    showFirst();
    ASSERT_EQ(D()->lblDetailHeader->text(), QStringLiteral("Entry 0"));
    TChangeMessageCounter counter;
    View()->installEventFilter(&counter);

    // Entries only, one of them three times: its details follow once.
    for (int round = 0; round < 3; ++round) {
        first->SetID(QStringLiteral("First %1").arg(round));
        View()->PostEntryChanged(first);
    }
    // The fourth post of this burst, for another entry. Four posts arrive as one message, and the
    // header shows "First 2" because the name is read on delivery, not when it was posted.
    View()->PostEntryChanged(Top(QStringLiteral("Entry 1")));
    Pump();
    EXPECT_EQ(counter.Count, 1);
    EXPECT_EQ(D()->lblDetailHeader->text(), QStringLiteral("First 2"));

    // Folders with entries: the list and the tree gain what was added.
    TInfo2Item* fresh = Add(Db()->Passwords(), QStringLiteral("Fresh"));
    // The new entry has no row yet, so the one found after Pump must have come from the message.
    ASSERT_FALSE(D()->FindEntryNode(fresh).isValid());
    View()->PostFolderChanged(&Db()->Passwords());
    Folder(box->SubItems(), QStringLiteral("Inner"));
    View()->PostFolderChanged(&box->SubItems());
    // Mixes an entry change into the folder changes and then names the root list a second time;
    // the four posts still raise the count just from 1 to 2.
    View()->PostEntryChanged(first);
    View()->PostFolderChanged(&Db()->Passwords());
    Pump();
    EXPECT_EQ(counter.Count, 2);
    EXPECT_TRUE(D()->FindEntryNode(fresh).isValid());
    // The single child is the folder "Inner" added to the box above; it is missing until the
    // folder change has been shown.
    EXPECT_EQ(D()->FolderModel()->rowCount(D()->FindFolderNode(&box->SubItems())), 1);

    // The message taken away before delivery: the next change still brings one.
    showFirst();
    first->SetID(QStringLiteral("Lost"));
    View()->PostEntryChanged(first);
    // Takes the message away behind the view's back. If the view went on believing that one was
    // still queued, it would post no more and later changes would never appear.
    QCoreApplication::removePostedEvents(View(), fl::TPrivateMessageEvent::EventType());
    first->SetID(QStringLiteral("Shown"));
    View()->PostEntryChanged(first);
    Pump();
    // The removed message did not reach the filter, so the three counted are the two bursts and
    // this last one.
    EXPECT_EQ(counter.Count, 3);
    EXPECT_EQ(D()->lblDetailHeader->text(), QStringLiteral("Shown"));
    View()->removeEventFilter(&counter);
    // Left queued: the view closes at the end with its message undelivered (no use after free).
    View()->PostEntryChanged(first);
}

// Posts the activation message with each option value and checks three traces: the log, the
// clipboard and the auto-complete timer.
TEST_F(ViewMessagesTest, DoubleClickActions)
{
    ASSERT_NE(Open(QStringLiteral("dbl.frld"), 0), nullptr);
    TInfo2Item* full = Add(Db()->Passwords(), QStringLiteral("Full"), QStringLiteral("Pw-full-1"));
    full->SetLogin(QStringLiteral("anna"));
    full->SetURL(QStringLiteral("https://full.example"));
    full->SetTemplate(QStringLiteral("{USERNAME}{TAB}{PASSWORD}{ENTER}"));
    // Has no user name, URL or auto-complete sequence, so the rows that need one of them must do
    // nothing.
    TInfo2Item* bare = Add(Db()->Passwords(), QStringLiteral("Bare"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    QAction* autoCompletion = View()->Action(QStringLiteral("acAutoCompletion"));
    ASSERT_NE(autoCompletion, nullptr);
    // Only whether the tick is started is checked here: it must not come due while a slow machine
    // pumps the events.
    View()->StartAC->setInterval(std::chrono::hours(24));

    // One option value with its expected effect: 0 nothing, 1 edit, 2 auto-complete, 3 open the
    // URL, 4 top bar, 5 to 7 copy user name, password and URL. An empty Clip means that the
    // clipboard must keep its former text.
    struct TRow {
        int Action;
        TInfo2Item* TInfo2ItemPtr;
        const char* Log;
        const char* Clip;
        bool StartsAC;
    };
    const TRow rows[] = {
        {0, full, "", "", false},
        {1, full, "ModifyEntry Full", "", false},
        {2, full, "", "", true},
        {3, full, "OpenEntryURL Full [] 0", "", false},
        {4, full, "TopBarMode", "", false},
        {5, full, "", "anna", false},
        {6, full, "", "Pw-full-1", false},
        {7, full, "", "https://full.example", false},
        // Without a sequence there is nothing to auto-complete, without the value nothing to copy.
        {2, bare, "", "", false},
        {5, bare, "", "", false},
        {6, bare, "", "", false},
        {7, bare, "", "", false},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(r.Action).arg(r.TInfo2ItemPtr->ID()).toStdString());
        Log.clear();
        ClearClipboardOnExit();
        // A marker: if "before" is still there afterwards, the action copied nothing, which an
        // empty clipboard could not show.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ResetCopyAttempts();
        Options().DblClckAction1 = uint8_t(r.Action);
        Options().DblClckAction2 = 0;
        SelectEntries({r.TInfo2ItemPtr});
        // The message names no entry, so the action applies to the selection made just before.
        fl::PostPrivateMessage(View(), kEntryActivate);
        Pump();
        EXPECT_EQ(J(Log), std::string(r.Log));
        EXPECT_EQ(Clip(), *r.Clip ? QString::fromUtf8(r.Clip) : QStringLiteral("before"));
        // Auto-completion runs from the StartAC tick, half a second later; an entry with an
        // auto-complete sequence can always be auto-completed.
        EXPECT_EQ(autoCompletion->isEnabled(), r.TInfo2ItemPtr == full);
        // Expected in a single row, value 2 with the full entry. Stopping the timer afterwards
        // keeps it from counting as started in the next row.
        EXPECT_EQ(View()->StartAC->isActive(), r.StartsAC);
        View()->StartAC->stop();
    }

    // Both options run, the first then the second.
    Log.clear();
    Options().DblClckAction1 = 4;
    Options().DblClckAction2 = 1;
    SelectEntries({full});
    fl::PostPrivateMessage(View(), kEntryActivate);
    Pump();
    EXPECT_EQ(J(Log), J({QStringLiteral("TopBarMode"), QStringLiteral("ModifyEntry Full")}));

    // A disabled command is not run.
    Log.clear();
    Options().DblClckAction1 = 3;
    Options().DblClckAction2 = 0;
    View()->Action(QStringLiteral("acOpenURL"))->setEnabled(false);
    // Called directly and without Pump, so no event can run in between and set the state of the
    // action again.
    View()->RunDoubleClickAction(3);
    EXPECT_EQ(J(Log), "");
}

// The bin, a folder row and a search result have their own double-click behaviour, which goes
// before the option. The option is set to an action that writes to the log, so a wrong choice
// would leave "TopBarMode" there.
TEST_F(ViewMessagesTest, DoubleClickInTheBinSearchAndOnFolders)
{
    ASSERT_NE(Open(QStringLiteral("dbl-modes.frld"), 1), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    TInfo2Item* inner = Add(folder->SubItems(), QStringLiteral("Needle"));
    TInfo2Item* binned = Add(Db()->TrashCan(), QStringLiteral("Binned"));
    View()->BuildTree();
    Options().DblClckAction1 = 4; // would switch to the top bar
    Options().DblClckAction2 = 0;

    // Recycle bin: the properties.
    SelectMode(vmTrash);
    SelectEntries({binned});
    fl::PostPrivateMessage(View(), kEntryActivate);
    Pump();
    EXPECT_EQ(J(Log), "ModifyEntry Binned");

    // A folder in the list: its node is shown.
    Log.clear();
    SelectFolder(&Db()->Passwords());
    SelectEntries({folder});
    fl::PostPrivateMessage(View(), kEntryActivate);
    Pump();
    EXPECT_EQ(J(Log), "");
    // Opening the folder makes its list the active one; the empty log shows that neither the
    // editor nor the option ran.
    EXPECT_EQ(D()->ActiveInfoItems(), &folder->SubItems());

    // Search results: the containing folder.
    SelectFolder(&Db()->Passwords());
    D()->edtSearch->setText(QStringLiteral("Needle"));
    // Called directly, so the test does not depend on when typing in the search box starts the
    // search.
    D()->PopulateSearchResults();
    ASSERT_EQ(D()->CurrentListMode, vmSearch);
    SelectEntries({inner});
    fl::PostPrivateMessage(View(), kEntryActivate);
    Pump();
    EXPECT_EQ(J(Log), "");
    // The view leaves the search, opens the folder "Box" that contains the entry and selects the
    // entry in it.
    EXPECT_EQ(D()->CurrentListMode, vmNormal);
    EXPECT_EQ(D()->ActiveInfoItems(), &folder->SubItems());
    EXPECT_EQ(D()->ActiveInfoItem(), inner);
}

// The message carries no data; the entry to open is the fingerprint kept in ShellEntry. It is
// cleared when used, which is why a repeated message opens nothing.
TEST_F(ViewMessagesTest, ShellEntryIsShownAndOpenedOnce)
{
    ASSERT_NE(Open(QStringLiteral("shell.frld"), 3), nullptr);
    SelectFolder(&Db()->Passwords());
    TInfo2Item* target = Top(QStringLiteral("Entry 2"));
    target->SetURL(QStringLiteral("https://shell.example"));
    View()->SetShellEntry(target->FingerPrint());
    fl::PostPrivateMessage(View(), WM_VIEW_SHELL_ENTRY);
    Pump();
    EXPECT_EQ(J(Log), "OpenEntryURL Entry 2 [] 0");
    EXPECT_EQ(D()->ActiveInfoItem(), target);
    // The entry is remembered as the current one of the file as well as being selected in the
    // list.
    EXPECT_EQ(View()->CurFile.CurrentItemFinger, target->FingerPrint());
    EXPECT_TRUE(View()->ShellEntry.isEmpty());
    // The second message finds the fingerprint cleared.
    fl::PostPrivateMessage(View(), WM_VIEW_SHELL_ENTRY);
    Pump();
    EXPECT_EQ(Log.size(), 1);
    // An unknown fingerprint opens nothing and is cleared as well.
    View()->SetShellEntry(QStringLiteral("NO-SUCH-FINGER"));
    fl::PostPrivateMessage(View(), WM_VIEW_SHELL_ENTRY);
    Pump();
    EXPECT_EQ(Log.size(), 1);
    EXPECT_TRUE(View()->ShellEntry.isEmpty());
}

// The parameter 1 reports the server as offline. A local database ignores it, a server view
// already offline stays so, and a server view still online changes over.
TEST_F(ViewMessagesTest, OfflineMessageChangesOnlyAServerViewWhoseStateDiffers)
{
    ASSERT_NE(Open(QStringLiteral("offline.frld"), 1), nullptr);
    fl::PostPrivateMessage(View(), WM_SERVER_OFFLINE_CHANGED, 1);
    Pump();
    EXPECT_FALSE(View()->CurFile.Offline) << "not a server database";
    // The file is a local one; only its location is altered to take the server path. It is set
    // back at the end, before the view closes.
    View()->CurFile.Location = flFRDServer;
    View()->CurFile.Offline = true;
    fl::PostPrivateMessage(View(), WM_SERVER_OFFLINE_CHANGED, 1);
    Pump();
    EXPECT_TRUE(View()->CurFile.Offline);
    View()->CurFile.Offline = false;
    fl::PostPrivateMessage(View(), WM_SERVER_OFFLINE_CHANGED, 1);
    Pump();
    EXPECT_TRUE(View()->CurFile.Offline);
    View()->CurFile.Location = flLocal;
}

TEST_F(ViewMessagesTest, DetailsScrollBySystemWheelLines)
{
    ASSERT_NE(Open(QStringLiteral("wheel.frld"), 1), nullptr);
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    // Forty more fields make the details taller than the panel, which the check of the scroll
    // bar's maximum confirms; without a range the wheel could not move anything.
    for (int i = 0; i < 40; ++i) {
        TPswField* f = entry->Fields().Add();
        f->SetName(QStringLiteral("Field %1").arg(i));
        f->SetValue(QStringLiteral("value %1").arg(i));
    }
    Main().resize(1200, 700);
    Main().show();
    SelectFolder(&Db()->Passwords());
    SelectEntries({entry});
    D()->vtEntriesChange();
    Pump();
    QScrollArea* box = D()->ScrollBox1;
    QScrollBar* bar = box->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    const QPoint inside = box->viewport()->rect().center();
    // An angle delta of 120 is one notch of a usual wheel, and a negative value turns it down.
    QWheelEvent down(inside, box->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    ASSERT_TRUE(View()->DetailsMouseWheel(box, &down));
    // One notch moves the system's number of lines times the bar's single step, at most to the
    // end. With 3 lines and a step of 20 that would be 60, or 45 if the maximum were 45.
    const int expected = qMin(bar->maximum(), QApplication::wheelScrollLines() * bar->singleStep());
    EXPECT_EQ(bar->value(), expected);
    QWheelEvent up(inside, box->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    ASSERT_TRUE(View()->DetailsMouseWheel(box, &up));
    // The way back is as long as the way down, so the bar must end exactly at 0.
    EXPECT_EQ(bar->value(), 0);
    // Outside the client area the wheel is left alone.
    const QPoint outside(-5, -5);
    // Turns down from position 0, where a scroll would be visible; an upward notch would prove
    // nothing there.
    QWheelEvent away(outside, box->viewport()->mapToGlobal(outside), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_FALSE(View()->DetailsMouseWheel(box, &away));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ViewMessagesTest, FolderClickRemindsOfTheSecondPasswordUnlessLockedOrSilenced)
{
    ASSERT_NE(Open(QStringLiteral("remind.frld"), 1), nullptr);
    // The flags that call for the reminder: a second password is demanded, and the database may be
    // modified and given one.
    Db()->MustUseSecondPass = true;
    Db()->CanModify = true;
    Db()->CanSecondPass = true;
    SelectFolder(&Db()->Passwords());
    // Chosen in advance as the reply to the question. Asked records the text, so the test can
    // count the reminders.
    Answer = mrRetry; // "Remind me later"
    fl::PostPrivateMessage(View(), 0x1712);
    Pump();
    ASSERT_EQ(Asked.size(), 1) << J(Asked);
    EXPECT_EQ(J(Asked), "Second password required. | Please set a second password for the corresponding object.");
    // Silenced for this view.
    fl::PostPrivateMessage(View(), 0x1712);
    Pump();
    // The same message again asks nothing more: the count stays at 1 after the answer "later".
    EXPECT_EQ(Asked.size(), 1);
}
