// The keyboard window: creation, key geometry, settings, showing and hiding.
#include "shell/keyboard/VirtualKbd.h"

#include "platform/flMessages.h"
#include "platform/flProductName.h"
#include "services/flDialogTemplate.h"
#include "shell/keyboard/_dmMenus.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>

// The two options of the settings menu, shared by the whole program rather than kept per window.
// LoadSettings overwrites them when a keyboard is created, and SaveSettings stores them as 0 or 1.
bool EmulateCursors = false;
bool DisablePressEffect = false;

QCursor VirtualKeyboardCursor();
QWidget* NewDecoyLayer(TfrmVirtualKbd* form, QWidget* parent);

namespace {

// N(x) and T(x) of the key widths.
int N(double x) { return int(std::lround(x)); }
int T(double x) { return int(x); }

double ScreenScale(const QWidget* w)
{
    return w->logicalDpiX() / 96.0;
}
} // namespace

// Built once on first use. Cells after a row's last key stay zeroed, and their null Name is what
// ends the row in CreateKeyButtons. The longest rows have 15 keys, so the table needs at least
// that many columns. The order of the cells is the order on screen, left to right.
const TKeyTable& KeyTable()
{
    static const TKeyTable table = [] {
        TKeyTable t{};
        auto row = [&t](int r, std::initializer_list<TKeyCell> cells) {
            int c = 0;
            for (const TKeyCell& cell : cells) t[r][c++] = cell;
        };
        row(0, {{"TLDE", kkChar}, {"AE01", kkChar}, {"AE02", kkChar}, {"AE03", kkChar}, {"AE04", kkChar},
                {"AE05", kkChar}, {"AE06", kkChar}, {"AE07", kkChar}, {"AE08", kkChar}, {"AE09", kkChar},
                {"AE10", kkChar}, {"AE11", kkChar}, {"AE12", kkChar}, {"BKSP", kkBack}, {"DELE", kkDelete}});
        row(1, {{"TAB", kkTab}, {"AD01", kkChar}, {"AD02", kkChar}, {"AD03", kkChar}, {"AD04", kkChar},
                {"AD05", kkChar}, {"AD06", kkChar}, {"AD07", kkChar}, {"AD08", kkChar}, {"AD09", kkChar},
                {"AD10", kkChar}, {"AD11", kkChar}, {"AD12", kkChar}, {"RTRN", kkEnter}, {"PGUP", kkPageUp}});
        row(2, {{"CAPS", kkCaps}, {"AC01", kkChar}, {"AC02", kkChar}, {"AC03", kkChar}, {"AC04", kkChar},
                {"AC05", kkChar}, {"AC06", kkChar}, {"AC07", kkChar}, {"AC08", kkChar}, {"AC09", kkChar},
                {"AC10", kkChar}, {"AC11", kkChar}, {"BKSL", kkChar}, {"PGDN", kkPageDown}});
        row(3, {{"LFSH", kkShift}, {"LSGT", kkChar}, {"AB01", kkChar}, {"AB02", kkChar}, {"AB03", kkChar},
                {"AB04", kkChar}, {"AB05", kkChar}, {"AB06", kkChar}, {"AB07", kkChar}, {"AB08", kkChar},
                {"AB09", kkChar}, {"AB10", kkChar}, {"RTSH", kkShift}, {"HOME", kkHome}});
        row(4, {{"LCTL", kkCtrl}, {"LALT", kkAlt}, {"SPCE", kkChar}, {"RALT", kkAlt}, {"RCTL", kkCtrl},
                {"LEFT", kkLeft}, {"UP", kkUp}, {"RGHT", kkRight}, {"DOWN", kkDown}, {"END", kkEnd}});
        return t;
    }();
    return table;
}

