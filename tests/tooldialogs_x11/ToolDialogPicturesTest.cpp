// Each database-tool dialog filled from a small database, shown on the X server and grabbed in
// the light and the dark style; the pictures go beside the test program ("screenshots/").
#include "../support/StylePictures.h"
#include "../tooldialogs/ToolTestEnv.h"
#include "services/flTheme.h"
#include "tooldialogs/flMultipleObjects.h"
#include "tooldialogs/flSearchAndReplace.h"
#include "tooldialogs/flSearchDuplicates.h"
#include "tooldialogs/flSecurityCheck.h"
#include "tooldialogs/flShares.h"
#include "services/flGlobalTexts.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QStackedWidget>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

namespace {

// Fills the ToolTest database and view that the dialogs read: five entries, one right given to
// another user, and a two-entry list in the view. The global texts outlive a test, so SetUp keeps
// the old ones and TearDown puts them back.
class ToolDialogPictures : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // The shared texts the main window would load.
        SavedTexts = {GlobalTexts().strSGroup, GlobalTexts().strSMyPasswords, GlobalTexts().strSPassword};
        EditGlobalTexts().strSGroup = "Folder";
        EditGlobalTexts().strSMyPasswords = "My Passwords";
        EditGlobalTexts().strSPassword = "Password";
        db->UserID = "me";
        TInfo2Item* team = Folder("Team");
        const char* names[] = {"Mail", "Bank", "Shop", "Forum", "Router"};
        // Odd numbers go into Team (Bank, Forum), the others are made without a parent list.
        // Values repeat so that the dialogs have something to find: ann is the login of the first
        // three, and Mail and Bank share one password.
        for (int i = 0; i < 5; ++i) {
            TInfo2Item* e = Entry(names[i], i % 2 ? &team->SubItems() : nullptr);
            e->SetLogin(i < 3 ? "ann" : "bob");
            e->SetPass(i < 2 ? "password" : QString("Tr0ub4dor&%1").arg(i));
            e->SetURL(QString("https://%1.example.com").arg(names[i]).toLower());
            e->SetComment("shared " + QString(names[i]));
        }
        // The right ties three records together: its UserID is the ID of the server user below,
        // its Issuer is db->UserID, and it names the entry by fingerprint. It is the one row the
        // shares dialog must show.
        TFRDAccessRights* r = db->AccessPermissions().Add();
        r->UserID = "u1";
        r->Issuer = "me";
        r->ItemAllowRights = {team->SubItems()[0]->FingerPrint() + "=8195"};
        TFLServerUser* user = manager.Data.ServerUsers.Add();
        user->ID = "u1";
        user->Name = "ann";
        user->FullName = "Ann Smith";
        view.ListEntries = {team->SubItems()[0], db->Passwords()[1]};
    }
    void TearDown() override
    {
        // The indexes follow the order in which SetUp filled the list.
        EditGlobalTexts().strSGroup = SavedTexts[0];
        EditGlobalTexts().strSMyPasswords = SavedTexts[1];
        EditGlobalTexts().strSPassword = SavedTexts[2];
        ToolTest::TearDown();
    }
    void Picture(QWidget& dialog, const QString& name)
    {
        for (int style : {1, 2}) {
            pictures::Shoot(dialog, style, name);
            // Hidden again so that the next style, and the caller, start from a closed dialog.
            dialog.hide();
        }
    }
    TInfo2Item* team() const { return db->Passwords()[0]; }
    pictures::StyleKeeper Style;
    QStringList SavedTexts;
};

// Each dialog lives in its own block and is gone before the next one is made. All work on the same
// view, and the last block turns it into a server view, so that block has to stay last.
TEST_F(ToolDialogPictures, AllFiveDialogsInBothStyles)
{
    {
        TfrmMultipleObjects form;
        form.FCurrentFrame = &view;
        form.LoadFromItems({team()->SubItems()[0], team()->SubItems()[1]});
        Picture(form, "multiple-objects");
    }
    {
        TfrmSecurityCheck form;
        form.LoadFromView(&view, &db->Passwords());
        form.chkPowned->setChecked(false);
        form.rbPrintSelected->setChecked(true);
        // setChecked() emits no clicked signal, so the click handler is called by hand.
        form.rbPrintAllClick();
        Picture(form, "security-check-scope");
        form.btnNextClick();
        ASSERT_GT(form.ResultsModel->Count(), 0);
        Picture(form, "security-check-results");
    }
    {
        TfrmSearchAndReplace form(&view);
        form.LoadFromView();
        form.edtSearchFor->setText("ann");
        form.btnSearchClick();
        ASSERT_GT(form.Model->Count(), 0);
        form.edtReplaceWith->setText("anna");
        Picture(form, "search-replace");
        // The question about a replacement of 32,767 characters: wrapped, on the screen.
        form.edtReplaceWith->setText(QString(32767, QLatin1Char('x')));
        form.show();
        // Without a presenter the question opens as a real modal window, which the timer below has
        // to find.
        TTaskDialog::SetPresenter(nullptr);
        QSize shot;
        // Queued before acReplaceExecute(), which blocks while the question is open. The timer
        // fires inside the question's event loop, takes the picture and closes the window so that
        // the call can return.
        QTimer::singleShot(0, [&] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_TRUE(w);
            QCoreApplication::processEvents();
            shot = pictures::Save(*w, 1, "search-replace-question").size();
            w->close();
        });
        form.acReplaceExecute();
        EXPECT_LE(shot.width(), form.screen()->availableGeometry().width());
        form.hide();
    }
    {
        TfrmSearhDuplicates form(&view);
        form.chkUserName->setChecked(true);
        form.rbOR->setChecked(true);
        form.chkPassword->setChecked(true);
        form.acFindExecute();
        ASSERT_GT(form.Model->RowCount(), 0);
        Picture(form, "duplicates");
    }
    {
        view.Server = true;
        view.Cur.Location = flFRDServer;
        TfrmShares form(&view);
        ASSERT_EQ(form.Model->rowCount(), 1);
        Picture(form, "shared-entries");
    }
}

} // namespace
