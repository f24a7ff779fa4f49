/*
 * Splits an entry's password into columns of one read-only character each and joins the ticked
 * characters, in password order, into a result field. ExecutePartialPassword creates the dialog,
 * fills the columns and runs it modally; a tick rebuilds the result, and the length of the result
 * enables the OK button. The text leaves in one of two ways: to the clipboard after OK, or by a
 * drag, where a press on the result field arms a timer, the timer turns the press into a drag and
 * the release types at the pointer. The main window is hidden meanwhile if it was visible before.
 */
#include "editor/flPartialPassword.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "platform/flX11Pointer.h"
#include "platform/flX11Typing.h"
#include "services/XPStdCtrls.h"
#include "platform/flExceptions.h"
#include "services/flIconCatalogue.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flTheme.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameClipboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QFont>

namespace {
constexpr int kColumnWidth = 30;
constexpr int kColumnHeight = 80;
// Rows of a column: the position box, the character, the check box.
constexpr int kPositionTop = 2, kPositionHeight = 22;
// The rows must not overlap: the position box ends at 2 + 22 = 24, the character runs from 27 to
// 51 and the check box from 55 to 77, inside the column height of 80. The captions in Panel2 use
// the same values, which keeps them level with the columns.
constexpr int kEditTop = 27, kEditHeight = 24;
constexpr int kCheckTop = 55, kCheckHeight = 22;
// Lower bound for the caption panel; it equals the initial FPanel2Width, so short captions leave
// the layout as the constructor made it.
constexpr int kPanel2MinWidth = 90;
// A press held shorter than this never starts a drag.
constexpr qint64 kDragMinimumMs = 200;
// The picture starts 6 pixels right of the pointer, so it does not cover the spot the user aims
// at.
constexpr int kDragImageOffset = 6;

// Milliseconds since the first call, when the static clock starts. Only differences between two
// results mean anything.
qint64 Ticks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Null when there is no current view or when it is not an entry editing view; the drag image then
// falls back to the icon catalogue.
IEntryEditingView* ActiveEditingView() { return dynamic_cast<IEntryEditingView*>(CurrentView()); }
} // namespace

std::function<QString()>& TfrmPartialPassword::TypingUnavailableProbe()
{
    // Built on the first call and returned by reference, so assigning to the result replaces the
    // check for later drags.
    static std::function<QString()> probe = [] { return fl::X11TypingUnavailableReason(); };
    return probe;
}

std::function<bool(QWidget*, const QPoint&)>& TfrmPartialPassword::TargetWindowProbe()
{
    static std::function<bool(QWidget*, const QPoint&)> probe = [](QWidget* dialog, const QPoint& point) {
        // Qt knows only the windows of this application. That is enough to refuse a drop on the
        // dialog itself, but another program's window has to be looked up through X11.
        QWidget* ours = QApplication::topLevelAt(point);
        if (ours == dialog)
            return false;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // Qt's coordinates are device independent while X11 counts physical pixels: at a ratio
            // of 1.5 the point (200, 100) is looked up as (300, 150).
            const qreal ratio = dialog->devicePixelRatioF();
            return fl::X11TopLevelWindowAt(QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio))) != 0;
        }
        // Without X11 only a window of this application can be recognised as a target.
        return ours != nullptr;
    };
    return probe;
}

