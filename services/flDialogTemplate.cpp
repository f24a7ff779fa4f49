#include "services/flDialogTemplate.h"

#include "services/flModalDialogs.h"
#include "services/flResources.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <QFont>

#include <algorithm>

namespace {
QColor GHeaderColor = HeaderColorLight;
QPointer<QWidget> GMainForm;
TVirtualKeyboardLink::TKeyboardHook GShowKeyboard = nullptr;
TVirtualKeyboardLink::TKeyboardHook GHideKeyboard = nullptr;
bool GKeyboardShown = false;
} // namespace

QColor HeaderColor()
{
    return GHeaderColor;
}

void SetHeaderColor(const QColor& color)
{
    GHeaderColor = color;
}

QWidget* MainForm()
{
    return GMainForm.data();
}

void SetMainForm(QWidget* form)
{
    GMainForm = form;
}

void ShowStandInWindow(QWidget* window)
{
    window->setProperty("flStandIn", true);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (GMainForm) {
        // The native windows exist once asked for; the owner is set before the first show.
        (void)window->winId();
        QWindow* owner = GMainForm->window()->windowHandle();
        if (!owner) {
            (void)GMainForm->window()->winId();
            owner = GMainForm->window()->windowHandle();
        }
        if (QWindow* own = window->windowHandle(); own && owner && own->transientParent() != owner)
            own->setTransientParent(owner);
    }
    window->show();
}

void ShowWithoutActivating(QWidget* window)
{
    // The widget hands its attribute to the native window only when it makes one; the native
    // window's own flag is what keeps a later show from asking for the focus.
    const bool before = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    QWindow* native = window->windowHandle();
    static const char* const kFlag = "_q_showWithoutActivating";
    const QVariant had = native ? native->property(kFlag) : QVariant();
    if (native) native->setProperty(kFlag, true);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, before);
    if (native) native->setProperty(kFlag, had);
}

bool IsStandInWindow(const QWidget* window)
{
    return window && window->property("flStandIn").toBool();
}

void CenterOnMainForm(QWidget* window)
{
    QRect area;
    if (GMainForm && GMainForm->isVisible())
        area = GMainForm->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    const QSize size = window->frameGeometry().size().expandedTo(window->sizeHint());
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

TfrmDialogTemplate::TfrmDialogTemplate(QWidget* owner) : QDialog(owner)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    QFont f = font();
    f.setFamily(QStringLiteral("Segoe UI"));
    setFont(f);

    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);

    FHeader = new QFrame(this);
    FHeader->setObjectName(QStringLiteral("FHeader"));
    FHeader->setFrameShape(QFrame::NoFrame);
    FHeader->setFixedHeight(80);
    FHeader->setAutoFillBackground(true);
    QPalette headerPal = FHeader->palette();
    headerPal.setColor(QPalette::Window, GHeaderColor);
    FHeader->setPalette(headerPal);
    FLayout->addWidget(FHeader);

    auto* headerLayout = new QVBoxLayout(FHeader);
    const int margin = qRound(8 * logicalDpiY() / 96.0);
    headerLayout->setContentsMargins(margin, margin, margin, margin);
    imgLogotop = new TSvgImage(FHeader);
    imgLogotop->setObjectName(QStringLiteral("imgLogotop"));
    imgLogotop->LoadResource(QStringLiteral("LOGO_TOP"));
    headerLayout->addWidget(imgLogotop);
}

int TfrmDialogTemplate::exec()
{
    TModalDialogGuard guard;
    return QDialog::exec();
}

