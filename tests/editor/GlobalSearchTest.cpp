/*
 * Runs the global search window against three fake database tabs and checks hits, sorting, timing,
 * interruption and placement. The fixture feeds the tabs in through ViewsProbe and records tab
 * switches through SelectFrameProbe, so no real main window takes part. A search asks for the
 * views, checks the lock state of a tab and collects matching rows into the model, which the tests
 * read back by column. The OnIsLocked hook of a fake tab lets a test act in the middle of that
 * walk. Options, hooks and the default locale are shared by the whole program, so they are set
 * before a test and put back after it.
 */
#include "../services/ModuleFolders.h"
#include "../support/PumpEvents.h"
#include "../fakes/FakeDatabaseTab.h"
#include "DialogTestEnv.h"
#include "editor/flGlobalSearch.h"
#include "model/flPassFile.h"
#include "services/flOptions.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flDialogTemplate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Fixture with a fixed set of data: searching "mail" finds three unexpired hits in the first tab
// and one in the second, while the third stays locked. Tests rely on these counts, so a new entry
// containing "mail" would change several expectations.
class GlobalSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When this fails, SetUp ends here and the test body is skipped, so nothing runs against
        // the real program folders.
        ASSERT_TRUE(dir.isValid());
        // The folders are redirected before the storage module is created, so that the module
        // starts out with the temporary directory.
        UseTemporaryProgramFolders(dir);
        module = std::make_unique<TdmStorage>();
        // The shared captions the main window keeps.
        EditGlobalTexts().strSPassword = QStringLiteral("Password");
        EditGlobalTexts().strSGroup = QStringLiteral("Folder");
        // Sorting of texts can depend on the default locale, so it is fixed here to give the same
        // order on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FSavedDelay = Options().SearchDelay;
        FSavedHide = Options().HideExpiredSearch;
        // One: an entry, a matching folder with a matching and a plain entry, an expired hit.
        AddEntry(one.Db.Passwords(), icPassword, QStringLiteral("Mail alpha"))->SetLogin(QStringLiteral("ann"));
        TInfo2Item* folder = AddFolder(one.Db.Passwords(), QStringLiteral("Mail folder"));
        TInfo2Item* inner = AddEntry(folder->SubItems(), icPassword, QStringLiteral("mail server"));
        inner->SetURL(QStringLiteral("https://www.mail.example.com/login?x=1"));
        AddEntry(folder->SubItems(), icPassword, QStringLiteral("printer"));
        AddEntry(one.Db.Passwords(), icPassword, QStringLiteral("Mail old"))->SetEDate(1000.0);
        AddEntry(one.Db.Passwords(), icCreditCard, QStringLiteral("Card"));
        // Two: one hit.
        AddEntry(two.Db.Passwords(), icPassword, QStringLiteral("Webmail"))->SetLogin(QStringLiteral("bob"));
        // Three is locked.
        AddEntry(three.Db.Passwords(), icPassword, QStringLiteral("Mail locked"));
        three.Locked = true;
        // The order of this list is the order of the walk: first tab, second tab, third tab.
        // ViewWalks counts how often a search asks for the views, which is how a test tells one
        // search from two.
        TfrmGlobalSearch::ViewsProbe() = [this] {
            ++ViewWalks;
            return std::vector<IDatabaseView*>{&one, &two, &three};
        };
        TfrmGlobalSearch::SelectFrameProbe() = [this](IDatabaseView* v) { Selected.push_back(v); };
    }
    void TearDown() override
    {
        Options().SearchDelay = FSavedDelay;
        Options().HideExpiredSearch = FSavedHide;
        // Both hooks set in SetUp capture the fixture. They are replaced here because a call after
        // the fixture is gone would work on a destroyed object.
        TfrmGlobalSearch::ViewsProbe() = [] { return std::vector<IDatabaseView*>(); };
        TfrmGlobalSearch::SelectFrameProbe() = [](IDatabaseView*) {};
        QLocale::setDefault(QLocale::system());
        module.reset();
    }

    // Sends real key presses that carry text and no key code, because a line edit inserts the text
    // of the event. Unlike setText this counts as user editing in Qt, and that difference matters
    // for the search delay.
    static void Type(QLineEdit* edit, const QString& text)
    {
        for (QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &key);
        }
    }
    // For command keys such as Return, Escape or Down, which carry no text. The event is delivered
    // synchronously, so a search started by it has finished when this returns.
    static void Key(QWidget* w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // Reads the display texts in the current row order, so the result reflects whatever sorting is
    // active.
    static QStringList Column(const TfrmGlobalSearch& form, int column)
    {
        QStringList texts;
        for (int r = 0; r < form.Model()->rowCount(); ++r)
            texts << form.Model()->index(r, column).data().toString();
        return texts;
    }

    // Declared before the module, so it is destroyed after it and the directory outlives whatever
    // the module still writes.
    QTemporaryDir dir;
    std::unique_ptr<TdmStorage> module;
    FakeDatabaseTab one{QStringLiteral("one.frld")};
    FakeDatabaseTab two{QStringLiteral("two.frle"), flDropbox};
    FakeDatabaseTab three{QStringLiteral("three.frld")};
    std::vector<IDatabaseView*> Selected;
    int ViewWalks = 0;

private:
    int FSavedDelay = 0;
    bool FSavedHide = true;
};

} // namespace