TfrmPartialPassword::TfrmPartialPassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmPartialPassword"));
    setProperty("HelpKeyword", QStringLiteral("partial-password"));
    // A window of its own on the task bar, with only the system menu.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* body = new QVBoxLayout;
    // Scaled with the screen's resolution: 8 pixels at 96 dpi, 12 at 144.
    const int margin = qRound(8 * logicalDpiX() / 96.0);
    body->setContentsMargins(margin, margin, margin, margin);
    lblMainInstruction = new QLabel(this);
    lblMainInstruction->setObjectName(QStringLiteral("lblMainInstruction"));
    lblMainInstruction->setWordWrap(true);
    body->addWidget(lblMainInstruction);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // The columns have fixed positions and no layout, so the host keeps the size it is given;
    // BuildColumns and UpdateTexts must resize it themselves whenever its content grows or moves.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FColumnsHost = new QWidget(ScrollBox1);
    FColumnsHost->setObjectName(QStringLiteral("ScrollBoxContent"));
    Panel2 = new QWidget(FColumnsHost);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 0, FPanel2Width, kColumnHeight);
    // Places a caption with 4 pixels free on either side, hence the width less 8. UpdateTexts
    // subtracts the same 8 when it widens the panel.
    auto rowLabel = [this](QLabel*& label, const char* name, int top, int height) {
        label = Make<QLabel>(Panel2, name);
        label->setGeometry(4, top, FPanel2Width - 8, height);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    rowLabel(lblPosition, "lblPosition", kPositionTop, kPositionHeight);
    rowLabel(lblPassword, "lblPassword", kEditTop, kEditHeight);
    rowLabel(lblSelect, "lblSelect", kCheckTop, kCheckHeight);
    FColumnsHost->resize(FPanel2Width + 1, kColumnHeight);
    ScrollBox1->setWidget(FColumnsHost);
    // Room for the horizontal scroll bar below the rows.
    ScrollBox1->setFixedHeight(kColumnHeight + ScrollBox1->horizontalScrollBar()->sizeHint().height() +
                               2 * ScrollBox1->frameWidth());
    body->addWidget(ScrollBox1);

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    body->addWidget(Label4);
    auto* passRow = new QHBoxLayout;
    edtPassword = new TPasswordEditXP(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->SetReadOnly(true);
    edtPassword->SetPasswordCharXP(QLatin1Char('*'));
    // The filter sees the mouse events of the field before the field does; the whole drag is
    // driven from there.
    edtPassword->installEventFilter(this);
    passRow->addWidget(edtPassword, 1);
    chkHide = new QCheckBox(this);
    chkHide->setObjectName(QStringLiteral("chkHide"));
    chkHide->setChecked(true);
    passRow->addWidget(chkHide);
    body->addLayout(passRow);

    auto* bottom = new QHBoxLayout;
    chkTopMost = new QCheckBox(this);
    chkTopMost->setObjectName(QStringLiteral("chkTopMost"));
    bottom->addWidget(chkTopMost);
    bottom->addStretch(1);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnOK);
    bottom->addWidget(btnClose);
    body->addLayout(bottom);
    FormLayout()->addLayout(body, 1);

    DragDetectTimer = new QTimer(this);
    DragDetectTimer->setObjectName(QStringLiteral("DragDetectTimer"));
    // The drag conditions are polled, so a drag begins at the first tick that meets them, not at
    // the very moment they come true.
    DragDetectTimer->setInterval(100);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkHide, &QCheckBox::clicked, this, &TfrmPartialPassword::chkHideClick);
    connect(chkTopMost, &QCheckBox::clicked, this, &TfrmPartialPassword::chkTopMostClick);
    // A new result text updates the OK button through this signal; SelectionClick therefore does
    // not call UpdateActions itself.
    connect(edtPassword, &TPasswordEditXP::textChanged, this, &TfrmPartialPassword::UpdateActions);
    connect(DragDetectTimer, &QTimer::timeout, this, &TfrmPartialPassword::DragDetectTimerTimer);

    // FormCreate: the mask follows the database's choice of showing secrets.
    if (IStorageView* view = CurrentView(); view && view->WorkingFile())
        chkHide->setChecked(!view->WorkingFile()->LastShowEditPass);
    // Setting the check box in code does not emit clicked, so the mask has to be applied by hand
    // here.
    chkHideClick();
    UpdateActions();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
    resize(qMax(sizeHint().width(), 520), sizeHint().height());
}

