// Find-and-fill by the global hot keys, and the auto-completion command with its target mode:
// the next left click anywhere picks the window that the entry's sequence is typed into.
#include "views/flMainViewAutoComplete.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "platform/flX11Windows.h"
#include "services/flDialogTemplate.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "shell/autotype/AutoCompleteModeUnit.h"
#include "shell/autotype/flSuggestPwd.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameHotKeys.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewPointerPick.h"
#include "views/topbar/flTopBarDrag.h"
#include "services/_langman.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

// Auto-complete right of the database and the local-policy feature the command asks for.
constexpr uint32_t kAutoCompleteFeature = 0x20001;
// Picture of the command in the main icon list (the details bar shows it too).
constexpr int kAutoCompletionImage = 49;

IAutoTypeService* TypingService() { return AutoTypeService(); }

TViewAutoTypeHooks Resolved()
{
    TViewAutoTypeHooks h = ViewAutoTypeHooks();
    if (!h.WindowTitle) h.WindowTitle = [](uint32_t w) { return fl::X11WindowTitle(w); };
    if (!h.ForegroundWindow) h.ForegroundWindow = [] { return fl::X11ActiveWindow(); };
    if (!h.ActivateWindow) h.ActivateWindow = [](uint32_t w) { fl::X11RequestActivation(w); };
    if (!h.WindowAt) h.WindowAt = [](const QPoint& p) { return fl::X11ClientWindowAt(p); };
    if (!h.SelectSuggestedEntry)
        h.SelectSuggestedEntry = [](uint32_t w, const std::vector<TInfo2Item*>& entries) {
            return ::SelectSuggestedEntry(w, entries);
        };
    if (!h.ShowAutoCompleteMode)
        h.ShowAutoCompleteMode = [](TInfo2Item* e, const std::function<void()>& cancelled) {
            ::ShowAutoCompleteMode(e);
            if (AutoCompleteModeForm)
                QObject::connect(AutoCompleteModeForm, &TfrmAutoCompleteMode::CancelRequested, AutoCompleteModeForm,
                                 [cancelled] { cancelled(); });
        };
    if (!h.AutoCompleteModeBounds)
        h.AutoCompleteModeBounds = [] { return AutoCompleteModeForm ? AutoCompleteModeForm->frameGeometry() : QRect(); };
    if (!h.FreeAutoCompleteMode)
        h.FreeAutoCompleteMode = [] {
            if (!AutoCompleteModeForm) return;
            AutoCompleteModeForm->hide();
            AutoCompleteModeForm->deleteLater();
            AutoCompleteModeForm = nullptr;
        };
    if (!h.UnavailableReason)
        h.UnavailableReason = [] { return AutoTypeService()->UnavailableReason(); };
    if (!h.SendAutoCompleteText)
        h.SendAutoCompleteText = [](TInfo2Item* e, const QString& t) { TypingService()->SendAutoCompleteText(e, t); };
    if (!h.RunAutoCompleteSequence)
        h.RunAutoCompleteSequence = [](TInfo2Item* e, const QPoint& p) {
            TypingService()->RunAutoCompleteSequence(e, p);
        };
    if (!h.DoubleClickAtPoint) h.DoubleClickAtPoint = [](const QPoint& p) { ::DoubleClickAtPoint(p); };
    if (!h.ClickAndTypeAtPoint)
        h.ClickAndTypeAtPoint = [](TInfo2Item* e, const QPoint& p, const QString& t) { ::ClickAndTypeAtPoint(e, p, t); };
    if (!h.OpenEntryURL)
        h.OpenEntryURL = [](TInfo2Item* e, int waitMs) { OpenEntryURLRoutine()(e, QString(), uint32_t(qMax(0, waitMs))); };
    return h;
}

} // namespace

TViewAutoTypeHooks& ViewAutoTypeHooks()
{
    static TViewAutoTypeHooks hooks;
    return hooks;
}

TViewAutoTypeHooks ResolvedViewAutoTypeHooks() { return Resolved(); }

TRecordAttempt::~TRecordAttempt() { RecordCopyAttempt(Item); }

