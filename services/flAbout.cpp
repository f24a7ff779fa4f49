/*
 * Builds and shows the modal about box and opens web addresses for it. The maker's notice and
 * address come from one shared settings object, which must be filled before the box is built,
 * because the label's text and its clickability are fixed in the constructor. Version and title
 * are set again on each language change and on showing. A click on the notice goes through the
 * event filter to OpenURLWithDesktop, where an installed handler takes the place of the desktop's.
 */
#include "services/flAbout.h"

#include "platform/flProductName.h"
#include "services/flModalDialogs.h"
#include "services/flResources.h"
#include "services/flUtilities.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {
TOpenURLHandler GOpenURL;
}

// Returns a reference to the one shared object, created on first call, so changes by one caller
// are seen by the others.
TMakerInfo& MakerInfo()
{
    static TMakerInfo info;
    return info;
}

void SetOpenURLHandler(TOpenURLHandler handler)
{
    GOpenURL = std::move(handler);
}

// An empty address fails before the handler is asked, so a handler never receives one.
bool OpenURLWithDesktop(const QString& url)
{
    if (url.isEmpty())
        return false;
    if (GOpenURL)
        return GOpenURL(url);
    return QDesktopServices::openUrl(QUrl(url));
}

TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    imgFerrolockKeep = new TSvgImage(this);
    imgFerrolockKeep->setObjectName(QStringLiteral("imgFerrolockKeep"));
    imgFerrolockKeep->LoadResource(QStringLiteral("ABOUT_CLIENT"));
    layout->addWidget(imgFerrolockKeep);
    VersionLabel = new QLabel(this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setContentsMargins(12, 8, 12, 0);
    layout->addWidget(VersionLabel);
    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto* bottom = new QHBoxLayout(Panel4);
    Label2 = new QLabel(MakerInfo().Notice, Panel4);
    Label2->setObjectName(QStringLiteral("Label2"));
    if (!MakerInfo().MakerURL.isEmpty()) {
        Label2->setCursor(Qt::PointingHandCursor);
        Label2->installEventFilter(this);
    }
    bottom->addWidget(Label2);
    bottom->addStretch();
    btnOK = new QPushButton(Panel4);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(btnOK);
    layout->addWidget(Panel4);
    btnOK->setFocus();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmAbout::UpdateTexts()
{
    VersionLabel->setText(siLang.Tx(QStringLiteral("txtVersion")).arg(GetProgramVersion()) +
                          QStringLiteral(" (64-bit)"));
    setWindowTitle(siLang.Tx(QStringLiteral("txtTitle")).arg(fl::kProgramTitle));
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing, and
    // need no new layout.
    if (event->spontaneous())
        return;
    UpdateTexts();
    LayoutStep();
    // A monitor with another resolution rescales the box.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TfrmAbout::LayoutStep, Qt::UniqueConnection);
    btnOK->setFocus();
}

void TfrmAbout::LayoutStep()
{
    // Sizes are given for 96 dpi. At 144 dpi the image height is 280 * 144 / 96 = 420 and the
    // width 786.
    const int dpi = logicalDpiY();
    imgFerrolockKeep->setFixedHeight(280 * dpi / 96);
    setFixedWidth(524 * dpi / 96);
    adjustSize();
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        OpenURLWithDesktop(MakerInfo().MakerURL);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAbout()
{
    // Declared before the dialog, so it is released only after the dialog is destroyed.
    TModalDialogGuard guard;
    TfrmAbout about(nullptr);
    about.exec();
}