// Fits the panel to its widest caption plus 8 pixels of margin, but not below 90. With a caption
// of 100 the panel becomes 108 wide, the shift is 18 and the first column moves from x = 91 to
// 109. Shorter captions give a negative shift, which moves the columns back.
void TfrmPartialPassword::UpdateTexts()
{
    int widest = 0;
    for (QLabel* label : {lblPosition, lblPassword, lblSelect})
        widest = qMax(widest, label->sizeHint().width());
    const int width = qMax(kPanel2MinWidth, widest + 8);
    if (width == FPanel2Width)
        return;
    // The captions never cut: the panel and the columns right of it move.
    const int shift = width - FPanel2Width;
    FPanel2Width = width;
    Panel2->resize(width, kColumnHeight);
    for (QLabel* label : {lblPosition, lblPassword, lblSelect})
        label->resize(width - 8, label->height());
    // Direct children only: the widgets inside a column move along with it and would otherwise be
    // shifted a second time.
    for (QWidget* column : FColumnsHost->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (column != Panel2)
            column->move(column->x() + shift, column->y());
    FColumnsHost->resize(FColumnsHost->width() + shift, kColumnHeight);
}

// The edits are cleared here because the child widgets still exist at this point; the base class
// destroys them later. The drag image has no parent, so it has to be deleted by hand.
TfrmPartialPassword::~TfrmPartialPassword()
{
    edtPassword->SecureClear();
    for (TPasswordEditXP* edit : FColumnEdits)
        edit->SecureClear();
    delete FDragImage;
}

// Meant for one call per dialog: columns are appended and positions start again at 1. A null entry
// counts as an empty password and gives no columns.
void TfrmPartialPassword::BuildColumns(TInfo2Item* AItem)
{
    FSelectedItem = AItem;
    QString password = AItem ? AItem->GetPass() : QString();
    int position = 0;
    // Advances by one or two code units. A letter followed by an emoji has size 3 but gives
    // positions 1 and 2, with i going 0, 1, 3. A surrogate without its partner takes a column of
    // its own.
    for (qsizetype i = 0; i < password.size();) {
        const qsizetype length =
            password.at(i).isHighSurrogate() && i + 1 < password.size() && password.at(i + 1).isLowSurrogate() ? 2 : 1;
        QString character = password.mid(i, length);
        AddColumn(++position, character);
        fl::SecureClear(character);
        i += length;
    }
    fl::SecureClear(password);
    // The host holds the panel, one pixel of gap and the columns: 90 + 1 + 8 * 30 = 331 for eight
    // characters.
    FColumnsHost->resize(FPanel2Width + 1 + position * kColumnWidth, kColumnHeight);
    // Wide enough for the columns, up to most of the screen; the box scrolls beyond that.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The dialog's width less the viewport's is what surrounds the columns. With a host of 691, a
    // dialog of 520 and a viewport of 500 the dialog needs 691 + 20 + 4 = 715. It only grows here,
    // up to nine tenths of the screen.
    const int wanted = FColumnsHost->width() + width() - ScrollBox1->viewport()->width() + 4;
    if (wanted > width())
        resize(qMin(wanted, screen.width() * 9 / 10), height());
    UpdateActions();
}

// Positions count from 1 and set the place as well as the list index: position 3 lies at 91 + 2 *
// 30 = 151 and is item 2 of both lists. Callers must add the columns in order without gaps.
void TfrmPartialPassword::AddColumn(int position, const QString& character)
{
    auto* column = new QFrame(FColumnsHost);
    column->setObjectName(QStringLiteral("Column%1").arg(position));
    column->setGeometry(FPanel2Width + 1 + (position - 1) * kColumnWidth, 0, kColumnWidth, kColumnHeight);

    auto* number = new QLabel(QString::number(position), column);
    number->setObjectName(QStringLiteral("Position%1").arg(position));
    number->setFrameShape(QFrame::Box);
    number->setFrameShadow(QFrame::Plain);
    number->setAlignment(Qt::AlignCenter);
    number->setGeometry(2, kPositionTop, kColumnWidth - 4, kPositionHeight);
    QPalette grey = number->palette();
    grey.setColor(QPalette::WindowText, QColor(102, 102, 102));
    number->setPalette(grey);

    auto* edit = new TPasswordEditXP(column);
    edit->setObjectName(QStringLiteral("Character%1").arg(position));
    edit->SetReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setProperty("Tag", position);
    QFont font(QStringLiteral("Courier New"), 9);
    edit->setFont(font);
    // Dark grey characters; light grey ones on the dark style's dark fields.
    QPalette dark = edit->palette();
    dark.setColor(QPalette::Text, DarkStyle() ? QColor(192, 192, 192) : QColor(64, 64, 64));
    edit->setPalette(dark);
    edit->setGeometry(2, kEditTop, kColumnWidth - 4, kEditHeight);
    // The mask is set before the text, so a hidden character is not shown plainly first. It is
    // read from chkHide because the constructor applied the mask before any column existed.
    edit->SetPasswordCharXP(chkHide->isChecked() ? QChar(QLatin1Char('*')) : QChar());
    edit->SetText(character);

    auto* check = new QCheckBox(column);
    check->setObjectName(QStringLiteral("Select%1").arg(position));
    check->setGeometry((kColumnWidth - check->sizeHint().width()) / 2, kCheckTop, check->sizeHint().width(),
                       kCheckHeight);
    connect(check, &QCheckBox::clicked, this, &TfrmPartialPassword::SelectionClick);

    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    column->show();
    // The two lists run in parallel; SelectionClick relies on the same index meaning the same
    // column.
    FColumnEdits.append(edit);
    FColumnChecks.append(check);
}

QString TfrmPartialPassword::PartialPassword() const { return edtPassword->Text(); }

// Builds the result anew from the ticks, so the order of clicking does not matter: for "abcdef",
// ticking 5 and then 2 gives "be". With no tick left the result becomes empty and OK is disabled.
void TfrmPartialPassword::SelectionClick()
{
    QString partial;
    // A character has at most two code units, so this reserve covers the longest result. Without
    // it the string could move while growing and leave part of the password in a freed buffer that
    // the wipe below does not reach.
    partial.reserve(FColumnEdits.size() * 2);
    for (int i = 0; i < FColumnEdits.size(); ++i)
        if (FColumnChecks.at(i)->isChecked()) {
            QString character = FColumnEdits.at(i)->Text();
            partial += character;
            fl::SecureClear(character);
        }
    edtPassword->SetText(partial);
    fl::SecureClear(partial);
}

void TfrmPartialPassword::UpdateActions() { btnOK->setEnabled(edtPassword->TextLength() > 0); }

// Applies the mask to the result and the existing columns alike; columns added later read the
// check box themselves.
void TfrmPartialPassword::chkHideClick()
{
    const QChar mask = chkHide->isChecked() ? QChar(QLatin1Char('*')) : QChar();
    edtPassword->SetPasswordCharXP(mask);
    for (TPasswordEditXP* edit : FColumnEdits)
        edit->SetPasswordCharXP(mask);
}

void TfrmPartialPassword::chkTopMostClick()
{
    // Changing a window flag hides the window, so its place and visibility are noted first and
    // restored afterwards. A dialog not yet shown stays hidden.
    const QRect placed = geometry();
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, chkTopMost->isChecked());
    if (shown) {
        setGeometry(placed);
        show();
    }
}

