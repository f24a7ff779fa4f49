// Favourites kept through save and reopen (in the database, or in the ".fav" file of a server
// database), linked entries, and launcher files that start the client on one entry.
#include "EntryOpsEnv.h"

#include "model/flPassFileIO.h"
#include "platform/flDesktopLauncher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QToolButton>
#include <sys/stat.h>

namespace {
// A launcher's Exec value taken apart as a desktop reads it: string escapes first, then the
// quoting of the arguments, then "%%".
QStringList ParseExec(const QString& value)
{
    // First pass, the string escapes: "\s" becomes a space and an escape without a meaning of its
    // own gives the character after the backslash, so four backslashes become two. A lone
    // backslash at the very end is kept.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar c = value[++i];
            unescaped += c == QLatin1Char('s')   ? QChar(' ')
                         : c == QLatin1Char('t') ? QChar('\t')
                         : c == QLatin1Char('n') ? QChar('\n')
                         : c == QLatin1Char('r') ? QChar('\r')
                                                 : c;
        } else {
            unescaped += value[i];
        }
    }
    // Second pass, the quoting. "started" tells an empty quoted argument from no argument: a pair
    // of quotes gives one empty string, while several spaces in a row give nothing.
    QStringList args;
    QString current;
    bool quoted = false, started = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // Inside quotes a backslash escapes only the quote, backtick, dollar and backslash;
            // before another character it stays as text.
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size() &&
                QStringLiteral("\"`$\\").contains(unescaped[i + 1]))
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            // Setting "started" at the opening quote is what keeps an argument with nothing
            // between its quotes.
            quoted = started = true;
        } else if (c == QLatin1Char(' ')) {
            if (started)
                args << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // The last argument has no space after it to end it.
    if (started)
        args << current;
    // Percent signs come last, on finished arguments: "5%%.frld" becomes "5%.frld". Field codes
    // are not expanded, so a single "%" stays visible in the comparison.
    for (QString& a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// A file that cannot be opened gives a marker text instead of an empty array, so a failed
// comparison tells it from an empty file.
QByteArray ReadOrMissing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The mask keeps the permission bits with setuid, setgid and sticky and drops the file type. A
// failed stat gives -1, which equals no mode.
int Mode(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

// Expected lists are written as entry numbers and turned into fingerprints, the form in which the
// database keeps its favourites. The order of the numbers is the expected order of the list.
class FavoritesTest : public EntryOpsTest {
protected:
    QString Finger(int i) { return Top(QStringLiteral("Entry %1").arg(i))->FingerPrint(); }
    QStringList Fingers(std::initializer_list<int> ids)
    {
        QStringList out;
        for (int i : ids)
            out << Finger(i);
        return out;
    }
    // The favourites list sorted by the user's order ("#"), as moving needs it.
    void ShowFavoritesInOrder()
    {
        SelectMode(vmFavorites);
        QAction* byNumber = D()->Action(QStringLiteral("acByNumber"));
        ASSERT_NE(byNumber, nullptr);
        byNumber->trigger();
    }
};

// One list is followed through every change by entry number: 0 2, then 0 2 1 3 after the second
// adding, 0 1 2 3 after a move up, 0 2 3 1 after two moves down, and 3 1 after removing two.
// Trigger giving false stands for a command that is not available in that state, not for one that
// changed nothing.
TEST_F(FavoritesTest, AddRemoveAndMoveArePersistedThroughSaveAndReopen)
{
    ASSERT_NE(Open(QStringLiteral("fav.frld"), 4), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    SelectFolder(&Db()->Passwords());
    // Added in list order; the selection order does not matter.
    SelectEntries({Top(QStringLiteral("Entry 2")), Top(QStringLiteral("Entry 0"))});
    ASSERT_TRUE(Trigger("acAddToFavorites"));
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({0, 2})));
    EXPECT_TRUE(View()->Modified());
    // Already there: nothing changes, nothing is marked.
    View()->SetModified(false);
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    ASSERT_TRUE(Trigger("acAddToFavorites"));
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({0, 2})));
    EXPECT_FALSE(View()->Modified());
    // Removing is only for the favourites list.
    EXPECT_FALSE(Trigger("acRemoveFromFavorites"));
    SelectEntries({Top(QStringLiteral("Entry 3")), Top(QStringLiteral("Entry 1"))});
    ASSERT_TRUE(Trigger("acAddToFavorites"));
    // New favourites go behind the existing ones, in list order among themselves: 1 and 3 follow 0
    // and 2 although 3 was selected first.
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({0, 2, 1, 3})));

    ShowFavoritesInOrder();
    // The first cannot go up, the last cannot go down.
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    EXPECT_FALSE(Trigger("acFavoritesMoveUp"));
    SelectEntries({Top(QStringLiteral("Entry 3"))});
    EXPECT_FALSE(Trigger("acFavoritesMoveDown"));
    // In the favourites list itself adding is not available.
    EXPECT_FALSE(Trigger("acAddToFavorites"));
    // Cleared so that the mark checked after the move can come only from the move.
    View()->SetModified(false);
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    // Entry 1 changes places with the one above it: 0 2 1 3 becomes 0 1 2 3.
    ASSERT_TRUE(Trigger("acFavoritesMoveUp"));
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({0, 1, 2, 3})));
    EXPECT_TRUE(View()->Modified());
    // The moved entry stays selected and the list shows the new order.
    EXPECT_EQ(D()->SelectedItems().value(0), Top(QStringLiteral("Entry 1")));
    EXPECT_EQ(D()->FindEntryNode(Top(QStringLiteral("Entry 1"))).row(), 1);
    // The second move needs no new selection because the moved entry stays selected: 0 2 1 3 after
    // the first, 0 2 3 1 after the second.
    ASSERT_TRUE(Trigger("acFavoritesMoveDown"));
    ASSERT_TRUE(Trigger("acFavoritesMoveDown"));
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({0, 2, 3, 1})));
    EXPECT_FALSE(Trigger("acFavoritesMoveDown"));
    // Two selected: no move.
    SelectEntries({Top(QStringLiteral("Entry 0")), Top(QStringLiteral("Entry 2"))});
    EXPECT_FALSE(Trigger("acFavoritesMoveDown"));
    // Removing, unlike moving, takes several entries at once; those left keep their order.
    ASSERT_TRUE(Trigger("acRemoveFromFavorites"));
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({3, 1})));
    EXPECT_EQ(D()->EntryModel()->rowCount(), 2);

    // Taken before the database is closed, so the list read back is compared with the fingerprints
    // that were saved.
    const QStringList expected = Fingers({3, 1});
    ASSERT_TRUE(View()->acSaveListExecute());
    Reopen(path);
    EXPECT_EQ(J(Db()->Favorites), J(expected));
    // A local database carries the list itself, so no ".fav" file may appear beside it.
    EXPECT_FALSE(QFileInfo::exists(View()->Favorites().FileName()));
}