TEST_F(GlobalSearch, ListsTheHitsOfUnlockedDatabasesWithTheirRowTexts)
{
    Options().SearchDelay = 0;
    TfrmGlobalSearch form;
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" - Global Search")));
    form.vtEntries->header()->setSortIndicator(-1, Qt::AscendingOrder); // the walk's own order
    form.edtSearch->setText(QStringLiteral("mail"));
    Key(form.edtSearch, Qt::Key_Return);
    // A folder's matching contents come before the folder; the expired hit is hidden.
    EXPECT_EQ(Column(form, 0), (QStringList{"Mail alpha", "mail server", "Mail folder", "Webmail"}));
    // The type texts of entries and folders come from the shared captions set in SetUp, which is
    // why the folder row reads "Folder".
    EXPECT_EQ(Column(form, 1), (QStringList{"Password", "Password", "Folder", "Password"}));
    EXPECT_EQ(Column(form, 2), (QStringList{"ann", "", "", "bob"}));
    EXPECT_EQ(Column(form, 3), (QStringList{"", "mail.example.com/login", "", ""}));
    // The location joins the tab's file name, the enclosing folders and the entry with single
    // backslashes; they are doubled here only for the C++ literal.
    EXPECT_EQ(Column(form, 4), (QStringList{"one.frld\\Mail alpha", "one.frld\\Mail folder\\mail server",
                                            "one.frld\\Mail folder", "two.frle\\Webmail"}));
    const TGlobalSearchRow& row = form.Model()->Row(3);
    EXPECT_EQ(row.View, &two);
    EXPECT_EQ(row.LocationImageIndex, 4) << "the Dropbox picture";
    EXPECT_FALSE(form.Model()->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(form.Model()->index(0, 0).data(Qt::BackgroundRole).isValid()) << "first row alternate";
    EXPECT_FALSE(form.Model()->index(1, 0).data(Qt::BackgroundRole).isValid());

    // The option off shows the expired hit; an unlocked third database adds its hit.
    Options().HideExpiredSearch = false;
    three.Locked = false;
    Key(form.edtSearch, Qt::Key_Return);
    EXPECT_TRUE(Column(form, 0).contains(QStringLiteral("Mail old")));
    EXPECT_TRUE(Column(form, 0).contains(QStringLiteral("Mail locked")));
    // The four earlier hits plus the expired one and the one from the unlocked tab make six.
    EXPECT_EQ(form.Model()->rowCount(), 6);
}

TEST_F(GlobalSearch, SortsByTheHeaderColumnCaseSensitively)
{
    Options().SearchDelay = 0;
    // Differs from an entry of the first tab in case alone, so the two rows can be ordered only by
    // case.
    AddEntry(two.Db.Passwords(), icPassword, QStringLiteral("mail alpha"));
    TfrmGlobalSearch form;
    form.edtSearch->setText(QStringLiteral("mail"));
    Key(form.edtSearch, Qt::Key_Return);
    const QStringList ascending = Column(form, 0);
    // Letters are compared first and case only decides between otherwise equal texts, lower case
    // first. Plain code order would have put all capitals ahead and "Webmail" before "mail alpha".
    // No order was chosen on this form, so this is also its initial sorting.
    EXPECT_EQ(ascending, (QStringList{"mail alpha", "Mail alpha", "Mail folder", "mail server", "Webmail"}));
    form.vtEntries->sortByColumn(0, Qt::DescendingOrder);
    // An exact mirror image can be expected because no two descriptions are equal.
    QStringList reversed = ascending;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Column(form, 0), reversed);
    form.vtEntries->sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(Column(form, 4).first(), QStringLiteral("one.frld\\Mail alpha"));
}

