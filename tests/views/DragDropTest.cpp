// Item drags inside a view: acceptance and effects over the folder tree and the entry list, and a
// drag data that only this view's current drag can use and that carries no entry text.
#include "EntryOpsEnv.h"

#include "editor/flGroupProperties.h"
#include "editor/flNewModPassword.h"
#include "services/flProgress.h"
#include "tests/support/ActivateWindow.h"
#include "tests/support/OnModal.h"
#include "tests/support/PumpEvents.h"
#include "views/flViewLookups.h"

#include <QDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

class DragDropTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        SavedConfirm = TMainViewDisplay::ConfirmProbe();
        TMainViewDisplay::ConfirmProbe() = [this](QWidget*, const QString& text) {
            Asked << text;
            return Answer == mrYes;
        };
        ASSERT_NE(Open(QStringLiteral("drag.frld"), 4), nullptr);
        D()->resize(900, 600);
        D()->show();
    }
    void TearDown() override
    {
        TMainViewDisplay::ConfirmProbe() = SavedConfirm;
        EntryOpsTest::TearDown();
    }
    std::function<bool(QWidget*, const QString&)> SavedConfirm;
    QPoint FolderPoint(const TInfo2Items* collection)
    {
        const QModelIndex node = D()->FindFolderNode(collection);
        EXPECT_TRUE(node.isValid());
        D()->vtFolders->scrollTo(node);
        return D()->vtFolders->visualRect(node).center();
    }
    QPoint ModePoint(TViewMode mode)
    {
        const QModelIndex node = D()->FindModeNode(mode);
        EXPECT_TRUE(node.isValid());
        D()->vtFolders->scrollTo(node);
        return D()->vtFolders->visualRect(node).center();
    }
    QPoint EntryPoint(const TInfo2Item* item)
    {
        const QModelIndex node = D()->FindEntryNode(item);
        EXPECT_TRUE(node.isValid());
        return D()->vtEntries->visualRect(node).center();
    }
    // Starts a drag of the selected list entries; the data as the drag carries it.
    std::unique_ptr<QMimeData> DragEntries(const QList<TInfo2Item*>& items)
    {
        SelectEntries(items);
        EXPECT_TRUE(View()->vtEntriesStartDrag());
        return std::unique_ptr<QMimeData>(View()->ItemDragData());
    }
    std::unique_ptr<QMimeData> DragFolder(const TInfo2Items* collection)
    {
        SelectFolder(collection);
        EXPECT_TRUE(View()->vtFoldersStartDrag());
        return std::unique_ptr<QMimeData>(View()->ItemDragData());
    }
    // A drop delivered to the tree's viewport as the window system delivers it.
    bool DropOnWidget(TViewTree* tree, const QMimeData* data, const QPoint& pos, Qt::DropAction* effect)
    {
        // The application sends moves and the drop only to the widget that took the enter.
        QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(pos), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        if (effect)
            *effect = drop.dropAction();
        return drop.isAccepted();
    }
};

TEST_F(DragDropTest, EntryDroppedOnFolderMovesWithUniqueNameAndMarksModified)
{
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Work"));
    TInfo2Item* same = folder->SubItems().AddEntry(icPassword);
    same->SetID(QStringLiteral("Entry 1"));
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    View()->SetModified(false);
    TInfo2Item* moved = Top(QStringLiteral("Entry 1"));
    const QString finger = moved->FingerPrint();
    auto data = DragEntries({moved});
    ASSERT_NE(data, nullptr);

    Qt::DropAction effect = Qt::IgnoreAction;
    EXPECT_TRUE(DropOnWidget(D()->vtFolders, data.get(), FolderPoint(&folder->SubItems()), &effect));
    EXPECT_EQ(effect, Qt::MoveAction);
    EXPECT_EQ(Top(QStringLiteral("Entry 1")), nullptr);
    EXPECT_EQ(moved->Collection(), &folder->SubItems());
    EXPECT_EQ(moved->ID(), QStringLiteral("Entry 1 (2)"));
    EXPECT_EQ(moved->FingerPrint(), finger);
    EXPECT_TRUE(View()->Modified());
    // The tree shows the target folder, the list its entries.
    EXPECT_EQ(View()->ActiveInfoItems(), &folder->SubItems());
    EXPECT_TRUE(D()->FindEntryNode(moved).isValid());
}

TEST_F(DragDropTest, EntryDroppedOnFolderInListMovesIt)
{
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    TInfo2Item* moved = Top(QStringLiteral("Entry 2"));
    auto data = DragEntries({moved});
    const QPoint onFolder = EntryPoint(folder);
    EXPECT_EQ(View()->vtEntriesDragOver(data.get(), onFolder), Qt::MoveAction);
    // The list's own folder is where the entry already is.
    EXPECT_EQ(View()->vtEntriesDragOver(data.get(), EntryPoint(Top(QStringLiteral("Entry 0")))), Qt::IgnoreAction);
    Qt::DropAction effect = Qt::IgnoreAction;
    EXPECT_TRUE(DropOnWidget(D()->vtEntries, data.get(), onFolder, &effect));
    EXPECT_EQ(effect, Qt::MoveAction);
    EXPECT_EQ(moved->Collection(), &folder->SubItems());
    EXPECT_EQ(moved->ID(), QStringLiteral("Entry 2"));
    // The rebuilt list no longer shows it in the old folder; when it had become the current entry
    // meanwhile (the list's delayed selection handler), the view follows it into its new folder.
    if (D()->FindEntryNode(moved).isValid())
        EXPECT_EQ(View()->ActiveInfoItems(), &folder->SubItems());
    else
        EXPECT_EQ(View()->ActiveInfoItems(), &Db()->Passwords());
}