void TMainView::CreateAutoCompleteCommands()
{
    // The catalogue's action, made by CreateActions before this runs.
    QAction* a = Action(QStringLiteral("acAutoCompletion"));
    connect(a, &QAction::triggered, this, [this] { RunCommand([this] { acAutoCompletionExecute(); }); });
    StartAC->setSingleShot(false);
    connect(StartAC, &QTimer::timeout, this, [this] { RunCommand([this] { StartACTimer(); }); });
    connect(TimerInsertData, &QTimer::timeout, this, [this] { RunCommand([this] { TimerInsertDataTimer(); }); });

    pmInsertData = new QMenu(this);
    pmInsertData->setObjectName(QStringLiteral("pmInsertData"));

    FPointerPick = new TPointerPick(this);
    FPointerPick->OnLeftButtonDown = [this](const QPoint& p) { RunCommand([this, p] { WMLButtonDown(p); }); };
    FPointerPick->OnCaptureChanged = [this] { RunCommand([this] { WMCaptureChanged(); }); };
}

// ---- find-and-fill ----

void TMainView::ProcessFindAndFill(uint32_t ATargetWnd, int AHotKey, const QPoint& ACursorPos)
{
    TPassFile* database = WorkingFile();
    if (!database) throw EAbort();
    const TViewAutoTypeHooks h = Resolved();
    // The target window is known by its title; one without a title gets nothing.
    const QString title = h.WindowTitle(ATargetWnd).left(255);
    if (title.isEmpty()) throw EAbort();
    // A new fill record, stamped when the matching entries were found.
    TLastAddonFill& fill = LastAddonFill();
    fill = TLastAddonFill();
    const TInfo2ItemArray matches = database->FindEntriesByTitle(title);
    fill.Tick = AddonFillNow();
    // One match is the entry; with none the selected entry serves; several are offered to choose from.
    QPointer<TMainView> self(this);
    TInfo2Item* entry = nullptr;
    if (matches.size() == 1) entry = matches.front();
    else if (matches.empty()) entry = ActiveEntry();
    else entry = h.SelectSuggestedEntry(ATargetWnd, matches);
    // The chooser ran an event loop: the view may have been locked or closed meanwhile.
    if (!self || WorkingFile() != database || !entry || entry->IsGroup()) throw EAbort();
    fill.EntryFingerPrint = entry->FingerPrint();
    fill.DatabaseFingerPrint = database->FingerPrint;
    const QString finger = entry->FingerPrint();

    // The keys go to the target window, and only there.
    h.ActivateWindow(ATargetWnd);
    TAutoTypeTargetScope typingTarget(TAutoTypeTarget::ActivatedWindow(ATargetWnd));
    // Afterwards, also when typing failed, the view shows the entry and the target window is
    // active again; but where the user took the focus elsewhere meanwhile it stays there.
    auto finish = [&] {
        if (!self) return;
        if (TPassFile* db = WorkingFile())
            if (TInfo2Item* shown = db->FindItem(finger)) LocateInfoItem(shown);
        QCoreApplication::processEvents();
        if (typingTarget.FocusLeft()) return;
        if (TfrmMain* main = MainWindow()) main->lower();
        h.ActivateWindow(ATargetWnd);
    };
    try {
        FindAndFillType(entry, AHotKey, ACursorPos);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TMainView::FindAndFillType(TInfo2Item* AEntry, int AHotKey, const QPoint& ACursorPos)
{
    const TViewAutoTypeHooks h = Resolved();
    TPassFile* database = WorkingFile();
    QString text;
    fl::ScopedWipe<QString> wipe(text);
    // Each key makes the checks of a copy of the same field (use right, conditional access,
    // the rapid-access guard); the user name needs no read right.
    switch (AHotKey) {
    case hkFindUser: {
        if (!AEntry->HasLogin()) return;
        TRecordAttempt record{AEntry};
        if (!CheckFieldHandout(AEntry, cfkUserName)) return;
        text = AEntry->GetLogin();
        h.SendAutoCompleteText(AEntry, text);
        break;
    }
    case hkFindPass: {
        if (!AEntry->HasPass()) return;
        TRecordAttempt record{AEntry};
        if (!CheckFieldHandout(AEntry, cfkPassword)) return;
        UseItem(AEntry);
        text = AEntry->GetPass();
        h.SendAutoCompleteText(AEntry, text);
        break;
    }
    case hkFindTOTP: {
        if (AEntry->Secret().isEmpty()) return;
        TRecordAttempt record{AEntry};
        if (!CheckFieldHandout(AEntry, cfkTOTP, true)) return;
        UseItem(AEntry);
        text = AEntry->GetOTP();
        h.SendAutoCompleteText(AEntry, text);
        break;
    }
    case hkFindAuto: {
        if (!dmStorage) throw EAbort();
        dmStorage->CheckPolicy(database, arRightC);
        TRecordAttempt record{AEntry};
        // The sequence hands out the password: read right and the linked entry as for a copy.
        if (!CheckFieldHandout(AEntry, cfkPassword)) return;
        // The sequence marks the entry used itself.
        h.RunAutoCompleteSequence(AEntry, ACursorPos);
        break;
    }
    default:
        break;
    }
}

// ---- auto-completion and its target mode ----

void TMainView::acAutoCompletionExecute()
{
    if (TopBarActive || FACMode.Active) return;
    TPassFile* database = WorkingFile();
    if (!database || FIsLocked || !dmStorage) return;
    dmStorage->CheckPolicy(database, arRightC);
    LocalPolicy().CheckFeature(kAutoCompleteFeature);
    TInfo2Item* entry = ActiveEntry();
    if (!entry || entry->IsGroup()) return;
    dmStorage->CheckItemPolicy(database, entry, arRead);
    const TViewAutoTypeHooks h = Resolved();
    // Nothing can be typed here (Wayland, no display): say why instead of waiting for a click.
    if (const QString reason = h.UnavailableReason(); !reason.isEmpty()) {
        MessageDlg(this, QApplication::applicationDisplayName(), reason, TDialogIcon::Information);
        return;
    }
    // The sequence hands the values out: the checks of a copy, whose guard asks for
    // permission when another entry was used within the last 4000 ms.
    if (!CheckFieldHandout(entry, cfkPassword)) return;
    RecordCopyAttempt(entry);

    // The target mode starts; the entry's address opens first when the options say so.
    FACMode = TACMode{true, entry->FingerPrint(), 0};
    TfrmMain* main = MainWindow();
    if (Options().OpenURLonAutoComplete) {
        if (main) main->activateWindow();
        h.OpenEntryURL(entry, 20 * Options().DragDelay);
        // The browser's start ran events: the entry may be gone.
        entry = WorkingFile() ? WorkingFile()->FindItem(FACMode.EntryFinger) : nullptr;
        if (!entry) {
            FACMode = TACMode();
            return;
        }
    }
    // The main window hides while the pointer picks the target window.
    FPointerPick->Begin();
    if (dmStorage) BeginDesktopDrag(dmStorage->svgSmall, kAutoCompletionImage);
    if (main) main->hide();
    QPointer<TPointerPick> pick(FPointerPick);
    h.ShowAutoCompleteMode(entry, [pick] {
        if (pick) pick->Release();
    });
}

void TMainView::StartACTimer()
{
    StartAC->stop();
    UpdateActions();
    if (QAction* a = Action(QStringLiteral("acAutoCompletion")); a && a->isEnabled()) a->trigger();
}

void TMainView::WMLButtonDown(const QPoint& APoint)
{
    EndDesktopDrag();
    if (!FACMode.Active) return;
    // The capture ends in every case, after the typing.
    struct TEnd {
        TMainView* View;
        ~TEnd()
        {
            View->FPointerPick->ReleaseQuietly();
            View->WMCaptureChanged();
        }
    } end{this};
    const TViewAutoTypeHooks h = Resolved();
    QRect bounds = h.AutoCompleteModeBounds();
    if (bounds.isEmpty())
        if (QScreen* screen = QGuiApplication::primaryScreen()) bounds = screen->virtualGeometry();
    if (bounds.contains(APoint)) return;
    TInfo2Item* entry = WorkingFile() ? WorkingFile()->FindItem(FACMode.EntryFinger) : nullptr;
    if (!entry) return;
    FACMode.Target = h.WindowAt(APoint);
    // Synthesised input obeys an active grab: give it back first.
    FPointerPick->ReleaseQuietly();
    if (FACMode.Target) h.ActivateWindow(FACMode.Target);
    TAutoTypeTargetScope typingTarget(TAutoTypeTarget::ActivatedWindow(FACMode.Target));
    h.DoubleClickAtPoint(APoint);
    h.RunAutoCompleteSequence(entry, APoint);
}

void TMainView::WMCaptureChanged()
{
    EndDesktopDrag();
    if (!FACMode.Active) return;
    FACMode = TACMode();
    if (FPointerPick->Active()) FPointerPick->ReleaseQuietly();
    Resolved().FreeAutoCompleteMode();
    // Back where it was, without taking the keyboard from the window just typed into, and below
    // it: the target stays in front of the window that typed into it.
    if (TfrmMain* main = MainWindow(); main && !main->isVisible()) {
        ShowWithoutActivating(main);
        main->lower();
    }
}
