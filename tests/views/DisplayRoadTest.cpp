// The display on the view's road: a database opened through the main window shows its tree and
// list, comes back to the last folder and entry, and shows the entry named on the command line.
#include "ViewTestEnv.h"

#include "ViewFixture.h"
#include "views/flMainViewDisplay.h"

#include <QLabel>

namespace {

QString WriteDisplayFixture(const QString& path, const QString& password)
{
    auto f = viewtest::BuildFixture();
    TPassFile& db = *f->Db;
    db.FingerPrint = NewFingerPrint();
    db.KDFType = kdfPBKDF2;
    db.KDFIterations = 1000;
    TCurFile rec;
    rec.KDFType = db.KDFType;
    rec.KDFSalt = db.FingerPrint;
    rec.KDFIterations = db.KDFIterations;
    SavePassFileToFile(path, rec.KeyFromPassword(password, nullptr), db);
    return path;
}

} // namespace

TEST_F(ViewTest, DisplayReturnsToLastFolderAndEntryAndShowsTheCommandLineEntry)
{
    const QString path = WriteDisplayFixture(Path(QStringLiteral("display.frld")), QStringLiteral("pw"));
    TfrmMain& frm = Main();
    frm.OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    ASSERT_TRUE(View() && View()->IsLoaded());
    Pump();
    TMainViewDisplay* d = View()->Display;
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisibleTo(View()));
    EXPECT_EQ(d->FolderModel()->rowCount(), 6);
    EXPECT_EQ(d->ActiveInfoItems(), &View()->WorkingFile()->Passwords());
    // The entries record the view by its id, which leads back to the view while it lives.
    const TInfo2Item* mail = View()->WorkingFile()->FindItem(QStringLiteral("E-0"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(LiveViewById(mail->Tag()), View());

    View()->SelectItem(QStringLiteral("F-WORK"), QStringLiteral("E-DEEP"));
    ASSERT_NE(View()->ActiveEntry(), nullptr);
    EXPECT_EQ(View()->ActiveEntry()->FingerPrint(), QStringLiteral("E-DEEP"));
    const int id = mail->Tag();
    frm.CloseFrame(View());
    EXPECT_EQ(LiveViewById(id), nullptr);

    frm.OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    d = View()->Display;
    const TInfo2Item* owner = d->ActiveInfoItems()->Owner();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->FingerPrint(), QStringLiteral("F-PROJECTS"));
    ASSERT_NE(d->ActiveInfoItem(), nullptr);
    EXPECT_EQ(d->ActiveInfoItem()->FingerPrint(), QStringLiteral("E-DEEP"));
    EXPECT_EQ(d->lblDetailHeader->text(), QStringLiteral("Deep entry"));
    // Locking empties the display.
    View()->LockView();
    Pump();
    EXPECT_EQ(d->FolderModel()->rowCount(), 0);
    EXPECT_EQ(d->EntryModel()->rowCount(), 0);
    frm.CloseFrame(View());

    // "-entry:" shows that entry in the first view made after the command line.
    CmdLineEntry() = QStringLiteral("E-3");
    frm.OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    ASSERT_NE(View()->ActiveEntry(), nullptr);
    EXPECT_EQ(View()->ActiveEntry()->FingerPrint(), QStringLiteral("E-3"));
    EXPECT_TRUE(View()->ShellEntry.isEmpty());
}