TEST_F(DragDropTest, FolderOntoItselfOrItsOwnChildIsRefused)
{
    TInfo2Item* outer = AddFolder(Db()->Passwords(), QStringLiteral("Outer"));
    TInfo2Item* inner = AddFolder(outer->SubItems(), QStringLiteral("Inner"));
    TInfo2Item* other = AddFolder(Db()->Passwords(), QStringLiteral("Other"));
    D()->BuildTree();
    D()->vtFolders->expandAll();
    auto data = DragFolder(&outer->SubItems());
    ASSERT_NE(data, nullptr);
    View()->SetModified(false);
    for (const TInfo2Items* target : {&outer->SubItems(), &inner->SubItems()}) {
        EXPECT_EQ(View()->vtFoldersDragOver(data.get(), FolderPoint(target)), Qt::IgnoreAction);
        EXPECT_FALSE(DropOnWidget(D()->vtFolders, data.get(), FolderPoint(target), nullptr));
    }
    EXPECT_EQ(inner->Collection(), &outer->SubItems());
    EXPECT_EQ(outer->Collection(), &Db()->Passwords());
    EXPECT_FALSE(View()->Modified());
    // Into a sibling it goes, with everything in it, once the user agrees to move its contents.
    Answer = mrNo;
    EXPECT_TRUE(View()->vtFoldersDragDrop(data.get(), FolderPoint(&other->SubItems())));
    EXPECT_EQ(outer->Collection(), &Db()->Passwords());
    EXPECT_FALSE(View()->Modified());
    ASSERT_EQ(Asked.size(), 1);
    Answer = mrYes;
    EXPECT_EQ(View()->vtFoldersDragOver(data.get(), FolderPoint(&other->SubItems())), Qt::MoveAction);
    EXPECT_TRUE(View()->vtFoldersDragDrop(data.get(), FolderPoint(&other->SubItems())));
    EXPECT_EQ(outer->Collection(), &other->SubItems());
    EXPECT_EQ(inner->Collection(), &outer->SubItems());
    EXPECT_TRUE(View()->Modified());
}