// The header spans the window, so the form layout has no margins; rows a form puts below it as bare
// layouts or plain panels without margins (a body, a row of buttons) get the style's margins, so
// that no control touches the window's edges, and a bare row side by side the style's spacing, so that
// its buttons do not touch each other. A form that set margins or spacing of its own keeps them.
void TfrmDialogTemplate::KeepRowMargins()
{
    QStyle* s = style();
    const QMargins margins(s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this),
                           s->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this),
                           s->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this),
                           s->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this));
    for (int i = 0; i < FLayout->count(); ++i) {
        QLayoutItem* item = FLayout->itemAt(i);
        QLayout* row = item->layout();
        // A plain panel (a row of buttons made by a shared helper) counts as such a row too.
        if (QWidget* panel = item->widget(); panel && panel != FHeader && panel->metaObject() == &QWidget::staticMetaObject)
            row = panel->layout();
        if (row && row->contentsMargins().isNull())
            row->setContentsMargins(margins);
        // A bare row of controls side by side inherits the form layout's spacing of 0: its
        // buttons would touch.
        auto* box = qobject_cast<QBoxLayout*>(item->layout());
        if (box && box->spacing() <= 0 &&
            (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft))
            box->setSpacing(std::max(s->combinedLayoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                              Qt::Horizontal, nullptr, this), 6));
    }
}

bool TfrmDialogTemplate::event(QEvent* event)
{
    // Before the first layout; rows added after it are caught when the dialog shows.
    if (event->type() == QEvent::Polish)
        KeepRowMargins();
    return QDialog::event(event);
}

void TfrmDialogTemplate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    KeepRowMargins();
    // A derived form may have put its own panel first; the header stays on top.
    if (FLayout->indexOf(FHeader) != 0) {
        FLayout->removeWidget(FHeader);
        FLayout->insertWidget(0, FHeader);
    }
    if (!event->spontaneous())
        CenterOnMainForm(this);
}

// ---------------------------------------------------------------------------------------------

TKeyboardBroadcast& TKeyboardBroadcast::Instance()
{
    static TKeyboardBroadcast instance;
    static const bool tracked = [] {
        QObject::connect(&instance, &TKeyboardBroadcast::KeyboardVisibilityChanged, &instance,
                         [](int wParam) { GKeyboardShown = wParam == 1; });
        return true;
    }();
    (void)tracked;
    return instance;
}

bool TVirtualKeyboardLink::KeyboardShown()
{
    TKeyboardBroadcast::Instance();
    return GKeyboardShown;
}

TVirtualKeyboardLink::TVirtualKeyboardLink(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("lblVKbd"));
    UpdateText();
    siLang.OnChangeLanguage = [this] { UpdateText(); };
    setCursor(Qt::PointingHandCursor);
    connect(&TKeyboardBroadcast::Instance(), &TKeyboardBroadcast::KeyboardVisibilityChanged, this,
            &TVirtualKeyboardLink::KeyboardVisibilityChanged);
    if (parent)
        parent->window()->installEventFilter(this);
}

void TVirtualKeyboardLink::SetKeyboardHooks(TKeyboardHook show, TKeyboardHook hide)
{
    GShowKeyboard = show;
    GHideKeyboard = hide;
}

bool TVirtualKeyboardLink::HasKeyboard() { return GShowKeyboard != nullptr; }

bool TVirtualKeyboardLink::ShowKeyboard(QWidget* form, QWidget* target)
{
    if (!GShowKeyboard)
        return false;
    GShowKeyboard(form, target);
    return true;
}

bool TVirtualKeyboardLink::HideKeyboard(QWidget* form, QWidget* target)
{
    if (!GHideKeyboard)
        return false;
    GHideKeyboard(form, target);
    return true;
}

void TVirtualKeyboardLink::KeyboardVisibilityChanged(int wParam)
{
    FTag = wParam;
    UpdateText();
}

void TVirtualKeyboardLink::UpdateText()
{
    setText(siLang.Tx(FTag == 1 ? QStringLiteral("txtHide") : QStringLiteral("txtShow")));
}

void TVirtualKeyboardLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QLabel::mouseReleaseEvent(event);
    FTag = FTag == 0 ? 1 : 0;
    QWidget* form = window();
    if (FTag == 1) {
        if (GShowKeyboard)
            GShowKeyboard(form, form->focusWidget());
    } else if (GHideKeyboard) {
        GHideKeyboard(form, form->focusWidget());
    }
}

bool TVirtualKeyboardLink::eventFilter(QObject* watched, QEvent* event)
{
    // Hiding the dialog closes the keyboard.
    if (event->type() == QEvent::Hide && watched == window() && FTag == 1 && GHideKeyboard)
        GHideKeyboard(window(), window()->focusWidget());
    return QLabel::eventFilter(watched, event);
}