// Takes ownership of the settings and the layouts. Without settings nothing is loaded or saved;
// without layouts the platform's own are used.
TfrmVirtualKbd::TfrmVirtualKbd(QWidget* owner, std::unique_ptr<IKeyboardSettings> settings,
                               std::unique_ptr<fl::TKeyboardLayouts> layouts)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FSettings(std::move(settings)), FLayouts(std::move(layouts))
{
    setObjectName(QStringLiteral("frmVirtualKbd"));
    // Clicking a key leaves the focus with the form being typed into.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    if (!FLayouts) FLayouts = fl::TKeyboardLayouts::ForPlatform();
    dmMenus();

    pnlWork = new QWidget(this);
    pnlWork->setObjectName(QStringLiteral("pnlWork"));
    pnlWork->setCursor(VirtualKeyboardCursor());
    pnlWork->setMouseTracking(true);
    pnlWork->installEventFilter(this);
    StatusBar = new QWidget(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    lblLangId = new QLabel(StatusBar);
    lblLangId->setObjectName(QStringLiteral("lblLangId"));
    lblLangId->setAlignment(Qt::AlignCenter);
    lblLangId->setBackgroundRole(QPalette::Highlight);
    lblLangId->setForegroundRole(QPalette::HighlightedText);
    lblSettings = new QLabel(StatusBar);
    lblSettings->setObjectName(QStringLiteral("lblSettings"));
    Label1 = new QLabel(StatusBar);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {lblLangId, lblSettings, Label1}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    popLangs = new QMenu(this);
    popLangs->setObjectName(QStringLiteral("popLangs"));
    popSettings = new QMenu(this);
    popSettings->setObjectName(QStringLiteral("popSettings"));
    tbEmulateCursors = popSettings->addAction(QString());
    tbEmulateCursors->setObjectName(QStringLiteral("tbEmulateCursors"));
    tbEmulateCursors->setCheckable(true);
    tbDisablePressEffect = popSettings->addAction(QString());
    tbDisablePressEffect->setObjectName(QStringLiteral("tbDisablePressEffect"));
    tbDisablePressEffect->setCheckable(true);
    // The globals hold the real state, so the check marks are copied from them each time the menu
    // opens. The triggered handlers below flip the globals and do not read the marks.
    connect(popSettings, &QMenu::aboutToShow, this, [this] {
        tbEmulateCursors->setChecked(EmulateCursors);
        tbDisablePressEffect->setChecked(DisablePressEffect);
    });
    connect(popLangs, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : popLangs->actions()) a->setChecked(a->data().toInt() == FLocaleID);
    });
    connect(tbEmulateCursors, &QAction::triggered, this, [this] {
        EmulateCursors = !EmulateCursors;
        pnlWork->update();
        // Decoys otherwise follow mouse moves, so the first ones are drawn here at once, at the
        // present pointer position.
        if (EmulateCursors) DrawDecoys(pnlWork->mapFromGlobal(QCursor::pos()));
    });
    connect(tbDisablePressEffect, &QAction::triggered, this, [] { DisablePressEffect = !DisablePressEffect; });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfrmVirtualKbd::SyncKeyboardState);

    const double scale = ScreenScale(this);
    // Sizes are given for 96 dpi and scaled. At 96 dpi the minimum is 453 x 213 and a key is 30 x
    // 26; at 144 dpi the minimum is 680 x 320 and a key is 45 wide. These key sizes only give the
    // default window size, since CreateKeyButtons derives them anew from the size that
    // LoadSettings leaves.
    setMinimumSize(N(680 / 1.5 * scale), N(320 / 1.5 * scale));
    FKeyWidth = N(30 * scale);
    FKeyHeight = N(26 * scale);
    {
        FResizing = true; // the resize handler stays detached while the placement is read
        resize(N(16.5 * FKeyWidth), 5 * FKeyHeight + StatusHeight());
        LoadSettings();
        FResizing = false;
    }
    // Must exist before CreateKeyButtons, which sizes the layer and raises it above the buttons.
    FDecoyLayer = NewDecoyLayer(this, pnlWork);
    CreateKeyButtons();
    InitScatterGeometry();
    BuildLanguageMenu();
    UpdateKeyCaptions();
    if (FLayouts) lblLangId->setText(FLayouts->GroupAbbrev(FLocaleID));
    Timer1->start();
    // The key names come from the menus module, which may hear of the change after this form.
    siLang.OnChangeLanguage = [this] {
        dmMenus().LoadKeyNames();
        UpdateKeyCaptions();
        setWindowTitle(siLang.Tx(QStringLiteral("txtCaption")).arg(fl::kProgramTitle));
    };
    siLang.Attach(this);
    setWindowTitle(siLang.Tx(QStringLiteral("txtCaption")).arg(fl::kProgramTitle));
}

// Saves only if SaveSettings has not run yet. The focus lambda uses this object, so it is
// disconnected here, before the members and the base class are torn down.
TfrmVirtualKbd::~TfrmVirtualKbd()
{
    if (!FSaved) SaveSettings();
    if (FFocusHook) disconnect(FFocusHook);
}