TEST_F(DragDropTest, DataOfAnotherDragViewOrProgramIsRefused)
{
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Target"));
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    auto mine = DragEntries({entry});
    const QPoint target = FolderPoint(&folder->SubItems());
    ASSERT_EQ(View()->vtFoldersDragOver(mine.get(), target), Qt::MoveAction);

    // Another view's drag: the same kind of data with that view's own token.
    auto other = std::make_unique<QMimeData>();
    {
        QByteArray payload = mine->data(TMainView::ItemDragMimeType());
        payload[10] = char(payload[10] ^ 0x5A); // inside the token
        other->setData(TMainView::ItemDragMimeType(), payload);
    }
    auto text = std::make_unique<QMimeData>();
    text->setText(entry->FingerPrint());
    auto urls = std::make_unique<QMimeData>();
    urls->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    auto garbage = std::make_unique<QMimeData>();
    garbage->setData(TMainView::ItemDragMimeType(), QByteArray("\x01\x02"));
    const struct {
        const char* name;
        const QMimeData* data;
    } cases[] = {{"other view", other.get()}, {"plain text", text.get()}, {"file list", urls.get()},
                 {"broken data", garbage.get()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(View()->vtFoldersDragOver(c.data, target), Qt::IgnoreAction);
        EXPECT_EQ(View()->vtEntriesDragOver(c.data, EntryPoint(folder)), Qt::IgnoreAction);
        QDragEnterEvent enter(target, Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(D()->vtFolders->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        EXPECT_FALSE(DropOnWidget(D()->vtFolders, c.data, target, nullptr));
    }
    // Once the drag has ended its own data is stale too.
    View()->vtEntriesEndDrag();
    EXPECT_EQ(View()->vtFoldersDragOver(mine.get(), target), Qt::IgnoreAction);
    EXPECT_FALSE(View()->vtFoldersDragDrop(mine.get(), target));
    EXPECT_EQ(entry->Collection(), &Db()->Passwords());
}

TEST_F(DragDropTest, DragDataHoldsNoEntryText)
{
    SelectFolder(&Db()->Passwords());
    TInfo2Item* entry = Top(QStringLiteral("Entry 3"));
    entry->SetID(QStringLiteral("Zanzibar bank"));
    entry->SetLogin(QStringLiteral("quokka.user"));
    entry->SetPass(QStringLiteral("Pw-Xylophone-77"));
    entry->SetURL(QStringLiteral("https://marmalade.example"));
    entry->SetComment(QStringLiteral("note of the walrus"));
    D()->RefreshCurrentView();
    auto data = DragEntries({entry});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{TMainView::ItemDragMimeType()});
    EXPECT_FALSE(data->hasText());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_FALSE(data->hasHtml());
    const QByteArray payload = data->data(TMainView::ItemDragMimeType());
    for (const QString& secret : {QStringLiteral("Zanzibar"), QStringLiteral("quokka"), QStringLiteral("Xylophone"),
                                  QStringLiteral("marmalade"), QStringLiteral("walrus")}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(payload.contains(secret.toUtf8()));
        EXPECT_FALSE(payload.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
        // QDataStream writes big-endian UTF-16.
        QByteArray be;
        for (QChar ch : secret)
            be.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
        EXPECT_FALSE(payload.contains(be));
    }
}

TEST_F(DragDropTest, FavoritesTakeEntriesOnceAndNeverFolders)
{
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Dir"));
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    // Folders alone are refused.
    auto onlyFolder = DragEntries({folder});
    EXPECT_EQ(View()->vtFoldersDragOver(onlyFolder.get(), ModePoint(vmFavorites)), Qt::IgnoreAction);
    View()->vtEntriesEndDrag();

    TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
    TInfo2Item* e2 = Top(QStringLiteral("Entry 2"));
    Db()->Favorites = QStringList{e2->FingerPrint()};
    View()->SetModified(false);
    auto mix = DragEntries({folder, e2, e0});
    Qt::DropAction effect = Qt::IgnoreAction;
    EXPECT_TRUE(DropOnWidget(D()->vtFolders, mix.get(), ModePoint(vmFavorites), &effect));
    EXPECT_EQ(effect, Qt::CopyAction);
    EXPECT_EQ(J(Db()->Favorites), J({e2->FingerPrint(), e0->FingerPrint()}));
    EXPECT_EQ(folder->Collection(), &Db()->Passwords());
    EXPECT_TRUE(View()->Modified());
}

TEST_F(DragDropTest, CustomOrderDropPlacesEntriesFromTheTargetOn)
{
    SelectFolder(&Db()->Passwords());
    D()->SortColumns[vmNormal] = 3;
    D()->RefreshCurrentView();
    TInfo2Items& top = Db()->Passwords();
    TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
    TInfo2Item* e3 = Top(QStringLiteral("Entry 3"));
    const QPoint onFirst = EntryPoint(e0);
    auto data = DragEntries({e3});
    // Inside the list in custom order any item node takes it; empty space does not.
    EXPECT_EQ(View()->vtEntriesDragOver(data.get(), onFirst), Qt::MoveAction);
    EXPECT_EQ(View()->vtEntriesDragOver(data.get(), QPoint(5, D()->vtEntries->viewport()->height() - 2)),
              Qt::IgnoreAction);
    EXPECT_TRUE(View()->vtEntriesDragDrop(data.get(), onFirst));
    EXPECT_EQ(top.IndexOf(e3), 0);
    EXPECT_EQ(top.IndexOf(e0), 1);
}

namespace {
class MovingServer : public RecordingManager {
public:
    bool MoveItem(const TCurFile&, TInfo2Item* item, TInfo2Item* parent) override
    {
        Calls << QStringLiteral("MoveItem %1 %2").arg(item->ID(), parent ? parent->ID() : QStringLiteral("-"));
        return Accept;
    }
};
} // namespace

TEST_F(DragDropTest, ServerDatabaseMovesThroughTheServerAndKeepsNames)
{
    MovingServer server;
    SetEditingManager(&server);
    SetProgressErrorTimeout(50);
    View()->CurFile.Location = flFRDServer;
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Shared"));
    folder->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("Entry 1"));
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    TInfo2Item* e1 = Top(QStringLiteral("Entry 1"));
    TInfo2Item* e2 = Top(QStringLiteral("Entry 2"));

    // Refused: the entry stays where it was (the error state gives up as Cancel).
    server.Accept = false;
    auto refused = DragEntries({e2});
    EXPECT_TRUE(View()->vtFoldersDragDrop(refused.get(), FolderPoint(&folder->SubItems())));
    EXPECT_EQ(e2->Collection(), &Db()->Passwords());
    View()->vtEntriesEndDrag();

    server.Accept = true;
    server.Calls.clear();
    SelectFolder(&Db()->Passwords());
    auto data = DragEntries({e1});
    EXPECT_TRUE(View()->vtFoldersDragDrop(data.get(), FolderPoint(&folder->SubItems())));
    EXPECT_EQ(e1->Collection(), &folder->SubItems());
    EXPECT_EQ(e1->ID(), QStringLiteral("Entry 1"));
    EXPECT_EQ(J(server.Calls), J({QStringLiteral("EnsureConnected"), QStringLiteral("MoveItem Entry 1 Shared")}));
    SetProgressErrorTimeout(30000);
    View()->CurFile.Location = flLocal;
    SetEditingManager(&Server);
}

TEST_F(DragDropTest, DropOnRecycleBinRunsTheDeleteCommand)
{
    Db()->RecycleKeepNumber = 1000;
    SetWarning12(true); // no question before the recycle bin
    SelectFolder(&Db()->Passwords());
    TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
    TInfo2Item* e1 = Top(QStringLiteral("Entry 1"));
    auto data = DragEntries({e0, e1});
    Qt::DropAction effect = Qt::IgnoreAction;
    EXPECT_TRUE(DropOnWidget(D()->vtFolders, data.get(), ModePoint(vmTrash), &effect));
    EXPECT_EQ(effect, Qt::MoveAction);
    EXPECT_EQ(e0->Collection(), &Db()->TrashCan());
    EXPECT_EQ(e1->Collection(), &Db()->TrashCan());
    // Already in the bin: a second drag there is refused.
    View()->vtEntriesEndDrag();
    SelectMode(vmTrash);
    auto again = DragEntries({e0});
    EXPECT_EQ(View()->vtFoldersDragOver(again.get(), ModePoint(vmTrash)), Qt::IgnoreAction);
    SetWarning12(false);
}

TEST_F(DragDropTest, ManyDroppedEntriesWithCollidingNamesGetFreeNamesInTurn)
{
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Target"));
    for (const QString& name : {QStringLiteral("Dup"), QStringLiteral("dup (2)"), QStringLiteral("DUP (4)")})
        folder->SubItems().AddEntry(icPassword)->SetID(name);
    QList<TInfo2Item*> dragged;
    QHash<const TInfo2Item*, QString> before;
    for (int i = 0; i < 30; ++i) {
        TInfo2Item* e = Db()->Passwords().AddEntry(icPassword);
        e->SetID(i % 3 == 0 ? QStringLiteral("DUP") : i % 3 == 1 ? QStringLiteral("Dup") : QStringLiteral("Dup (3)"));
        Db()->AddToIndex(e);
        before.insert(e, e->ID());
        dragged << e;
    }
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    auto data = DragEntries(dragged);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(DropOnWidget(D()->vtFolders, data.get(), FolderPoint(&folder->SubItems()), nullptr));
    TInfo2Items& target = folder->SubItems();
    ASSERT_EQ(target.Count(), 33);
    // The moved ones follow in the order they moved; each name as GetUniqueEntryName gave it then.
    TPassFile scratch;
    QStringList expected, got;
    for (int i = 0; i < target.Count(); ++i) {
        const QString wanted = i < 3 ? target[i]->ID() : before.value(target[i]);
        const QString name = TInfo2Items::GetUniqueEntryName(&scratch.Passwords(), wanted);
        scratch.Passwords().Add()->SetID(name);
        expected << name;
        got << target[i]->ID();
    }
    EXPECT_EQ(J(got), J(expected));
    QSet<QString> distinct;
    for (const QString& name : got)
        distinct.insert(name.toCaseFolded());
    EXPECT_EQ(distinct.size(), 33) << J(got);
}

// A paste and a drop disable the view while their progress shows, which sends the focus out of
// it; afterwards the focus is back in the entry list, where the view's keys work: Shift+Ctrl+L
// locks, once.
TEST_F(DragDropTest, PasteAndDropGiveTheFocusBackSoTheLockKeyWorks)
{
    Main().resize(1000, 700);
    Main().show();
    const auto trigger = [this](const char* name) {
        View()->UpdateActions();
        QAction* a = View()->Action(QString::fromLatin1(name));
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    };
    const struct {
        const char* Name;
        std::function<void(TInfo2Item* entry, TInfo2Item* folder)> Run;
    } cases[] = {
        {"Edit > Paste",
         [&](TInfo2Item* entry, TInfo2Item* folder) {
             SelectEntries({entry});
             trigger("acCopy");
             SelectFolder(&folder->SubItems());
             FocusEntryList();
             trigger("acPaste");
         }},
        {"drop on the folder tree",
         [&](TInfo2Item* entry, TInfo2Item* folder) {
             auto data = DragEntries({entry});
             FocusEntryList();
             EXPECT_TRUE(DropOnWidget(D()->vtFolders, data.get(), FolderPoint(&folder->SubItems()), nullptr));
         }},
        {"drop on a folder in the list",
         [&](TInfo2Item* entry, TInfo2Item* folder) {
             auto data = DragEntries({entry});
             FocusEntryList();
             EXPECT_TRUE(DropOnWidget(D()->vtEntries, data.get(), EntryPoint(folder), nullptr));
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box %1").arg(round));
        D()->BuildTree();
        SelectFolder(&Db()->Passwords());
        c.Run(Top(QStringLiteral("Entry %1").arg(round++)), folder);
        EXPECT_EQ(folder->SubItems().Count(), 1);
        // The window system gives the window its turn again once the progress window is gone.
        ActivateUntilActive(Main(), 10000);
        EXPECT_EQ(QApplication::focusWidget(), D()->vtEntries);
        QSignalSpy locks(View()->Action(QStringLiteral("acLock")), &QAction::triggered);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &Main(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(locks.count(), 1);
        ASSERT_TRUE(View()->IsLocked());
        // Unlocked for the next round.
        Pump();
        Login(QStringLiteral("pw"));
        Pump();
        ASSERT_TRUE(View()->IsLoaded());
    }
}

// The end of a paste gives the keyboard back to the main window only where the paste took it
// from there. Whoever has it when the progress ends keeps it: another program (no window of the
// client active) or another window of the client.
TEST_F(DragDropTest, TheEndOfAPasteLeavesTheKeyboardWhereTheUserPutIt)
{
    TProgressPacer::Clock() = [now = qint64(0)]() mutable { return now += 1000; };
    const auto clock = qScopeGuard([] { TProgressPacer::Clock() = nullptr; });
    Main().resize(1000, 700);
    Main().show();
    QWidget browser; // a window of the client's own, as the built-in browser
    browser.resize(300, 200);
    QWindow program; // a window that is no widget of the client: another program's
    program.resize(300, 200);
    enum TWhere { MainWindow, Progress, OtherProgram, OwnWindow };
    const struct {
        const char* Name;
        TWhere TakenTo; // where the user takes the keyboard while the progress shows
    } cases[] = {{"the user stays in the client", MainWindow},
                 {"the user clicks into the progress window", Progress},
                 {"the user clicks into another program", OtherProgram},
                 {"the user clicks into another window of the client", OwnWindow}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box %1").arg(round++));
        D()->BuildTree();
        SelectFolder(&Db()->Passwords());
        SelectEntries(TopEntries(0, 4));
        FocusEntryList();
        View()->UpdateActions();
        View()->Action(QStringLiteral("acCopy"))->trigger();
        SelectFolder(&folder->SubItems());
        FocusEntryList();
        bool taken = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TfrmProgress* p = ProgressWindow();
            if (taken || !p || !p->isVisible())
                return;
            taken = true;
            if (c.TakenTo == Progress) {
                p->activateWindow();
            } else if (c.TakenTo == OtherProgram) {
                program.show();
                program.requestActivate();
            } else if (c.TakenTo == OwnWindow) {
                browser.show();
                browser.activateWindow();
                QApplication::setActiveWindow(&browser);
            }
        });
        watch.start();
        View()->UpdateActions();
        View()->Action(QStringLiteral("acPaste"))->trigger();
        watch.stop();
        ASSERT_TRUE(taken) << "the progress showed";
        ASSERT_EQ(folder->SubItems().Count(), 4) << "the paste ran";
        ASSERT_EQ(ProgressWindow(), nullptr);
        if (c.TakenTo == MainWindow || c.TakenTo == Progress) {
            PumpUntil([&] { return Main().isActiveWindow(); }, 10000);
            EXPECT_TRUE(Main().isActiveWindow());
            EXPECT_EQ(QApplication::focusWidget(), D()->vtEntries);
            continue;
        }
        QWindow* const user = c.TakenTo == OwnWindow ? browser.windowHandle() : &program;
        PumpUntil([&] { return QGuiApplication::focusWindow() == user; }, 10000);
        // An activation asked for at the end has been delivered once the window system's queue is
        // through.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(Main().isActiveWindow()) << "the main window took the keyboard";
        EXPECT_EQ(QGuiApplication::focusWindow(), user) << "the window the user went to keeps the keyboard";
        browser.hide();
        program.hide();
    }
}

// Ctrl+L (Lock all), Shift+Ctrl+L (Lock) and Ctrl+W (Close) typed as a user types them: right
// after the OK of folder properties (the command still running), right after Ctrl+V, and while
// the progress of a paste or of a drop shows. The key is never lost: the command finishes with
// its change, then the lock or the close follows and the change is in the file. While the lock
// waits nothing of the database is on screen: not the view, not the entry names of the progress
// window.
class CommandKeysTest : public DragDropTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    enum TWhen { AfterOk, AfterPaste, DuringPaste, DuringDrop };
    enum TKey { LockAll, Lock, Close };
    void SetUp() override
    {
        DragDropTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterEntryEditors();
        // Every step of a paste or a drop draws its progress and runs events.
        TProgressPacer::Clock() = [now = qint64(0)]() mutable { return now += 1000; };
        Main().resize(1000, 700);
        Main().show();
    }
    void TearDown() override
    {
        TProgressPacer::Clock() = nullptr;
        DragDropTest::TearDown();
    }
    // The window system gives a typed key to the window that has the keyboard; while none has it
    // (one just closed and the main window is not active again yet) to the main window under
    // the pointer.
    void Type(TKey key)
    {
        QWidget* to = QApplication::focusWidget();
        if (!to)
            to = QApplication::activeWindow();
        if (!to)
            to = &Main();
        const Qt::KeyboardModifiers mods = key == Lock ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
        QTest::keyClick(to, key == Close ? Qt::Key_W : Qt::Key_L, mods);
    }
    void TypeTo(QWidget* widget, Qt::Key key)
    {
        View()->UpdateActions();
        QTest::keyClick(widget, key, Qt::ControlModifier);
    }
    // Something of the database on screen: the view's display, or an entry's name in the
    // progress window.
    QString DatabaseShown()
    {
        if (Main().isVisible() && View() && View()->pnlMainBG->isVisible())
            return QStringLiteral("the view");
        if (TfrmProgress* p = ProgressWindow(); p && p->isVisible())
            for (const QLabel* l : {p->Label1, p->Label2})
                if (l->text().contains(QStringLiteral("Entry")))
                    return QStringLiteral("the progress window: ") + l->text();
        return QString();
    }
};

TEST_P(CommandKeysTest, AreCarriedOutOnceTheCommandEnds)
{
    const auto when = TWhen(std::get<0>(GetParam()));
    const auto key = TKey(std::get<1>(GetParam()));
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
    D()->BuildTree();
    QTimer watch;
    watch.setInterval(0);
    bool typed = false, doneAtKey = true, waitedAtKey = false;
    QStringList shownWhileWaiting;
    // While the command runs: the key once its progress shows, then what the screen shows.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TfrmProgress* p = ProgressWindow();
        if (!typed && p && p->isVisible()) {
            typed = true;
            Type(key);
            doneAtKey = key == Close ? Tabs() == 0 : View()->IsLocked();
        }
        if (typed && key != Close && View() && View()->LockWaits()) {
            waitedAtKey = true;
            if (const QString shown = DatabaseShown(); !shown.isEmpty())
                shownWhileWaiting << shown;
        }
    });
    switch (when) {
    case AfterOk: {
        SelectFolder(&folder->SubItems());
        OnModal<TfrmGroupProps>([&](TfrmGroupProps* d) {
            d->PassIDEdit->setText(QStringLiteral("Renamed"));
            d->bbnOk->click();
            // Under X11 the window manager gives the main window the keyboard back a moment
            // after the dialog went; until then no window of the program is active.
            QApplication::setActiveWindow(nullptr);
            typed = true;
            Type(key);
            doneAtKey = key == Close ? Tabs() == 0 : View()->IsLocked();
            waitedAtKey = key != Close && View()->LockWaits();
            if (const QString shown = DatabaseShown(); key != Close && !shown.isEmpty())
                shownWhileWaiting << shown;
        });
        FocusEntryList();
        View()->UpdateActions();
        ASSERT_TRUE(View()->Action(QStringLiteral("acGroupProps"))->isEnabled());
        View()->Action(QStringLiteral("acGroupProps"))->trigger();
        break;
    }
    case AfterPaste:
    case DuringPaste:
        SelectFolder(&Db()->Passwords());
        SelectEntries(TopEntries(0, 4));
        FocusEntryList();
        TypeTo(D()->vtEntries, Qt::Key_C);
        SelectFolder(&folder->SubItems());
        FocusEntryList();
        if (when == DuringPaste)
            watch.start();
        TypeTo(D()->vtEntries, Qt::Key_V);
        watch.stop();
        if (when == AfterPaste) {
            ASSERT_EQ(folder->SubItems().Count(), 4) << "the paste ran";
            typed = true;
            Type(key);
        }
        break;
    case DuringDrop: {
        SelectFolder(&Db()->Passwords());
        auto data = DragEntries(TopEntries(0, 4));
        FocusEntryList();
        watch.start();
        EXPECT_TRUE(DropOnWidget(D()->vtFolders, data.get(), FolderPoint(&folder->SubItems()), nullptr));
        watch.stop();
        break;
    }
    }
    ASSERT_TRUE(typed) << "the key was typed";
    if (when != AfterPaste) {
        EXPECT_FALSE(doneAtKey) << "nothing went while the command ran";
        if (key != Close) {
            EXPECT_TRUE(waitedAtKey) << "the lock waited for the command";
        }
    }
    EXPECT_EQ(J(shownWhileWaiting), std::string());
    // Carried out once the command has ended.
    if (key == Close) {
        PumpUntil([&] { return Tabs() == 0; }, 10000);
        ASSERT_EQ(Tabs(), 0);
        EXPECT_TRUE(J(Asked).find("Do you want to save the changes?") != std::string::npos) << J(Asked);
    } else {
        PumpUntil([&] { return View()->IsLocked(); }, 10000);
        ASSERT_TRUE(View()->IsLocked());
        EXPECT_EQ(Main().isVisible(), key != LockAll);
    }
    // The change of the command is in the file.
    if (View())
        View()->SetModified(false);
    Frm.reset();
    Main().OpenFileObject(LocalRecord(Path(QStringLiteral("drag.frld"))));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_NE(Db(), nullptr);
    const TInfo2Item* box = Top(when == AfterOk ? QStringLiteral("Renamed") : QStringLiteral("Box"));
    ASSERT_NE(box, nullptr);
    if (when != AfterOk) {
        EXPECT_EQ(box->SubItems().Count(), 4);
    }
}