TEST_F(FavoritesTest, TheStarTogglesTheShownEntry)
{
    ASSERT_NE(Open(QStringLiteral("star.frld"), 2), nullptr);
    SelectFolder(&Db()->Passwords());
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    // The star acts on the shown entry, so the change handler is run directly to bring the panel
    // in line with the selection first.
    D()->vtEntriesChange();
    ASSERT_FALSE(D()->btnFavorite->isHidden());
    D()->btnFavorite->click();
    EXPECT_EQ(J(Db()->Favorites), J(Fingers({1})));
    // The button's "Tag" property holds its state: 1 for a favourite, 0 otherwise.
    EXPECT_EQ(D()->btnFavorite->property("Tag").toInt(), 1);
    D()->btnFavorite->click();
    EXPECT_TRUE(Db()->Favorites.isEmpty());
    EXPECT_EQ(D()->btnFavorite->property("Tag").toInt(), 0);
    // The list is empty again as at the start, yet the mark stays: toggling back does not take it
    // away.
    EXPECT_TRUE(View()->Modified());
}

TEST_F(FavoritesTest, AServerDatabaseKeepsItsFavoritesInTheEncryptedFavFile)
{
    ASSERT_NE(Open(QStringLiteral("server.frld"), 3), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    // The file was opened as a local one; changing only the location makes the view treat its
    // favourites as a server database's, with no server involved.
    View()->CurFile.Location = flFRDServer;
    const QString fav = View()->Favorites().FileName();
    // The name comes from the database's own: "server.frld" gives "server.fav" in the same folder.
    EXPECT_EQ(fav, Dir + QStringLiteral("/server.fav"));
    SelectFolder(&Db()->Passwords());
    SelectEntries({Top(QStringLiteral("Entry 2")), Top(QStringLiteral("Entry 1"))});
    ASSERT_TRUE(Trigger("acAddToFavorites"));
    QStringList stored;
    // Read back from disk rather than from the view, which shows that adding writes the file at
    // once, without a save of the database.
    LoadStringsEncrypted(stored, fav);
    EXPECT_EQ(J(stored), J(Fingers({1, 2})));
    // Encrypted: no fingerprint in the clear.
    EXPECT_FALSE(ReadOrMissing(fav).contains(Finger(1).toLatin1()));
    // A move is written to the file and does not mark the database.
    ShowFavoritesInOrder();
    View()->SetModified(false);
    SelectEntries({Top(QStringLiteral("Entry 2"))});
    ASSERT_TRUE(Trigger("acFavoritesMoveUp"));
    EXPECT_FALSE(View()->Modified());
    // Emptied first so that the comparison sees only what the file holds now.
    stored.clear();
    LoadStringsEncrypted(stored, fav);
    EXPECT_EQ(J(stored), J(Fingers({2, 1})));
    const QStringList expected = stored;

    // The database itself was never saved with them: the list comes back from the file.
    View()->CurFile.Location = flLocal;
    // The ".fav" file still lies beside the database under the same base name, so opening it as a
    // local file finds the list as well.
    Reopen(path);
    EXPECT_EQ(J(Db()->Favorites), J(expected));
}

// The editor is replaced by a handler that accepts or refuses, so the test covers what surrounds
// it: the new entry's name, fingerprint and index, its removal after a refusal, and the tie to the
// master after a reopen.
TEST_F(FavoritesTest, LinkedEntriesTakeTheMastersFieldsAndAUniqueName)
{
    int editorCalls = 0;
    bool accept = true;
    TEntryEditors editors;
    // "accept" is captured by reference, so setting it to false later changes the answer of the
    // handler already installed.
    editors.EditNewEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item*) {
        ++editorCalls;
        return accept;
    };
    SetEntryEditors(editors);
    ASSERT_NE(Open(QStringLiteral("link.frld"), 3), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    SelectFolder(&Db()->Passwords());
    TInfo2Item* master = Top(QStringLiteral("Entry 1"));
    // A count other than zero on the master, so that the link's zero below shows the count was not
    // taken over.
    master->SetUsageCount(7);
    // Kept as text because the reopen loads the entries anew; the fingerprint then finds the
    // master again.
    const QString masterFinger = master->FingerPrint();
    SelectEntries({master});
    ASSERT_TRUE(Trigger("acCreateLink"));
    TInfo2Item* link = Top(QStringLiteral("Link -> Entry 1"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(editorCalls, 1);
    EXPECT_TRUE(link->IsLink());
    // The link names its master by fingerprint and has one of its own, so the index can find
    // either.
    EXPECT_EQ(link->LinkedItem(), masterFinger);
    EXPECT_NE(link->FingerPrint(), masterFinger);
    EXPECT_EQ(link->UsageCount(), 0);
    EXPECT_EQ(link->HistoryCount(), 0);
    EXPECT_EQ(Db()->FindItem(link->FingerPrint()), link);
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(D()->ActiveInfoItem(), link);
    // A link is not linked again; the master gets a second one with "(2)".
    EXPECT_FALSE(Trigger("acCreateLink"));
    SelectEntries({master});
    ASSERT_TRUE(Trigger("acCreateLink"));
    EXPECT_NE(Top(QStringLiteral("Link -> Entry 1 (2)")), nullptr);
    // Cancelled in the editor: nothing is left behind.
    accept = false;
    const int count = Db()->Passwords().Count();
    SelectEntries({master});
    // The command itself runs, hence true; the refusal shows only in the unchanged count and the
    // missing "(3)".
    ASSERT_TRUE(Trigger("acCreateLink"));
    EXPECT_EQ(Db()->Passwords().Count(), count);
    EXPECT_EQ(Top(QStringLiteral("Link -> Entry 1 (3)")), nullptr);

    // After save and reopen the link still follows its master, also after the master changes.
    ASSERT_TRUE(View()->acSaveListExecute());
    Reopen(path);
    TInfo2Item* again = Top(QStringLiteral("Link -> Entry 1"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetMasterItem(), Db()->FindItem(masterFinger));
    // The change is made on the master alone, so the link must read the password through it and
    // not from a copy.
    Db()->FindItem(masterFinger)->SetPass(QStringLiteral("changed"));
    EXPECT_EQ(again->GetPass(), QStringLiteral("changed"));
}

// The launcher is checked twice: byte for byte against a text built by hand, and by taking its
// Exec line apart again with ParseExec. The second check shows that the escaping loses nothing,
// whatever it looks like in the file.
TEST_F(FavoritesTest, TheLauncherQuotesTheDisplayNameAndStartsTheClientOnTheEntry)
{
    ASSERT_NE(Open(QStringLiteral("launch.frld"), 2), nullptr);
    SelectFolder(&Db()->Passwords());
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    // No URL: no shortcut.
    SelectEntries({entry});
    EXPECT_FALSE(Trigger("acCreateShellLink"));
    // The colon tests the proposed file name, where it becomes an underscore: "Shortcut to Bank_
    // main.desktop".
    entry->SetID(QStringLiteral("Bank: main"));
    entry->SetURL(QStringLiteral("https://bank.example/"));
    SelectEntries({entry});
    // The name holds a space and each character that the quoting or the percent rule treats
    // specially: backslash, quote, dollar, backtick and percent.
    const QString display = QStringLiteral("C:\\a b\\\"q\" $H `c` 5%.frld");
    View()->CurFile.DisplayFileName = display;
    View()->CurFile.FileStorageUUID = QStringLiteral("{0A1B}");

    QString proposed;
    const QString target = Dir + QStringLiteral("/launcher.desktop");
    // Takes the place of the save dialog: it records the name offered and answers with the target
    // path.
    TMainView::ShellLinkDialogProbe() = [&](QWidget*, const QString& name) {
        proposed = name;
        return target;
    };
    // An older file with a wider mode is replaced whole.
    {
        // The inner block closes the file before the launcher is written. Its mode is 0604, so the
        // 0700 checked below cannot be left over from it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    ASSERT_TRUE(Trigger("acCreateShellLink"));
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("Shortcut to Bank_ main.desktop"));
    EXPECT_TRUE(Asked.isEmpty()) << J(Asked);

    const QString program = QCoreApplication::applicationFilePath();
    // The expected text takes in the program path unescaped, which is right only if the path has
    // neither of these characters.
    ASSERT_FALSE(program.contains(QLatin1Char('"')) || program.contains(QLatin1Char('\\')));
    const QString finger = entry->FingerPrint();
    // Quoting comes first, string escaping second. One backslash becomes two and then four; a
    // quote becomes backslash and quote, and then two backslashes and quote; so the backslash and
    // quote before "q" show as six backslashes and a quote. The .arg call belongs to the first
    // literal alone, before the parts with percent signs are joined on.
    const QString expected =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=launcher\n"
                       "Comment=Open \"https://bank.example/\" with %1.\n")
            .arg(QApplication::applicationDisplayName()) +
        QStringLiteral("Exec=\"") + program + QStringLiteral("\" ") +
        QString::fromUtf8(R"("C:\\\\a b\\\\\\"q\\" \\$H \\`c\\` 5%%.frld")") + QStringLiteral(" \"-entry:") + finger +
        QStringLiteral("\" \"-fsuuid:{0A1B}\"\nPath=") + QCoreApplication::applicationDirPath() +
        QStringLiteral("\n");
    const QByteArray text = ReadOrMissing(target);
    EXPECT_EQ(text.toStdString(), expected.toStdString());
    EXPECT_EQ(Mode(target), 0700);

    // Read back by the desktop rules: exactly the program and the three arguments.
    QString exec;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5);
    EXPECT_EQ(J(ParseExec(exec)), J({program, display, QStringLiteral("-entry:") + finger,
                                     QStringLiteral("-fsuuid:{0A1B}")}));

    // A line break cannot be put into an Exec line: a warning, and the file stays as it was.
    View()->CurFile.DisplayFileName = QStringLiteral("two\nlines.frld");
    // The answer given to the warning box. Asked was empty until now, so one text in it means
    // exactly one warning.
    Answer = mrClose;
    ASSERT_TRUE(Trigger("acCreateShellLink"));
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_TRUE(Asked[0].contains(QStringLiteral("line break"))) << J(Asked);
    // The bytes of the first launcher are still there, so the refusal comes before the file is
    // touched.
    EXPECT_EQ(ReadOrMissing(target), text);
    // The probe refers to local variables of this test and must not outlive them.
    TMainView::ShellLinkDialogProbe() = nullptr;
}

// These functions need no client window, so this is a plain test without the fixture. The table
// covers quoting that is added even to plain text, the four characters that take a backslash, the
// doubled percent sign, and an empty argument, which must stay visible as a pair of quotes.
TEST(DesktopLauncher, ArgumentsAndStringsAreEscapedAndLineBreaksRefused)
{
    const struct {
        QString In, Out;
    } args[] = {
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("a b"), QStringLiteral("\"a b\"")},
        {QStringLiteral("\"`$\\"), QStringLiteral("\"\\\"\\`\\$\\\\\"")},
        {QStringLiteral("100%"), QStringLiteral("\"100%%\"")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const auto& c : args)
        EXPECT_EQ(DesktopExecArgument(c.In).toStdString(), c.Out.toStdString());
    // A desktop string follows other rules than an argument: no quotes around it, a leading space
    // as "\s", a tab as "\t" and a backslash doubled.
    EXPECT_EQ(DesktopEntryString(QStringLiteral(" a\\b\tc")).toStdString(), std::string("\\sa\\\\b\\tc"));
    // Line feed and carriage return are each refused, by both functions.
    for (const QString& bad : {QStringLiteral("a\nb"), QStringLiteral("a\rb")}) {
        EXPECT_THROW(DesktopExecArgument(bad), Exception);
        EXPECT_THROW(DesktopEntryString(bad), Exception);
    }
    // A folder that does not exist: raises, nothing written.
    TDesktopLauncher l{QStringLiteral("n"), QStringLiteral("c"), QStringLiteral("/bin/true"), {}, {}};
    EXPECT_THROW(WriteDesktopLauncher(QStringLiteral("/nonexistent-dir/x.desktop"), l), Exception);
}

TEST_F(FavoritesTest, WithTheFolderTreeFocusedTheFolderIsTheFavorite)
{
    ASSERT_NE(Open(QStringLiteral("folder.frld"), 2), nullptr);
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Work"));
    // The folder is put into the index and the tree rebuilt by hand, so that it has a node to
    // select.
    Db()->AddToIndex(folder);
    D()->BuildTree();
    SelectFolder(&folder->SubItems());
    Main().show();
    Main().activateWindow();
    // The focused widget decides what becomes the favourite. Qt gives a widget the focus only in
    // an active window, so the window is shown and activated first, and the focus is confirmed
    // before the command.
    D()->vtFolders->setFocus();
    Pump();
    ASSERT_TRUE(D()->vtFolders->hasFocus());
    // Calling the method directly leaves the action's enabled state out of this test.
    View()->acAddToFavoritesExecute();
    EXPECT_EQ(J(Db()->Favorites), J({folder->FingerPrint()}));
    View()->acRemoveFromFavoritesExecute();
    EXPECT_TRUE(Db()->Favorites.isEmpty());
    // The root is no folder entry: nothing.
    SelectFolder(&Db()->Passwords());
    // With the focus on the tree again, the empty result is due to the root and not to another
    // widget having the focus.
    D()->vtFolders->setFocus();
    // Clears what the adding and removing above may have set.
    View()->SetModified(false);
    View()->acAddToFavoritesExecute();
    EXPECT_TRUE(Db()->Favorites.isEmpty());
    EXPECT_FALSE(View()->Modified());
}