void TfrmVirtualKbd::LoadSettings()
{
    if (!FSettings) return;
    try {
        QPoint pos(FSettings->ReadInteger(QStringLiteral("PosLeft"), x()), FSettings->ReadInteger(QStringLiteral("PosTop"), y()));
        QScreen* screen = QGuiApplication::screenAt(pos);
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const QRect desk = screen ? screen->virtualGeometry() : work;
        // A stored size is cut to the screen's available area, then raised to the minimum size if
        // it is smaller.
        const int height = std::min(FSettings->ReadInteger(QStringLiteral("PosHeight"), this->height()), work.height());
        const int width = std::min(FSettings->ReadInteger(QStringLiteral("PosWidth"), this->width()), work.width());
        resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
        // Keeps the window on the whole desktop, which may span several screens. The right edge is
        // corrected before the left, so the left edge wins when both cannot fit. QRect::right() is
        // the last pixel inside, hence the + 1: on a desktop of 1920 pixels starting at 0, a
        // stored left of 1800 with width 495 becomes 1425.
        if (pos.x() + width > desk.right() + 1) pos.setX(desk.right() + 1 - width);
        if (pos.x() < desk.left()) pos.setX(desk.left());
        if (pos.y() + height > desk.bottom() + 1) pos.setY(desk.bottom() + 1 - height);
        if (pos.y() < desk.top()) pos.setY(desk.top());
        move(pos);
        EmulateCursors = FSettings->ReadInteger(QStringLiteral("EmulateCursors"), EmulateCursors) != 0;
        DisablePressEffect = FSettings->ReadInteger(QStringLiteral("DisablePressEffect"), DisablePressEffect) != 0;
    } catch (...) {
        // The defaults stay.
    }
}

void TfrmVirtualKbd::SaveSettings()
{
    // Set before anything is written, so the destructor does not try again after a failure.
    // Exceptions end here because the destructor calls this method too.
    FSaved = true;
    if (!FSettings) return;
    try {
        FSettings->WriteInteger(QStringLiteral("PosLeft"), x());
        FSettings->WriteInteger(QStringLiteral("PosTop"), y());
        // A minimized, maximized or full-screen size is not stored; the values written earlier
        // stay in place.
        if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
            FSettings->WriteInteger(QStringLiteral("PosWidth"), width());
            FSettings->WriteInteger(QStringLiteral("PosHeight"), height());
        }
        FSettings->WriteInteger(QStringLiteral("EmulateCursors"), EmulateCursors ? 1 : 0);
        FSettings->WriteInteger(QStringLiteral("DisablePressEffect"), DisablePressEffect ? 1 : 0);
    } catch (...) {
    }
}