namespace {
std::string CommandKeyName(const ::testing::TestParamInfo<std::tuple<int, int>>& info)
{
    static const char* const whens[] = {"AfterOk", "AfterPaste", "DuringPaste", "DuringDrop"};
    static const char* const keys[] = {"CtrlL", "ShiftCtrlL", "CtrlW"};
    return std::string(whens[std::get<0>(info.param)]) + keys[std::get<1>(info.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Keys, CommandKeysTest, ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 3)),
                         CommandKeyName);

// The lock and close keys go to their command only when the user's own key would be lost for
// it. Keys sent inside the program (the on-screen keyboard's) and keys that a dialog or another
// window of the client takes for itself are left alone; a key the main window takes by its
// shortcut runs its command once.
TEST_F(DragDropTest, CommandKeysLeaveAloneWhatIsNotLostForThem)
{
    Main().resize(1000, 700);
    Main().show();
    SelectFolder(&Db()->Passwords());
    FocusEntryList();
    QAction* lockAll = Main().Action(QStringLiteral("acLockAll"));
    QAction* lock = View()->Action(QStringLiteral("acLock"));
    QAction* close = View()->Action(QStringLiteral("acClose"));
    QLineEdit* search = D()->edtSearch;
    ASSERT_TRUE(lockAll && lock && close && search);
    // Sent as the program sends a key itself: not from the keyboard.
    const auto sendInside = [](QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QCoreApplication::sendEvent(to, &release);
    };
    // The on-screen keyboard's window has the keyboard: a window that is no widget of the view.
    QWindow keyboard;
    keyboard.resize(300, 100);
    const auto awayFromMain = [&] {
        keyboard.show();
        keyboard.requestActivate();
        PumpUntil([&] { return QGuiApplication::focusWindow() == &keyboard; }, 10000);
        ASSERT_FALSE(Main().isActiveWindow());
    };
    QWidget browser; // a window of the client's own, as the built-in browser or the top bar
    auto* address = new QLineEdit(&browser);
    browser.resize(300, 100);
    QDialog modal(&Main());
    auto* field = new QLineEdit(&modal);
    modal.setWindowModality(Qt::ApplicationModal);
    const struct {
        const char* Name;
        std::function<void()> Type;
        int Runs; // of the command the key stands for
        QAction* Command;
    } cases[] = {
        {"Ctrl+L sent into the search box of the main window while it is not active",
         [&] {
             awayFromMain();
             sendInside(search, Qt::Key_L, Qt::ControlModifier);
         },
         0, lockAll},
        {"Ctrl+W sent into the search box of the main window while it is not active",
         [&] {
             awayFromMain();
             sendInside(search, Qt::Key_W, Qt::ControlModifier);
         },
         0, close},
        {"Ctrl+L typed into a modal dialog",
         [&] {
             modal.show();
             QApplication::setActiveWindow(&modal);
             field->setFocus();
             QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
             modal.hide();
         },
         0, lockAll},
        {"Ctrl+W typed into another window of the client",
         [&] {
             browser.show();
             QApplication::setActiveWindow(&browser);
             address->setFocus();
             QTest::keyClick(address, Qt::Key_W, Qt::ControlModifier);
             browser.hide();
         },
         0, close},
        {"Shift+Ctrl+L typed into the search box of the active main window",
         [&] {
             FocusEntryList();
             search->setFocus();
             QTest::keyClick(search, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
         },
         1, lock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        View()->UpdateActions();
        ASSERT_TRUE(c.Command->isEnabled());
        QSignalSpy runs(c.Command, &QAction::triggered);
        c.Type();
        Pump();
        keyboard.hide();
        EXPECT_EQ(runs.count(), c.Runs);
        ASSERT_EQ(Tabs(), 1) << "the tab was closed";
        EXPECT_EQ(View()->IsLocked(), c.Command == lock && c.Runs > 0);
        // Back for the next case, should the key have locked everything.
        if (!Main().isVisible() || Main().isMinimized())
            Main().Action(QStringLiteral("acRestore"))->trigger();
        if (View()->IsLocked()) {
            Pump();
            Login(QStringLiteral("pw"));
            Pump();
            ASSERT_TRUE(View()->IsLoaded());
        }
    }

    // A dialog closed with Esc still has the keyboard for a moment: Ctrl+W typed at once closes
    // the tab, once.
    QSignalSpy closes(close, &QAction::triggered);
    FocusEntryList();
    OnModal<QDialog>([&](QDialog* d) {
        QWidget* to = d->focusWidget() ? d->focusWidget() : d;
        QTest::keyClick(to, Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : to, Qt::Key_W, Qt::ControlModifier);
    });
    QDialog properties(&Main());
    new QLineEdit(&properties);
    properties.exec();
    PumpUntil([&] { return Tabs() == 0; }, 10000);
    EXPECT_EQ(Tabs(), 0);
    EXPECT_EQ(closes.count(), 1);
}

// "Lock all" typed while a paste runs owes the server's sign-off until the pasting view's lock
// has run. Another database unlocked meanwhile means the user is back: the sign-off is no longer
// owed, so the later lock does not end a session that may be in use again.
TEST_F(DragDropTest, AnUnlockWhileLockAllWaitsCancelsItsSignOff)
{
    TProgressPacer::Clock() = [now = qint64(0)]() mutable { return now += 1000; };
    const auto clock = qScopeGuard([] { TProgressPacer::Clock() = nullptr; });
    Main().resize(1000, 700);
    Main().show();
    TMainView* pasting = View();
    const QString other = Write({QStringLiteral("other.frld"), atPasswordOnly, QStringLiteral("pw"), false, 1});
    Main().OpenFileObject(LocalRecord(other));
    Login(QStringLiteral("pw"));
    Pump();
    TMainView* second = View();
    ASSERT_TRUE(second && second != pasting && second->IsLoaded());
    Main().PageControl()->setCurrentIndex(1);
    Main().PageControl1Change();
    ASSERT_EQ(View(), pasting);
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
    D()->BuildTree();
    SelectFolder(&Db()->Passwords());
    SelectEntries(TopEntries(0, 4));
    View()->UpdateActions();
    View()->Action(QStringLiteral("acCopy"))->trigger();
    SelectFolder(&folder->SubItems());
    bool owedWhileWaiting = false, owedAfterUnlock = true;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!ProgressWindow() || owedWhileWaiting)
            return;
        Main().Action(QStringLiteral("acLockAll"))->trigger();
        owedWhileWaiting = pasting->LockWaits() && second->IsLocked() && Main().LockAllOwesSignOff();
        // The user opens the other database again.
        Main().show();
        second->LoginFrameLocal->edtPassword->SetText(QStringLiteral("pw"));
        second->LoginFrameLocal->btnOKClick();
        owedAfterUnlock = Main().LockAllOwesSignOff();
    });
    watch.start();
    View()->UpdateActions();
    View()->Action(QStringLiteral("acPaste"))->trigger();
    watch.stop();
    EXPECT_TRUE(owedWhileWaiting);
    EXPECT_TRUE(second->IsLoaded()) << "unlocked";
    EXPECT_FALSE(owedAfterUnlock);
    PumpUntil([&] { return pasting->IsLocked(); }, 10000);
    EXPECT_TRUE(pasting->IsLocked());
    EXPECT_FALSE(Main().LockAllOwesSignOff());
}

