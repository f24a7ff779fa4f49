// Versions added on open, the window size kept per kind, read-only mode, and where the URL and
// computer rows stand.
#include "EditorTestEnv.h"

#include "services/XPStdCtrls.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>

TEST_F(EditorTest, AVersionReachesTheEntryOnlyThroughOk)
{
    db->KeepHistory = true;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    EXPECT_FALSE(Modify(e, [](TfrmNewModPasswd& f) { f.btnCancel->click(); }));
    EXPECT_EQ(e->HistoryCount(), 0);
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_EQ(e->HistoryCount(), 1);
    e->SetKeepHistory(0);
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_EQ(e->HistoryCount(), 1);
}

TEST_F(EditorTest, ReadOnlyShowsWithoutChanging)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    QString caption;
    EXPECT_FALSE(Modify(e, [&](TfrmNewModPasswd& f) {
        caption = f.windowTitle();
        EXPECT_TRUE(f.edtDescription->isReadOnly());
        EXPECT_TRUE(f.edtPassword->ReadOnly());
        EXPECT_FALSE(f.cbCategory->isEnabled());
        EXPECT_FALSE(f.dtExpiresOn->isEnabled());
        EXPECT_TRUE(f.btnOK->isEnabled());
        f.btnOK->click();
    }, true));
    EXPECT_EQ(caption, "Properties of e [Read Only]");
    EXPECT_FALSE(StayedOpen);
}

TEST_F(EditorTest, WindowSizeIsKeptPerKind)
{
    TInfo2Item* e = db->Passwords().AddEntry(icIdentity);
    Modify(e, [](TfrmNewModPasswd& f) {
        f.resize(600, 500);
        f.btnCancel->click();
    });
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->ReadInteger("PropsDlg", "w3", 0), 600);
    EXPECT_EQ(ini->ReadInteger("PropsDlg", "h3", 0), 500);
    int width = 0;
    Modify(e, [&](TfrmNewModPasswd& f) {
        width = f.width();
        f.btnCancel->click();
    });
    EXPECT_EQ(width, 600); // within 80 % of the offscreen screen
}

TEST_F(EditorTest, RowPlacesAndCaptionWidth)
{
    TInfo2Item* pw = db->Passwords().AddEntry(icPassword);
    TInfo2Item* rdp = db->Passwords().AddEntry(icRDP);
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    TPswField* longName = templ->Fields().Add();
    longName->SetName(QString(200, 'W'));
    TInfo2Item* custom = db->Passwords().AddEntry(icCustom);
    custom->SetInfoTemplate(templ->FingerPrint());

    auto urlOnUrlsPage = [this](TInfo2Item* e) {
        bool onUrls = false;
        Modify(e, [&](TfrmNewModPasswd& f) {
            onUrls = f.tsURLs->isAncestorOf(f.edtURL);
            f.btnCancel->click();
        });
        return onUrls;
    };
    EXPECT_TRUE(urlOnUrlsPage(pw));
    Options().Mode = 1;
    EXPECT_FALSE(urlOnUrlsPage(pw));
    Options().Mode = 0;

    Modify(rdp, [](TfrmNewModPasswd& f) {
        auto* rows = static_cast<QVBoxLayout*>(f.lbGeneral->widget()->layout());
        EXPECT_EQ(rows->indexOf(f.edtURL->parentWidget()), rows->indexOf(f.edtDescription->parentWidget()) + 1);
        EXPECT_EQ(f.lblURL->text(), "Computer:");
        EXPECT_NE(f.edtParamStrA, nullptr);
        f.btnCancel->click();
    });
    Modify(pw, [](TfrmNewModPasswd& f) {
        EXPECT_EQ(f.edtParamStrA, nullptr);
        f.btnCancel->click();
    });
    Modify(custom, [](TfrmNewModPasswd& f) {
        QLabel* caption = f.findChild<QLineEdit*>("fld0")->parentWidget()->findChild<QLabel*>();
        EXPECT_EQ(caption->width(), qRound(400 * PixelsToScale(f.logicalDpiX())));
        EXPECT_TRUE(caption->text().endsWith(QChar(0x2026)));
        f.btnCancel->click();
    });
}