void TfrmPartialPassword::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    // Covers a box that was ticked in code before the dialog appeared. The show() inside
    // chkTopMostClick brings another show event, but box and flag agree by then, which ends the
    // recursion.
    if (chkTopMost->isChecked() != bool(windowFlags() & Qt::WindowStaysOnTopHint))
        chkTopMostClick();
    // FMainFormVisible must be set before the dialog is shown. A main window that was hidden
    // beforehand is neither hidden here nor brought up by done.
    if (FMainFormVisible)
        if (QWidget* main = MainForm())
            main->hide();
}

// Accepting, rejecting and closing the dialog all end here, so the main window returns in each
// case. It is shown before the base class hides the dialog, so one of the two stays visible.
void TfrmPartialPassword::done(int result)
{
    if (FMainFormVisible)
        if (QWidget* main = MainForm())
            main->show();
    TfrmDialogTemplate::done(result);
}

// Only watches: the event goes on to the base class in every case, so the field still reacts to
// the mouse as usual.
bool TfrmPartialPassword::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtPassword) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                edtPasswordMouseDown();
            break;
        case QEvent::MouseMove:
            if (FDragging)
                MoveDragImage();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                edtPasswordMouseUp();
            break;
        default: break;
        }
    }
    return TfrmDialogTemplate::eventFilter(watched, event);
}

// Arms a drag without starting it. FDragStarted means pressed and waiting, FDragging means under
// way; the timer switches from the first to the second and the release clears both. An empty
// result has nothing to drag.
void TfrmPartialPassword::edtPasswordMouseDown()
{
    if (edtPassword->TextLength() == 0)
        return;
    const int dx = QApplication::startDragDistance();
    // With a start distance of 10 the pointer has to leave a square of 21 by 21 pixels around the
    // press.
    FDragRect = QRect(QCursor::pos(), QSize(1, 1)).adjusted(-dx, -dx, dx, dx);
    FDragStarted = true;
    FDragStartTick = Ticks();
    // Without the grab, the release over another program's window would not reach this field.
    edtPassword->grabMouse();
    DragDetectTimer->start();
}

