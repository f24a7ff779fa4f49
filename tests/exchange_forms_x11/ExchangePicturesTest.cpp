// The export wizard's cards and the print dialog's two panels filled from the export fixture,
// shown on the X server and grabbed in the light and the dark style; the pictures go beside the
// test program ("screenshots/").
#include "../exchange_forms/ExportFixture.h"
#include "../support/StylePictures.h"
#include "services/flTheme.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>

namespace {

class ExchangePictures : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        ASSERT_NE(Open(QStringLiteral("pictures.frld"), 0), nullptr);
        F = BuildExportFixture(*this, *Db());
        View()->BuildTree();
        SelectFolder(&Db()->Passwords());
    }
    // Grabs the shown dialog in both styles; the new style's relayout posts the preview's resize,
    // which fits the zoom again: two passes.
    void Picture(QWidget& dialog, const QString& name)
    {
        for (int style : {1, 2}) {
            pictures::Shoot(dialog, style, name, 2);
            Pictures << pictures::ShotFolder() + QLatin1Char('/') + name + (style == 1 ? "-light.png" : "-dark.png");
        }
    }
    TExportFixture F;
    pictures::StyleKeeper Style;
    QStringList Pictures;
};

TEST_F(ExchangePictures, ExportWizardCardsAndReportPanelsInBothStyles)
{
    Answer = mrYes;
    RunExport([this](TfrmExportWizard* w) {
        Choose(w, TfrmExportWizard::efCSV, Out + QStringLiteral("/pictures.csv"));
        Picture(*w, QStringLiteral("export-format"));
        Next(w);
        w->rbPrintSelected->click();
        w->chkRecursive->click();
        Picture(*w, QStringLiteral("export-entries"));
        Next(w);
        Picture(*w, QStringLiteral("export-csv"));
        Next(w);
        Picture(*w, QStringLiteral("export-finish"));
        w->reject();
    });
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    OnModal<TfrmHTMLReport>([this](TfrmHTMLReport* r) {
        r->rbPrintSelected->click();
        r->chkRecursive->click();
        r->grpFields->setChecked(true);
        r->GeneratePrintOut(r->GetPrintCollection());
        EXPECT_LT(r->hdrPasswords->height(), 2 * r->hdrPasswords->fontMetrics().height() + 12) << "one line high";
        Picture(*r, QStringLiteral("report-content"));
        r->acViewLayout->trigger();
        Picture(*r, QStringLiteral("report-layout"));
        r->reject();
    });
    ExecutePrintEntries(&Db()->Passwords());
    EXPECT_EQ(Pictures.size(), 12);
}

} // namespace