// Fits the keys to the window and then the window to the keys. It runs at construction and after
// each outside resize; buttons are created on the first run and only moved and sized later. With a
// status bar of 24, a window of 500 x 160 gives keys of 30 x 27 and shrinks to 495 x 159.
void TfrmVirtualKbd::CreateKeyButtons()
{
    const int statusHeight = StatusHeight();
    FKeyWidth = std::max(1, T(width() / 16.5));
    FKeyHeight = std::max(1, (height() - statusHeight) / 5);
    const QSize wanted(T(FKeyWidth * 16.5), 5 * FKeyHeight + statusHeight);
    if (size() != wanted) {
        // The flag stops resizeEvent from calling back into this method for its own correction.
        FResizing = true;
        resize(wanted);
        FResizing = false;
    }
    const int W = FKeyWidth, H = FKeyHeight;
    const int n15 = N(1.5 * W), t15 = T(1.5 * W);
    for (int r = 0; r < kKeyRows; ++r) {
        int x = 0;
        for (int c = 0; c < kKeyColumns; ++c) {
            const TKeyCell& cell = KeyTable()[r][c];
            if (!cell.Name) break;
            QToolButton*& b = Buttons[r][c];
            if (!b) {
                b = new QToolButton(pnlWork);
                b->setObjectName(QStringLiteral("key") + QLatin1String(cell.Name));
                b->setFocusPolicy(Qt::NoFocus);
                b->setCursor(VirtualKeyboardCursor());
                b->setMouseTracking(true);
                b->installEventFilter(this);
                // Modifier keys stay down after a click, so their buttons are checkable; the other
                // keys are plain push buttons.
                const bool modifier = cell.Kind == kkShift || cell.Kind == kkCtrl || cell.Kind == kkAlt || cell.Kind == kkCaps;
                b->setCheckable(modifier);
                connect(b, &QToolButton::clicked, this, [this, r, c] { KeyClick(r, c); });
                if (cell.Kind == kkCaps) FCapsBtn = b;
            }
            // One key wide and high unless named below. The widths of each row, with the gap in
            // the third, add up to 16.5 keys: the first has 13 single keys, 2 for BKSP and 1.5 for
            // DELE, which is 495 pixels at a key width of 30. Keep that sum when changing a width.
            // RTRN is two rows high, so the row below it must leave its place free.
            int w = W, h = H;
            const QByteArray name(cell.Name);
            if (name == "BKSP") w = 2 * W;
            else if (name == "DELE" || name == "PGUP" || name == "PGDN" || name == "HOME" || name == "END" ||
                     name == "CAPS" || name == "LFSH" || name == "LALT" || name == "RALT") w = n15;
            else if (name == "TAB" || name == "LCTL" || name == "RCTL") w = t15;
            else if (name == "RTRN") w = t15, h = 2 * H;
            else if (name == "RTSH") w = N(2.5 * W);
            else if (name == "SPCE") w = 5 * W;
            if (name == "PGDN") x += n15; // the gap under Enter
            b->setGeometry(x, r * H, w, h);
            // The caption has to be fitted again because the key size may have changed. A button
            // just created has no caption yet and is skipped.
            if (b->property("caption").isValid()) FitKeyCaption(b, b->property("caption").toString());
            x += w;
        }
    }
    pnlWork->setGeometry(0, 0, width(), 5 * H);
    FDecoyLayer->setGeometry(pnlWork->rect());
    // Buttons created after the layer are stacked above it, so it has to be raised again.
    FDecoyLayer->raise();
    StatusBar->setGeometry(0, 5 * H, width(), statusHeight);
    LayoutStatusBar();
}

int TfrmVirtualKbd::StatusHeight() const { return fontMetrics().height() + 8; }

// The language label has a fixed width of two W's, so the settings label does not shift when the
// abbreviation changes. Label1 ends 4 pixels before the right edge: 48 wide in a bar of 495, it
// starts at 443.
void TfrmVirtualKbd::LayoutStatusBar()
{
    const int h = StatusBar->height();
    const int lang = lblLangId->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 8;
    lblLangId->setGeometry(0, 0, lang, h);
    const int settings = lblSettings->sizeHint().width() + 8;
    lblSettings->setGeometry(lang + 8, 0, settings, h);
    const int close = Label1->sizeHint().width() + 8;
    Label1->setGeometry(StatusBar->width() - close - 4, 0, close, h);
}

// Null outside the table and also for a cell without a key, such as column 10 of the last row,
// which has 10 keys. Callers must check the result.
QToolButton* TfrmVirtualKbd::Button(int row, int column) const
{
    if (row < 0 || row >= kKeyRows || column < 0 || column >= kKeyColumns) return nullptr;
    return Buttons[row][column];
}

void TfrmVirtualKbd::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Skips the form's own resizes and those that come before the decoy layer exists, as
    // CreateKeyButtons needs it.
    if (FResizing || !FDecoyLayer) return;
    CreateKeyButtons();
    InitScatterGeometry();
}

// Sets the target directly. While the keyboard is shown, ActiveControlChange replaces it as the
// focus moves.
void TfrmVirtualKbd::SetTarget(QWidget* form, QWidget* edit)
{
    FTargetForm = form;
    FTargetEdit = edit;
}

void TfrmVirtualKbd::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous events come from the window system, for example when the user restores a
    // minimized window. Only shows made by the program run FormShow; hideEvent makes the same
    // distinction.
    if (!e->spontaneous()) FormShow();
}

void TfrmVirtualKbd::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous()) FormHide();
}

// The window is placed first, because MovePointerIntoKeys turns a panel position into a screen
// position. The hook is connected only if none is active, so a repeated show does not add a second
// one.
void TfrmVirtualKbd::FormShow()
{
    if (FTargetForm) PlaceBesideTarget();
    // The application's focus changes stand for the screen's active-form and active-control hooks.
    if (!FFocusHook)
        FFocusHook = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget*, QWidget* now) { ActiveControlChange(now); });
    emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(1);
    MovePointerIntoKeys();
    lblLangId->setAutoFillBackground(true);
}

