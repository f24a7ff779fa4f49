#include "services/flProgress.h"

#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "services/flDialogTemplate.h"
#include "services/flResources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>

bool GAbort = false;
bool GProgressIgnore = false;
bool GTransferCancel = false;

namespace {
// Every way out of the window (Cancel, Return, Escape, the frame) stops whatever command it
// shows: the long loops read the abort flag, the cloud transfers the transfer-cancel flag.
void StopTheCommand()
{
    GAbort = true;
    GTransferCancel = true;
}

QPointer<TfrmProgress> GProgress;
int GErrorTimeoutMs = 30000;
bool GConcealed = false;
// The concealed window went away with the main window; it comes back with it.
bool GHiddenWithMain = false;
bool GQuitting = false;

// A concealed window stays away while the main window is hidden.
void ShowUnlessConcealed()
{
    GHiddenWithMain = GConcealed && (!MainForm() || !MainForm()->isVisible());
    if (GHiddenWithMain) {
        GProgress->hide();
        return;
    }
    ShowStandInWindow(GProgress);
}

bool ApplicationTerminating()
{
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return true;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { GQuitting = true; });
    }
    return GQuitting;
}
} // namespace

TfrmProgress::TfrmProgress(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QApplication::applicationDisplayName());
    auto* grid = new QGridLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    qreal scale = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        scale = screen->logicalDotsPerInchY() / 96.0;
    const int side = qRound(32 * scale);
    Image1->setPixmap(ResourcePixmap(QStringLiteral("MAINICON"), QSize(side, side)));
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    grid->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    Label1 = new QLabel(fl::kProductName, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(siLang.Tx(QStringLiteral("txtPleaseWait")), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(Label1, 0, 1);
    grid->addWidget(Label2, 1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    grid->addWidget(ProgressBar1, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnIgnore = new QPushButton(this);
    btnIgnore->setObjectName(QStringLiteral("btnIgnore"));
    btnIgnore->setVisible(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnIgnore);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setMinimumWidth(420);

    // Return presses Cancel, also before any button has the focus (the window shows without
    // taking the keyboard; a click into it gives it the keyboard but not yet a focused button).
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [] { StopTheCommand(); });
    connect(btnIgnore, &QPushButton::clicked, this, [] { GProgressIgnore = true; });
    siLang.Attach(this);
}

void TfrmProgress::SetBar(int position, int maximum)
{
    if (maximum <= 0) {
        ProgressBar1->setRange(0, 0); // marquee
    } else {
        ProgressBar1->setRange(0, maximum);
        ProgressBar1->setValue(qBound(0, position, maximum));
    }
}

void TfrmProgress::SetBarError()
{
    ProgressBar1->setProperty("error", true);
    QPalette pal = ProgressBar1->palette();
    pal.setColor(QPalette::Highlight, QColor(200, 30, 30));
    ProgressBar1->setPalette(pal);
}

bool TfrmProgress::BarInError() const
{
    return ProgressBar1->property("error").toBool();
}

void TfrmProgress::ClearTexts()
{
    Label1->setText(fl::kProductName);
    Label2->setText(siLang.Tx(QStringLiteral("txtPleaseWait")));
}

void TfrmProgress::closeEvent(QCloseEvent* event)
{
    // Closing by the frame cancels the operation; the window stays until CloseProgress.
    StopTheCommand();
    event->ignore();
    hide();
}

void TfrmProgress::reject()
{
    // The dialog's own close would only hide it, and the work would go on with no Cancel shown.
    StopTheCommand();
    hide();
}

void TfrmProgress::keyPressEvent(QKeyEvent* event)
{
    // A focused button takes Return itself; everywhere else in the window it is Cancel's.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btnCancel->isVisible() &&
        btnCancel->isEnabled()) {
        event->accept();
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

TfrmProgress* ProgressWindow()
{
    return GProgress.data();
}

void ShowProgress(const QString& text1, const QString& text2, int position, int maximum)
{
    GAbort = false;
    GProgressIgnore = false;
    GTransferCancel = false;
    const bool created = !GProgress;
    if (created)
        GProgress = new TfrmProgress(nullptr);
    GProgress->SetBar(position, maximum);
    if (!GConcealed) {
        GProgress->Label1->setText(text1);
        if (!text2.isEmpty())
            GProgress->Label2->setText(text2);
    }
    ShowUnlessConcealed();
    if (created)
        CenterOnMainForm(GProgress);
    GProgress->repaint();
}

void UpdateProgress(const QString& text1, const QString& text2, int position, int maximum)
{
    // The user is back while a lock still waits for the command: its Cancel is on screen again,
    // its texts still name nothing of the database.
    if (GProgress && GHiddenWithMain && MainForm() && MainForm()->isVisible())
        ShowUnlessConcealed();
    if (!GProgress || !GProgress->isVisible())
        return;
    if (!GConcealed && !text1.isEmpty())
        GProgress->Label1->setText(text1);
    if (!GConcealed && !text2.isEmpty())
        GProgress->Label2->setText(text2);
    GProgress->SetBar(position, maximum);
    GProgress->repaint();
}

void ShowProgressError(const QString& text1, const QString& text2)
{
    if (!GProgress)
        return;
    // Nobody is to answer while a lock waits: the command stops here and the lock follows.
    if (GConcealed)
        throw EAbort();
    QPointer<TfrmProgress> window = GProgress;
    window->Label1->setText(text1);
    if (!text2.isEmpty())
        window->Label2->setText(text2);
    window->SetBarError();
    window->btnIgnore->setVisible(true);
    window->repaint();

    GAbort = false;
    GProgressIgnore = false;
    QElapsedTimer waited;
    waited.start();
    struct THideIgnore {
        QPointer<TfrmProgress>& W;
        ~THideIgnore()
        {
            if (W) {
                W->btnIgnore->setVisible(false);
                W->repaint();
            }
        }
    } hideIgnore{window};

    while (!ApplicationTerminating()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (GAbort)
            throw EAbort();
        if (GProgressIgnore)
            break;
        if (waited.elapsed() > GErrorTimeoutMs)
            GAbort = true;
        else
            QThread::msleep(5);
    }
}

void CloseProgress()
{
    delete GProgress.data();
    GProgress = nullptr;
    GConcealed = false;
    GHiddenWithMain = false;
    GAbort = false;
    // A Cancel of this window must not end a later transfer that shows none.
    GTransferCancel = false;
}

void ConcealProgress()
{
    if (!GProgress)
        return;
    GConcealed = true;
    GProgress->ClearTexts();
    if (GProgress->isVisible())
        ShowUnlessConcealed();
}

void CheckProgressAbort()
{
    QCoreApplication::processEvents();
    if (GAbort)
        throw EAbort();
}

void SetProgressErrorTimeout(int milliseconds)
{
    GErrorTimeoutMs = milliseconds;
}
