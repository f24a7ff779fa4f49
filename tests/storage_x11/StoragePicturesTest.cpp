// The storage dialogs shown on the X server and grabbed in the light and the dark style: the
// location properties (each protocol), the FTP authentication tabs, the installation wizard's
// pages and the transfer progress window. The pictures go beside the test program
// ("screenshots/").
#include "../storage/StorageTestEnv.h"
#include "../support/StylePictures.h"

#include "services/flTheme.h"
#include "storage/flFTPAuthentication.h"
#include "shell/flInstallUSB.h"
#include "storage/flIntProfile.h"
#include "storage/flInternetProgress.h"
#include "storage/flNewFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

class StoragePictures : public StorageTest {
protected:
    // Grabs the shown window in both styles; the dark one must differ from the light one, and
    // every label's text must fit its label.
    void Picture(QWidget* w, const QString& name)
    {
        const QImage light = pictures::Shoot(*w, 1, name);
        const QImage dark = pictures::Shoot(*w, 2, name);
        EXPECT_NE(light, dark) << name.toStdString();
        for (QLabel* l : w->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->wordWrap() || l->text().isEmpty() || l->text().contains(QLatin1Char('<'))) continue;
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text().remove(QLatin1Char('&'))))
                << name.toStdString() << ": " << l->text().toStdString();
        }
    }
    pictures::StyleKeeper Style;
};

TEST_F(StoragePictures, DialogsInBothStyles)
{
    // The properties dialog on each protocol of an internet location.
    {
        TFileStorageItem item;
        item.LocationID = LocationIdInternet;
        item.Host = QStringLiteral("nas.example");
        item.Username = QStringLiteral("me");
        TfrmInternetProfile f(&item, true);
        f.show();
        QApplication::processEvents();
        for (int i = 0; i < f.cbProtocol->count(); ++i) {
            f.cbProtocol->setCurrentIndex(i);
            QApplication::processEvents();
            QString kind = f.cbProtocol->itemText(i).toLower();
            kind.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
            while (kind.endsWith(QLatin1Char('-'))) kind.chop(1);
            Picture(&f, QStringLiteral("location-") + kind);
        }
    }
    // The FTP authentication's tabs.
    {
        TfrmAuthentication f;
        TFileStorageItem item;
        f.LoadItem(item);
        for (int i = 0; i < f.PageControl1->count(); ++i) {
            f.PageControl1->setCurrentIndex(i);
            Picture(&f, QStringLiteral("ftp-authentication-%1").arg(i + 1));
        }
    }
    // The installation wizard's pages, on a folder as its drive.
    {
        QTemporaryDir drive;
        const TInstallSystem saved = InstallSystem();
        InstallSystem().Drives = [&] {
            return QList<TInstallDrive>{{drive.path(), QStringLiteral("STICK"), QStringLiteral("Removable Disk")}};
        };
        InstallSystem().FreeSpace = [](const QString&, int64_t& bytes, QString&) {
            bytes = int64_t(1) << 30;
            return true;
        };
        {
            TfrmCreateInstall f;
            const char* names[] = {"install-destination", "install-progress", "install-finish"};
            for (int i = 0; i < f.PageControl->count() && i < 3; ++i) {
                f.PageControl->setCurrentIndex(i);
                Picture(&f, QLatin1String(names[i]));
            }
        }
        InstallSystem() = saved;
    }
    // The transfer progress window.
    {
        TfrmInternetDlg f;
        f.Label2->setText(QStringLiteral("Passwords.frle"));
        f.WorkBegin(10 << 20);
        f.Work(4 << 20);
        f.ProgressBar1->setValue(f.ProgressBar1->maximum() * 2 / 5);
        Picture(&f, QStringLiteral("transfer-progress"));
    }
    // The new-database wizard's key page with the strength of a typed password.
    {
        TfrmNewFile f;
        f.BuildLocations();
        f.findChild<QLineEdit*>(QStringLiteral("edbListName"))->setText(QStringLiteral("Family"));
        f.findChild<QComboBox*>(QStringLiteral("cbLocation"))->setCurrentIndex(1);
        f.show();
        f.findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
        f.findChild<QLineEdit*>(QStringLiteral("edbEnterPassword"))->setText(QStringLiteral("Tr0ub4dor&3x-and-more"));
        Picture(&f, QStringLiteral("new-database-key"));
        EXPECT_EQ(f.width(), 560);
    }
}

} // namespace