// Every selected entry moves, whichever way the user selected them: all rows with Ctrl+A and the
// folder row taken out again with Ctrl+click, or the entries alone with a click and Shift+click.
// The drag starts from a real press and move on a selected entry and drops on the folder's row.
TEST_F(DragDropTest, EveryEntrySelectedByCtrlClickOrShiftClickMovesIntoTheFolder)
{
    const struct {
        const char* Name;
        const char* Grouping;
        bool CtrlClickOut; // else click and Shift+click
    } cases[] = {{"by type, Ctrl+A and Ctrl+click", "acGroupType", true},
                 {"by type, Shift+click", "acGroupType", false},
                 {"not grouped, Ctrl+A and Ctrl+click", "acGroupNone", true},
                 {"not grouped, Shift+click", "acGroupNone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(Open(QStringLiteral("select.frld"), 4), nullptr);
        D()->resize(900, 600);
        D()->show();
        TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
        D()->BuildTree();
        SelectFolder(&Db()->Passwords());
        ASSERT_TRUE(Trigger(c.Grouping));
        const QList<TInfo2Item*> entries = TopEntries(0, 4);
        QWidget* rows = D()->vtEntries->viewport();
        if (c.CtrlClickOut) {
            ASSERT_TRUE(Trigger("acSelectAll"));
            QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, EntryPoint(folder));
        } else {
            QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, EntryPoint(entries.first()));
            QTest::mouseClick(rows, Qt::LeftButton, Qt::ShiftModifier, EntryPoint(entries.last()));
        }
        ASSERT_EQ(D()->SelectedEntryCount(), 4);
        // The tree starts the drag on its own once the pressed mouse has moved far enough.
        std::unique_ptr<QMimeData> data;
        D()->vtEntries->OnStartDrag = [&] {
            if (View()->vtEntriesStartDrag())
                data.reset(View()->ItemDragData());
        };
        const QPoint from = EntryPoint(entries[2]);
        QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 4 && !data; ++step) {
            const QPointF at(from + QPoint(0, step * QApplication::startDragDistance()));
            QMouseEvent move(QEvent::MouseMove, at, rows->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(rows, &move);
        }
        ASSERT_NE(data, nullptr) << "no drag started";
        Qt::DropAction effect = Qt::IgnoreAction;
        EXPECT_TRUE(DropOnWidget(D()->vtEntries, data.get(), EntryPoint(folder), &effect));
        EXPECT_EQ(effect, Qt::MoveAction);
        QStringList moved;
        for (const TInfo2Item* e : entries)
            if (e->Collection() == &folder->SubItems())
                moved << e->ID();
        EXPECT_EQ(J(moved), "Entry 0\nEntry 1\nEntry 2\nEntry 3");
        EXPECT_EQ(folder->Collection(), &Db()->Passwords()) << "the folder left out stays";
        Frm.reset();
    }
}
