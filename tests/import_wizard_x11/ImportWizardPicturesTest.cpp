// The import wizard's three cards (start, CSV columns, finish) shown on the X server through the
// view's Import command and grabbed in the light and the dark style; the pictures go beside the
// test program ("screenshots/").
#include "../views/ToolsEnv.h"

#include "exchange/flFormatSettings.h"
#include "exchange/forms/flImportWizard.h"
#include "services/flTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>

namespace {

class ImportWizardPictures : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        SavedStyle = ActiveStyleName();
        RegisterImportWizard();
        exch::SetUserFormatSettings(exch::TFormatSettings::Create(QStringLiteral("en-US")));
        QDir().mkpath(ShotFolder());
    }
    void TearDown() override
    {
        exch::ResetUserFormatSettings();
        UnregisterImportWizard();
        ApplyTheme(SavedStyle == DarkStyleName ? 2 : 1);
        ToolsTest::TearDown();
    }
    static QString ShotFolder() { return QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots"); }
    // Grabs the shown wizard in both styles; the picture must hold more than one colour and the
    // dark one must differ from the light one.
    void Picture(QWidget* wizard, const QString& name)
    {
        QImage images[2];
        for (int style : {1, 2}) {
            ApplyTheme(style);
            QApplication::processEvents();
            const QImage image = wizard->grab().toImage();
            ASSERT_FALSE(image.isNull());
            const QString file = ShotFolder() + QLatin1Char('/') + name + (style == 1 ? "-light.png" : "-dark.png");
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            const QRgb corner = image.pixel(2, 2);
            bool varied = false;
            for (int y = 0; y < image.height() && !varied; y += 7)
                for (int x = 0; x < image.width() && !varied; x += 7)
                    varied = image.pixel(x, y) != corner;
            EXPECT_TRUE(varied) << name.toStdString();
            images[style - 1] = image;
        }
        EXPECT_NE(images[0], images[1]) << name.toStdString();
    }
    QString SavedStyle;
};

TEST_F(ImportWizardPictures, EveryCardInBothStyles)
{
    ASSERT_NE(Open(QStringLiteral("pictures.frld"), 2), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Imported"));
    View()->BuildTree();
    SelectFolder(&folder->SubItems());
    bool shown = false;
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        auto* w = qobject_cast<TfrmImportWizard*>(QApplication::activeModalWidget());
        if (!w) return;
        timer->stop();
        timer->deleteLater();
        shown = true;
        w->cbFormat->setCurrentIndex(ifmCSV);
        w->edtSource->setText(QStringLiteral(FL_TEST_DATA_DIR "/import/generic-semicolon.csv"));
        Picture(w, QStringLiteral("import-start"));
        w->btnNext->click();
        EXPECT_EQ(w->PageControl->currentIndex(), 1);
        Picture(w, QStringLiteral("import-csv"));
        w->chkFirstLine->setChecked(true);
        w->btnNext->click();
        EXPECT_EQ(w->PageControl->currentIndex(), 2);
        EXPECT_EQ(w->lblResults->text(), txtImported);
        Picture(w, QStringLiteral("import-finish"));
        w->btnNext->click();
    });
    timer->start();
    EXPECT_TRUE(Trigger("acImportList"));
    EXPECT_TRUE(shown);
    EXPECT_GT(folder->SubItems().Count(), 0);
}

} // namespace
