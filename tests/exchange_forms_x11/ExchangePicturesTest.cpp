// The export wizard's cards and the print dialog's two panels filled from the export fixture,
// shown on the X server and grabbed in the light and the dark style; the pictures go beside the
// test program ("screenshots/").
#include "../exchange_forms/ExportFixture.h"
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
        SavedStyle = ActiveStyleName();
        ASSERT_NE(Open(QStringLiteral("pictures.frld"), 0), nullptr);
        F = BuildExportFixture(*this, *Db());
        View()->BuildTree();
        SelectFolder(&Db()->Passwords());
        QDir().mkpath(ShotFolder());
    }
    void TearDown() override
    {
        ApplyTheme(SavedStyle == DarkStyleName ? 2 : 1);
        ExportTest::TearDown();
    }
    static QString ShotFolder() { return QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots"); }
    // Grabs the shown dialog in both styles; a picture must hold more than one colour.
    void Picture(QWidget& dialog, const QString& name)
    {
        for (int style : {1, 2}) {
            ApplyTheme(style);
            // The new style's relayout posts the preview's resize, which fits the zoom again.
            QApplication::processEvents();
            QApplication::processEvents();
            const QImage image = dialog.grab().toImage();
            ASSERT_FALSE(image.isNull());
            const QString file = ShotFolder() + QLatin1Char('/') + name +
                                 (style == 1 ? QStringLiteral("-light.png") : QStringLiteral("-dark.png"));
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            const QRgb corner = image.pixel(2, 2);
            bool varied = false;
            for (int y = 0; y < image.height() && !varied; y += 7)
                for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != corner;
            EXPECT_TRUE(varied) << name.toStdString();
            Pictures << file;
        }
    }
    TExportFixture F;
    QString SavedStyle;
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
