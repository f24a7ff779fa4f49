// The import wizard's three cards (start, CSV columns, finish) shown on the X server through the
// view's Import command and grabbed in the light and the dark style; the pictures go beside the
// test program ("screenshots/").
#include "../support/StylePictures.h"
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
        exch::SetUserFormatSettings(exch::TFormatSettings::Create(QStringLiteral("en-US")));
    }
    void TearDown() override
    {
        exch::ResetUserFormatSettings();
        ToolsTest::TearDown();
    }
    // Grabs the shown wizard in both styles; the dark one must differ from the light one.
    void Picture(QWidget* wizard, const QString& name)
    {
        const QImage light = pictures::Shoot(*wizard, 1, name);
        EXPECT_NE(light, pictures::Shoot(*wizard, 2, name)) << name.toStdString();
    }
    pictures::StyleKeeper Style;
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