TEST_F(GlobalSearch, BlanksListNothingAndKeepTheLastResultUntilTheTextIsEmpty)
{
    Options().SearchDelay = 0;
    TfrmGlobalSearch form;
    form.edtSearch->setText(QStringLiteral("webmail"));
    Key(form.edtSearch, Qt::Key_Return);
    ASSERT_EQ(form.Model()->rowCount(), 1);
    EXPECT_TRUE(form.edtSearchClear->isVisible() || !form.isVisible());
    form.edtSearch->setText(QStringLiteral("   "));
    Key(form.edtSearch, Qt::Key_Return);
    // A search for blanks alone leaves the old hit in place instead of listing everything or
    // clearing the list.
    EXPECT_EQ(form.Model()->rowCount(), 1);
    // Emptying the text clears the list at once, without Enter.
    form.edtSearch->clear();
    EXPECT_EQ(form.Model()->rowCount(), 0);
    // The clear button empties text and list.
    form.edtSearch->setText(QStringLiteral("webmail"));
    Key(form.edtSearch, Qt::Key_Return);
    form.edtSearchClear->trigger();
    EXPECT_TRUE(form.edtSearch->text().isEmpty());
    EXPECT_EQ(form.Model()->rowCount(), 0);
}

TEST_F(GlobalSearch, TypingSearchesAfterTheDelayAndOnlyEnterWhenItIsOff)
{
    Options().SearchDelay = 0;
    {
        // The block destroys this form before the delay option changes, so the second half starts
        // with a new form that has seen only the new setting.
        TfrmGlobalSearch form;
        form.show();
        Type(form.edtSearch, QStringLiteral("mail"));
        EXPECT_EQ(form.edtSearch->text(), QStringLiteral("mail"));
        EXPECT_FALSE(form.TimerSearch->isActive()) << "no search is due";
        // Gives anything that was queued by the typing a chance to run, so the empty list below
        // means that no search was scheduled.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Model()->rowCount(), 0) << "no search without Enter";
        // The keypad's Enter is used here, while other tests send Return; both must start the
        // search.
        Key(form.edtSearch, Qt::Key_Enter);
        EXPECT_EQ(form.Model()->rowCount(), 4);
    }
    Options().SearchDelay = 40;
    TfrmGlobalSearch form;
    form.show();
    Type(form.edtSearch, QStringLiteral("webm"));
    // The keys were delivered directly and no event loop has run since, so the timer cannot have
    // fired yet.
    EXPECT_EQ(form.Model()->rowCount(), 0);
    // Ends as soon as a row appears; the large limit only matters on a very slow machine or when
    // the search fails to start. The partial text "webm" is enough to find "Webmail".
    PumpUntil([&form] { return form.Model()->rowCount() > 0; }, 30000);
    EXPECT_EQ(form.Model()->rowCount(), 1);
}

TEST_F(GlobalSearch, EscStopsARunningSearchAndNoSearchStartsInsideOne)
{
    Options().SearchDelay = 0;
    TfrmGlobalSearch form;
    form.edtSearch->setText(QStringLiteral("mail"));
    // Esc while the first database is visited: the search stops with what it had (nothing).
    one.OnIsLocked = [&form] { Key(form.edtSearch, Qt::Key_Escape); };
    Key(form.edtSearch, Qt::Key_Return);
    EXPECT_EQ(form.Model()->rowCount(), 0);
    EXPECT_TRUE(form.FAbortSearch);
    // A second Esc while stopped clears the text.
    one.OnIsLocked = nullptr;
    // The hook had to be removed first. This Escape meets no running search and therefore acts on
    // the text.
    Key(form.edtSearch, Qt::Key_Escape);
    EXPECT_TRUE(form.edtSearch->text().isEmpty());

    // A search asked for while one runs stops that one and runs after it, never inside it.
    form.edtSearch->setText(QStringLiteral("webmail"));
    // The search that follows visits the same tab again and calls the hook again. The counter lets
    // only the first visit ask for another search; otherwise each search would request the next
    // one without end.
    int nested = 0;
    one.OnIsLocked = [&] {
        if (nested++ == 0) {
            const int walks = ViewWalks;
            form.DoSearch();
            EXPECT_EQ(ViewWalks, walks) << "no walk inside the running one";
        }
    };
    ViewWalks = 0;
    Key(form.edtSearch, Qt::Key_Return);
    // One walk belongs to the search that was stopped and one to the search that ran after it.
    EXPECT_EQ(ViewWalks, 2);
    EXPECT_EQ(Column(form, 0), QStringList{"Webmail"});
    EXPECT_FALSE(form.Searching());
}