void TfrmVirtualKbd::FormHide()
{
    if (FFocusHook) {
        disconnect(FFocusHook);
        // Cleared so that the next FormShow connects again. The last target is kept while the
        // keyboard is hidden.
        FFocusHook = {};
    }
    emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(0);
}

void TfrmVirtualKbd::ActiveControlChange(QWidget* now)
{
    // No focus widget, or one in the keyboard itself, leaves the target as it was, so typing still
    // goes to the form used last.
    if (!now || now->window() == this) return;
    FTargetForm = now->window();
    const bool edit = now->inherits("QLineEdit") || now->inherits("TPasswordEditXP") ||
                      now->inherits("QPlainTextEdit") || now->inherits("QTextEdit");
    // A focused widget that is not a text field still makes its window the target but clears the
    // edit.
    FTargetEdit = edit ? now : nullptr;
}

// Puts the keyboard at the right of the target window with the tops level, moving the target when
// there is no room. On a 1920 wide screen, a target from 1200 to 1700 and a keyboard of 495 would
// end at 2195, so the target moves left by 275 to 925 and the keyboard covers 1425 to 1920.
void TfrmVirtualKbd::PlaceBesideTarget()
{
    QWidget* target = FTargetForm ? FTargetForm->window() : nullptr;
    if (!target || target == this) return;
    QScreen* screen = target->screen();
    if (!screen) return;
    const QRect area = screen->geometry();
    QRect r = target->frameGeometry();
    const QSize kbd = frameGeometry().size();
    if (r.right() + 1 + kbd.width() > area.right() + 1) r.translate(area.right() + 1 - (r.right() + 1 + kbd.width()), 0);
    const int bottom = std::max(r.top() + kbd.height(), r.bottom() + 1);
    if (bottom > area.bottom() + 1) r.translate(0, area.bottom() + 1 - bottom);
    // Done last, so the target's top left corner stays on the screen even when both windows
    // together are too large; the keyboard then runs past the edge.
    r.moveTo(std::max(r.left(), area.left()), std::max(r.top(), area.top()));
    move(r.right() + 1, r.top());
    target->move(r.topLeft());
}

// Moves the pointer to a random spot at least 20 pixels inside the key panel. A panel of 40 pixels
// or less in either direction leaves no such spot, and the pointer stays where it is.
void TfrmVirtualKbd::MovePointerIntoKeys()
{
    const QRect keys = pnlWork->rect().adjusted(20, 20, -20, -20);
    if (keys.width() <= 0 || keys.height() <= 0) return;
    auto* random = QRandomGenerator::global();
    const QPoint p(keys.left() + int(random->bounded(keys.width())), keys.top() + int(random->bounded(keys.height())));
    QCursor::setPos(pnlWork->mapToGlobal(p));
}

void TfrmVirtualKbd::keyPressEvent(QKeyEvent* e)
{
    // Enter or Esc on the physical keyboard close the keyboard.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool TfrmVirtualKbd::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on the three labels are used up here. Presses on keys pass through, so that the
    // buttons still emit clicked.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == lblLangId) {
            popLangs->popup(lblLangId->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (watched == lblSettings) {
            popSettings->popup(lblSettings->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (watched == Label1) {
            close();
            return true;
        }
    }
    // Moves arrive from the panel, the keys and the labels, each with its own coordinates, so the
    // position is taken from the global pointer and mapped to the panel.
    if (event->type() == QEvent::MouseMove && EmulateCursors && watched->isWidgetType())
        DrawDecoys(pnlWork->mapFromGlobal(QCursor::pos()));
    return QWidget::eventFilter(watched, event);
}

bool TfrmVirtualKbd::event(QEvent* e)
{
    // The event type is tested first, as the cast is valid only for a private message event.
    if (e->type() == fl::TPrivateMessageEvent::EventType() &&
        static_cast<fl::TPrivateMessageEvent*>(e)->Msg == WM_VKBD_RESTORE) {
        // Restore and bring to the front; the window never takes the focus from the form or
        // program being typed into.
        if (isMinimized()) showNormal();
        show();
        raise();
        return true;
    }
    return QWidget::event(e);
}

void TfrmVirtualKbd::Beep() { QApplication::beep(); }
