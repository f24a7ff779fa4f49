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
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("HelpKeyword", QStringLiteral("viewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    acClose = new QAction(QStringLiteral("Close"), this);
    acClose->setObjectName(QStringLiteral("acClose"));
    acClose->setToolTip(QStringLiteral("Closes the window"));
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
    const qreal scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
    resize(qRound(982 * scale), qRound(669 * scale));
}

TfrmViewer* ShowFilePreview(const QString& fileName, QIODevice& stream)
{
    auto* viewer = new TfrmViewer;
    viewer->setWindowTitle(QStringLiteral("%1 - Ferrolock Keep Internal Viewer").arg(fileName));
    viewer->FFileName = fileName;
    viewer->show();
    viewer->PreviewFrame->LoadFile(fileName, stream);
    return viewer;
}

TfrmViewer* ShowAttachmentInViewer(const TAttachment& attachment)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    attachment.SaveToStream(buf);
    return ShowFilePreview(attachment.FileName, buf);
}
