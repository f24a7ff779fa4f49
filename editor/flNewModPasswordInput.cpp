// The entry editor's place among the windows and its answer to input: owner and taskbar, one
// action update after a burst of user input, the General page's wheel and resize, and the
// on-screen keyboard's label.
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordButtons.h"
#include "editor/flNewModPasswordFiles.h"

#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "shell/flRequiredRoutine.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <utility>

namespace {
QPointer<QWidget> GOwner;
bool GNoOwner = false;
QRect GWorkArea;

// Sees the user's input anywhere in the editor and runs one action update for a burst of it.
class TEditorInputWatch : public QObject {
public:
    explicit TEditorInputWatch(TfrmNewModPasswd& form) : QObject(&form), F(form), FWindow(&form)
    {
        setObjectName(QStringLiteral("EditorInputWatch"));
        qApp->installEventFilter(this);
    }
    bool Queued = false;
    int Runs = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::FocusIn:
        case QEvent::Show:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!Queued && widget && widget->window() == FWindow) {
            Queued = true;
            QMetaObject::invokeMethod(this, [this] { F.UpdateActions(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    TfrmNewModPasswd& F;
    const QWidget* FWindow;
};

// The General page's scroll box (wheel, resize) and the keyboard label's click.
class TEditorWindowEvents : public QObject {
public:
    explicit TEditorWindowEvents(TfrmNewModPasswd& form) : QObject(&form), F(form)
    {
        setObjectName(QStringLiteral("EditorWindowEvents"));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only these: other events also arrive while the form is being destroyed.
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Resize && type != QEvent::MouseButtonRelease)
            return false;
        if (watched == F.lbGeneral->viewport() && event->type() == QEvent::Wheel)
            return F.lbGeneralMouseWheel(static_cast<QWheelEvent*>(event));
        if (watched == F.lbGeneral && event->type() == QEvent::Resize)
            F.lbGeneralResize();
        if (watched == F.lblVKbd && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            F.lblVKbdClick();
            return true;
        }
        return false;
    }

private:
    TfrmNewModPasswd& F;
};

bool IsEditControl(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const TPasswordEditXP*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}
} // namespace

void SetEditorOwner(QWidget* window, bool noneHandedOver)
{
    GOwner = window;
    GNoOwner = noneHandedOver;
}

QWidget* EditorOwnerWindow() { return GOwner; }

void SetEditorWorkArea(const QRect& area) { GWorkArea = area; }

QRect EditorWorkArea(const QWidget* form)
{
    if (!GWorkArea.isEmpty())
        return GWorkArea;
    const QScreen* screen = form ? form->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

void TfrmNewModPasswd::CreateParams()
{
    // Without a window of the caller the editor stands on its own with its own taskbar entry;
    // the flag serves the editor the routine opens, once.
    if (std::exchange(GNoOwner, false) && parentWidget())
        setParent(nullptr, windowFlags());

    auto* events = new TEditorWindowEvents(*this);
    new TEditorInputWatch(*this);
    lbGeneral->installEventFilter(events);
    lbGeneral->viewport()->installEventFilter(events);
    lblVKbd->setEnabled(true);
    lblVKbd->setToolTip(QString());
    lblVKbd->setCursor(Qt::PointingHandCursor);
    lblVKbd->setProperty("Tag", 0);
    lblVKbd->installEventFilter(events);
    connect(&TKeyboardBroadcast::Instance(), &TKeyboardBroadcast::KeyboardVisibilityChanged, this,
            &TfrmNewModPasswd::VirtualKeyboardMessage);
}

void TfrmNewModPasswd::UpdateActions()
{
    auto* watch = findChild<TEditorInputWatch*>(QStringLiteral("EditorInputWatch"), Qt::FindDirectChildrenOnly);
    if (watch) {
        watch->Queued = false;
        setProperty("ActionUpdates", ++watch->Runs);
    }
    try {
        // Custom fields, URLs and template elements; attachments and encrypted files; TANs and
        // versions; the web-form button.
        UpdateListActions();
        EditorFilePages(*this).UpdateActions();
        UpdateTanVersionActions();
        if (btnWebFormData)
            btnWebFormData->setEnabled(chkDoAddon->isChecked() && !FReadOnly);
        for (QAction* action : {acSelectIcon, acLoadIconURL, acResetIcon, acFileOpen})
            if (action)
                action->setEnabled(!FReadOnly);
    } catch (...) {
        // The actions keep the states set so far.
    }
}

bool TfrmNewModPasswd::lbGeneralMouseWheel(QWheelEvent* event)
{
    QWidget* viewport = lbGeneral->viewport();
    if (event->angleDelta().y() == 0)
        return false;
    if (!viewport->rect().contains(viewport->mapFromGlobal(event->globalPosition().toPoint())))
        return false;
    ScrollWheelLines(lbGeneral->verticalScrollBar(), event->angleDelta().y() > 0);
    event->accept();
    return true;
}

void TfrmNewModPasswd::lblVKbdClick()
{
    const int tag = lblVKbd->property("Tag").toInt() == 0 ? 1 : 0;
    QWidget* focused = focusWidget();
    QWidget* target = IsEditControl(focused) ? focused : nullptr;
    const bool done = tag == 1 ? TVirtualKeyboardLink::ShowKeyboard(this, target)
                               : TVirtualKeyboardLink::HideKeyboard(this, target);
    // The client registers the on-screen keyboard and checks it at start.
    if (!done) ThrowNotRegistered("VirtualKeyboard");
    lblVKbd->setProperty("Tag", tag);
}

void TfrmNewModPasswd::VirtualKeyboardMessage(int wParam)
{
    lblVKbd->setProperty("Tag", wParam);
    UpdateVKbdLabel();
}

void TfrmNewModPasswd::UpdateVKbdLabel()
{
    lblVKbd->setText(siLang.Tx(lblVKbd->property("Tag").toInt() != 0 ? QStringLiteral("txtHideVKbd")
                                                                      : QStringLiteral("txtShowVKbd")));
}
