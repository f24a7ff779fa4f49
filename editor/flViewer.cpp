// The internal viewer window.
#include "editor/flViewer.h"

#include "editor/flPreviewFrame.h"
#include "model/flAttachments.h"
#include "services/_langman.h"

#include <QAction>
#include <QBuffer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

TfrmViewer::TfrmViewer() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmViewer"));
    // The window deletes itself when closed. It must therefore be created with new, and a pointer
    // to it is dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("HelpKeyword", QStringLiteral("viewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    acClose = new QAction(this);
    acClose->setObjectName(QStringLiteral("acClose"));
    if (dmStorage)
        acClose->setIcon(dmStorage->svgMedium.Icon(8));
    connect(acClose, &QAction::triggered, this, &QWidget::close);
    bar->addAction(acClose);
    layout->addWidget(bar);
    PreviewFrame = new TFilePreviewFrame(this);
    layout->addWidget(PreviewFrame, 1);
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    layout->addWidget(status);
    // The size is meant for 96 dpi: at 144 dpi the window opens at 1473 by 1004. Without a screen
    // the factor is 1.
    const qreal scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
    resize(qRound(982 * scale), qRound(669 * scale));
    // The title contains the file name, so it is rebuilt from FFileName whenever the language
    // changes.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

void TfrmViewer::UpdateTexts()
{
    setWindowTitle(siLang.Tx(QStringLiteral("txtViewerTitle")).arg(FFileName));
}

TfrmViewer* ShowFilePreview(const QString& fileName, QIODevice& stream)
{
    auto* viewer = new TfrmViewer;
    // The name must be set before UpdateTexts, which reads it for the title.
    viewer->FFileName = fileName;
    viewer->UpdateTexts();
    viewer->show();
    viewer->PreviewFrame->LoadFile(fileName, stream);
    return viewer;
}

TfrmViewer* ShowAttachmentInViewer(const TAttachment& attachment)
{
    // The buffer ends with this function; the preview has to take what it needs while LoadFile
    // runs.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    attachment.SaveToStream(buf);
    return ShowFilePreview(attachment.FileName, buf);
}