// Starts the drag once the button has been held for more than 200 ms and the pointer is outside
// the rectangle at this tick. Until both hold, the timer goes on ticking.
void TfrmPartialPassword::DragDetectTimerTimer()
{
    if (!FDragStarted || Ticks() - FDragStartTick <= kDragMinimumMs || FDragRect.contains(QCursor::pos()))
        return;
    DragDetectTimer->stop();
    FDragging = true;
    FDragStarted = false;
    // Asked anew for each drag. A reason only suppresses the picture here; the message waits for
    // the release, when the mouse is no longer grabbed.
    FDragUnavailable = TypingUnavailableProbe()();
    if (!FDragUnavailable.isEmpty())
        return;
    // The drag image: the first picture of the active view's entry list.
    if (!FDragImage) {
        // Made once and reused by later drags. It takes neither input nor focus, so it does not
        // disturb the window being aimed at.
        FDragImage = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                             Qt::WindowDoesNotAcceptFocus);
        FDragImage->setObjectName(QStringLiteral("DragImage"));
        FDragImage->setAttribute(Qt::WA_ShowWithoutActivating);
        const IEntryEditingView* view = ActiveEditingView();
        const QIcon icon = view ? view->imlMainSmall(0) : CatalogueIcon(TIconSet::Main, 0);
        FDragImage->setPixmap(icon.pixmap(16, 16));
        FDragImage->resize(16, 16);
    }
    MoveDragImage();
    FDragImage->show();
}

void TfrmPartialPassword::MoveDragImage()
{
    if (FDragImage)
        FDragImage->move(QCursor::pos() + QPoint(kDragImageOffset, 0));
}

// Runs on every left release in the field. A click that never became a drag ends at the FDragging
// test, with the grab and the timer already undone.
void TfrmPartialPassword::edtPasswordMouseUp()
{
    // The grab must go first: the message boxes below need the mouse.
    edtPassword->releaseMouse();
    DragDetectTimer->stop();
    FDragStarted = false;
    if (!FDragging)
        return;
    FDragging = false;
    if (FDragImage)
        FDragImage->hide();
    if (!FDragUnavailable.isEmpty()) {
        const QString reason = FDragUnavailable;
        FDragUnavailable.clear();
        MessageDlg(this, windowTitle(), siLang.Tx(QStringLiteral("txtTypingUnavailable")) + reason,
                   TDialogIcon::Information);
        return;
    }
    const QPoint point = QCursor::pos();
    // A drop on the dialog itself or where no window is found ends quietly, with nothing typed.
    if (!TargetWindowProbe()(this, point))
        return;
    QString text = PartialPassword();
    QString error;
    bool typed = false;
    try {
        typed = ClickAndTypeAtPointRoutine()(FSelectedItem, point, text, error);
    } catch (const EAbort&) {
        typed = true; // refused by a policy that has said so
    } catch (const std::exception& e) {
        // A failure in the typing routine becomes the message below instead of leaving the event
        // handler as an exception.
        error = QString::fromUtf8(e.what());
    }
    // Wiped before a message box can open, since that box may stay on the screen for a long time.
    fl::SecureClear(text);
    // A routine that returns false without an error text ends silently.
    if (!typed && !error.isEmpty())
        MessageDlg(this, windowTitle(), error, TDialogIcon::Warning);
}

// Returns false for a null entry and when the dialog is cancelled; nothing is copied then.
bool ExecutePartialPassword(TInfo2Item* AItem)
{
    if (!AItem)
        return false;
    TModalDialogGuard modal;
    TfrmPartialPassword form(nullptr);
    QWidget* main = MainForm();
    // Recorded before exec, because showEvent and done decide by it whether to touch the main
    // window.
    form.FMainFormVisible = main && main->isVisible();
    form.BuildColumns(AItem);
    if (form.exec() != QDialog::Accepted)
        return false;
    if (form.FMainFormVisible && main)
        main->show();
    // Plain text for the entry: its use right and conditions apply, the clipboard is cleared
    // after the program's delay.
    QString text = form.PartialPassword();
    // Wipes the text when the function is left, also if copying throws.
    fl::ScopedWipe<QString> wipe(text);
    CopyFieldToClipboard(AItem, cfkText, text);
    return true;
}