TEST_F(GlobalSearch, SelectSwitchesToTheTabAndShowsTheEntry)
{
    Options().SearchDelay = 0;
    OnModal<TfrmGlobalSearch>([](TfrmGlobalSearch* d) {
        EXPECT_FALSE(d->btnOk->isEnabled());
        d->edtSearch->setText(QStringLiteral("webmail"));
        Key(d->edtSearch, Qt::Key_Return);
        // Down in the edit field chooses a row in the list, which enables OK. Return in the list
        // then accepts the dialog.
        Key(d->edtSearch, Qt::Key_Down);
        EXPECT_TRUE(d->btnOk->isEnabled());
        Key(d->vtEntries, Qt::Key_Return);
    });
    EXPECT_TRUE(ShowGlobalSearch());
    // Accepting must do two things: switch to the tab that holds the hit, recorded by the probe,
    // and ask that view to locate the entry. After the cancelled run the count is still one, so
    // Cancel does neither.
    ASSERT_EQ(Selected.size(), 1u);
    EXPECT_EQ(Selected[0], &two);
    ASSERT_EQ(two.Located.size(), 1u);
    EXPECT_EQ(two.Located[0]->ID(), QStringLiteral("Webmail"));
    EXPECT_EQ(ModalDialogCount(), 0);

    OnModal<TfrmGlobalSearch>([](TfrmGlobalSearch* d) { d->btnCancel->click(); });
    EXPECT_FALSE(ShowGlobalSearch());
    EXPECT_EQ(Selected.size(), 1u);
}

TEST_F(GlobalSearch, TypingInTheListFindsDescriptionsByTheirBeginning)
{
    Options().SearchDelay = 0;
    TfrmGlobalSearch form;
    form.edtSearch->setText(QStringLiteral("mail"));
    Key(form.edtSearch, Qt::Key_Return);
    // The interval decides whether keystrokes join into one search text, and it applies to the
    // whole application, so the old value is restored at the end.
    const int savedInterval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(60);
    const auto current = [&form] { return form.vtEntries->currentIndex().data().toString(); };
    form.vtEntries->keyboardSearch(QStringLiteral("w"));
    EXPECT_EQ(current(), QStringLiteral("Webmail"));
    // Longer than the interval of 60 set above, so the next key starts a new search text instead
    // of extending "w".
    WaitMs(100);
    // The run has to reach its last letter: "mail" and the blank also fit "Mail alpha" and "Mail
    // folder", and only the "s" singles out "mail server".
    for (const char* key : {"M", "A", "I", "L", " ", "S"}) // one typed run
        form.vtEntries->keyboardSearch(QString::fromLatin1(key));
    EXPECT_EQ(current(), QStringLiteral("mail server")) << "without regard to case";
    WaitMs(100);
    form.vtEntries->keyboardSearch(QStringLiteral("x"));
    EXPECT_EQ(current(), QStringLiteral("mail server")) << "no match keeps the row";
    QApplication::setKeyboardInputInterval(savedInterval);
}

TEST_F(GlobalSearch, PlacementIsKeptBetweenOpenings)
{
    {
        TfrmGlobalSearch form;
        // The form stores its placement by the time the block destroys it, and the next form must
        // come up with the stored size.
        form.setGeometry(70, 80, 640, 300);
    }
    TfrmGlobalSearch form;
    EXPECT_EQ(form.size(), QSize(640, 300));
}

// With no placement stored yet, the window opens centred over the main window, or over the
// screen while the main window is hidden (the top bar stands for it), never in the corner. The
// main window lies inside the screen (beyond it the window keeps inside, see below); a window
// wider than the screen starts at its left edge.
TEST_F(GlobalSearch, TheFirstOpeningLiesOverTheMainWindow)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    QWidget main;
    // Cuts an eighth off each side. On a work area of 800 by 600 the main window becomes 600 by
    // 450, starting 100 from the left and 75 from the top.
    main.setGeometry(work.adjusted(work.width() / 8, work.height() / 8, -work.width() / 8, -work.height() / 8));
    SetMainForm(&main);
    // Declared after the main window, so it runs first and clears the registered pointer before
    // that window is destroyed.
    const auto reset = qScopeGuard([] { SetMainForm(nullptr); });
    for (const bool mainShown : {true, false}) {
        SCOPED_TRACE(mainShown ? "main window shown" : "main window hidden");
        main.setVisible(mainShown);
        ASSERT_NE(OptionsIniFile(), nullptr);
        // The form of the previous pass leaves its placement behind, so the section is erased each
        // time to make this a first opening again.
        OptionsIniFile()->EraseSection(QStringLiteral("GlobalSearch"));
        const QPoint expected = mainShown ? main.frameGeometry().center() : screen->availableGeometry().center();
        TfrmGlobalSearch form;
        form.show();
        // Frame sizes are not dependable until the window system has put the window on the screen,
        // so the test waits before it measures.
        PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 5000);
        ASSERT_TRUE(form.windowHandle() && form.windowHandle()->isExposed());
        QPoint off = form.frameGeometry().center() - expected;
        // A window wider than the screen cannot be centred, so its left edge is checked instead
        // and the horizontal offset drops out of the distance below.
        if (mainShown && form.frameGeometry().width() > work.width()) {
            EXPECT_EQ(form.frameGeometry().left(), work.left());
            off.setX(0);
        }
        // Allows two pixels in total, since centring windows with odd sizes involves rounding.
        EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
        EXPECT_GT(form.geometry().top(), 0);
    }
}

