// The database properties dialog page by page and the progress window of the icon update,
// shown on the X server and grabbed in the light and the dark style ("screenshots/" beside the
// test program).
#include "../support/StylePictures.h"
#include "../tooldialogs/ToolTestEnv.h"
#include "services/flTheme.h"
#include "storage/flInternetProgress.h"
#include "tooldialogs/flFileProperties.h"
#include "services/flGlobalTexts.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTabWidget>

namespace {

class FilePropertiesPictures : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // The shared text the main window would load (the first entry kind's name).
        SavedPassword = GlobalTexts().strSPassword;
        EditGlobalTexts().strSPassword = "Password";
        view.Cur.DisplayFileName = view.Cur.LocalFileName = dir.filePath(QStringLiteral("Work.frld"));
        db->Comments = QStringLiteral("Passwords of the team.");
        db->Hint = QStringLiteral("The usual one with the year");
        db->BackupInterval = 7;
        db->BackupPath = dir.path();
        TInfo2Item* team = Folder("Team");
        for (const char* name : {"Mail", "Bank", "Shop"})
            Entry(name, &team->SubItems());
    }
    void TearDown() override
    {
        EditGlobalTexts().strSPassword = SavedPassword;
        ToolTest::TearDown();
    }
    // Grabs the widget in both styles; every child widget lies inside it (nothing cut off).
    void Picture(QWidget& w, const QString& name)
    {
        for (int style : {1, 2}) {
            pictures::Shoot(w, style, name);
            for (QWidget* child : w.findChildren<QWidget*>()) {
                if (!child->isVisible() || child->isWindow())
                    continue;
                const QRect r(child->mapTo(&w, QPoint(0, 0)), child->size());
                EXPECT_TRUE(w.rect().contains(r)) << name.toStdString() << " " << child->objectName().toStdString();
            }
        }
    }
    pictures::StyleKeeper Style;
    QString SavedPassword;
};

TEST_F(FilePropertiesPictures, EveryPageAndTheProgressWindowInBothStyles)
{
    TfrmFileProps form;
    form.FCurrentFrame = &view;
    form.LoadFromView();
    EXPECT_EQ(form.chkKinds[0]->text(), "Password");
    const char* pages[] = {"general", "content", "advanced", "notes", "backup", "entries", "security"};
    for (int page = 0; page < 7; ++page) {
        form.PageControl->setCurrentIndex(page);
        Picture(form, QStringLiteral("file-properties-") + pages[page]);
    }
    form.hide();
    TfrmInternetDlg progress(&form);
    PrepareIconRunWindow(progress);
    progress.show();
    progress.Label1->setText(QStringLiteral("Updating web icons. Please wait..."));
    progress.Label2->setText(QStringLiteral("https://www.example.com/login"));
    progress.ProgressBar1->setRange(0, 10);
    progress.ProgressBar1->setValue(4);
    Picture(progress, QStringLiteral("icon-update-progress"));
    // Nothing of the texts is cut off.
    EXPECT_GE(progress.Label1->width(), progress.Label1->sizeHint().width());
    EXPECT_GE(progress.Label2->width(), progress.Label2->sizeHint().width());
}

} // namespace