// Over a main window that lies partly off the screen, at either corner, the first opening stays
// inside the screen (as far as its size allows), so that its buttons can be reached.
TEST_F(GlobalSearch, OverAMainWindowPartlyOffTheScreenItStaysInsideIt)
{
    QWidget main;
    SetMainForm(&main);
    const auto reset = qScopeGuard([] { SetMainForm(nullptr); });
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    const QSize size(600, 400);
    // In both cases a corner of 150 by 100 pixels remains on the screen. With a window of 600 by
    // 400, about 450 pixels lie beyond the side and 300 beyond the top or bottom.
    const struct {
        const char* Edge;
        QPoint At;
    } cases[] = {{"right and bottom", work.bottomRight() - QPoint(150, 100)},
                 {"left and top", work.topLeft() - QPoint(size.width() - 150, size.height() - 100)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edge);
        main.setGeometry(QRect(c.At, size));
        main.show();
        PumpUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }, 5000);
        ASSERT_NE(OptionsIniFile(), nullptr);
        OptionsIniFile()->EraseSection(QStringLiteral("GlobalSearch"));
        TfrmGlobalSearch form;
        form.show();
        PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 5000);
        ASSERT_TRUE(form.windowHandle() && form.windowHandle()->isExposed());
        // The title bar and the whole client area with its buttons; wider or taller than the
        // screen, it starts at the left or top edge.
        const QRect frame = form.frameGeometry(), client = form.geometry();
        EXPECT_GE(frame.left(), work.left());
        EXPECT_GE(frame.top(), work.top());
        // The right and bottom edges can be required to fit only when the window is small enough;
        // the left and top edges must hold in either case.
        if (client.width() <= work.width()) {
            EXPECT_LE(client.right(), work.right());
        }
        if (client.height() <= work.height()) {
            EXPECT_LE(client.bottom(), work.bottom());
        }
        main.hide();
    }
}

TEST_F(GlobalSearch, ATabClosingWhileTheWindowIsOpenTakesItsHitsAlongAndStopsTheSearch)
{
    Options().SearchDelay = 0;
    // The fake tab's page widget is owned by the test, and deleting it plays the part of the tab
    // being closed.
    auto* page = new QWidget;
    one.Page = page;
    TfrmGlobalSearch form;
    form.edtSearch->setText(QStringLiteral("mail"));
    Key(form.edtSearch, Qt::Key_Return);
    ASSERT_EQ(form.Model()->rowCount(), 4);
    form.vtEntries->setCurrentIndex(form.Model()->index(0, 0));
    ASSERT_EQ(form.SelectedRow()->View, &one);
    delete page;
    // The rows of the closed tab disappear during the delete itself, without a new search. They
    // point to its view and entries, so they must not stay selectable.
    EXPECT_EQ(Column(form, 0), QStringList{"Webmail"});
    EXPECT_FALSE(form.btnOk->isEnabled()) << "the chosen hit went with its tab";

    // Closed during a search (while pending events run): the search stops there.
    one.Page = page = new QWidget;
    // The second tab is visited after the first, so hits from the first are already found when its
    // page goes away. The pointer is cleared as well, so another call of the hook deletes nothing.
    two.OnIsLocked = [&page] { delete page; page = nullptr; };
    Key(form.edtSearch, Qt::Key_Return);
    // The hits already collected go with the closed tab, and because the walk stops there the
    // second tab adds none.
    EXPECT_EQ(form.Model()->rowCount(), 0);
    EXPECT_TRUE(form.FAbortSearch);
    one.Page = nullptr;
}
