// The top bar hands the chosen entry to other programs: a click on a field button copies the
// field, a drag onto a window types it there; the custom-field, global-field and TAN menus; text
// buttons; the buttons' enabling; and the pick modes in which the next left click anywhere
// chooses the target window (auto-complete, suggestion by window title, insert data, a field).
#include "views/topbar/flTopBar.h"

#include "model/flAccessRights.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flWait.h"
#include "platform/flWipe.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "shell/autotype/AutoCompleteModeUnit.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "tools/flRandomPass.h"
#include "views/flMainView.h"
#include "views/flMainViewAutoComplete.h"
#include "views/flMenuColumns.h"
#include "views/flViewPointerPick.h"
#include "views/topbar/flTopBarDrag.h"
#include "views/topbar/flTopBarPopup.h"
#include "services/_langman.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

namespace {

// Local-policy feature the auto-complete command asks for.
constexpr uint32_t kAutoCompleteFeature = 0x20001;
// A field button's drag starts this long after the press at the earliest.
constexpr uint32_t kDragStartMs = 200;
// The drag picture of a field button sits this far right of the pointer.
constexpr QPoint kFieldDragOffset{6, 0};
// A window title is searched by this many characters at most.
constexpr int kSuggestTitleLength = 48;

TMainView* FieldsView() { return dynamic_cast<TMainView*>(ActiveView()); }

bool HasAnyEntry(const TInfo2Items& items)
{
    for (int i = 0; i < items.Count(); ++i) {
        const TInfo2Item* item = items.GetItems(i);
        if (!item->IsGroup() || HasAnyEntry(item->SubItems())) return true;
    }
    return false;
}

bool NoFieldMenuKind(TInfoClass kind) { return kind == icInformation || kind == icEncryptedFile || kind == icPasskey; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

void TfrmTopBar::InitFieldTransfer()
{
    FPointerPick = new TPointerPick(this);
    FPointerPick->OnLeftButtonDown = [this](const QPoint& p) { RunFieldCommand([this, p] { WMLButtonDown(p); }); };
    FPointerPick->OnCaptureChanged = [this] { WMCaptureChanged(); };

    // The field buttons act on the mouse; their actions do nothing.
    auto* filter = new TTopBarEventFilter(this, [this](QObject* o, QEvent* e) {
        // Only mouse events reach the handlers (others come also while the bar is destroyed).
        const QEvent::Type type = e->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
            return false;
        auto* button = qobject_cast<QToolButton*>(o);
        if (!button) return false;
        if (button == tbSuggest) {
            if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                RunFieldCommand([this] { tbSuggestMouseDown(); });
            else if (e->type() == QEvent::MouseButtonRelease)
                RunFieldCommand([this] { tbSuggestMouseUp(); });
            return false;
        }
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            DataMouseDown(button, static_cast<QMouseEvent*>(e)->button());
            break;
        case QEvent::MouseMove: DataMouseMove(); break;
        case QEvent::MouseButtonRelease: RunFieldCommand([this, button] { DataMouseUp(button); }); break;
        default: break;
        }
        return false;
    });
    for (QToolButton* b : {tbUser, tbPass, tbURL, tbTOTP, tbSuggest}) b->installEventFilter(filter);
    connect(DragDetectTimer, &QTimer::timeout, this, [this] { DragDetectTimerTimer(); });

    connect(acAutocomplete, &QAction::triggered, this, [this] { RunFieldCommand([this] { acAutocompleteExecute(); }); });
    connect(acInsertData, &QAction::triggered, this, [this] { RunFieldCommand([this] { acInsertDataExecute(); }); });
    connect(acCopyTAN, &QAction::triggered, this, [this] { RunFieldCommand([this] { acCopyTANExecute(); }); });
    connect(acEditActiveTAN, &QAction::triggered, this,
            [this] { RunFieldCommand([this] { acEditActiveTANExecute(); }); });
    connect(acMarkTANasUsed, &QAction::triggered, this,
            [this] { RunFieldCommand([this] { acMarkTANasUsedExecute(); }); });
    connect(acRandom, &QAction::triggered, this, [this] { RunFieldCommand([this] { acRandomExecute(); }); });
    connect(acPartialPassword, &QAction::triggered, this,
            [this] { RunFieldCommand([this] { acPartialPasswordExecute(); }); });
    connect(acOpenURL, &QAction::triggered, this, [this] { RunFieldCommand([this] { tbOpenURLClick(); }); });

    // pmTANs: copy, the active TAN's sub-menu, edit and mark as used.
    miActiveTAN = new QMenu(this);
    miActiveTAN->setObjectName(QStringLiteral("miActiveTAN"));
    // The TANs are shown in columns of twenty (a plain menu would stack them in one).
    TMenuColumns::Install(miActiveTAN);
    pmTANs->addAction(acCopyTAN);
    pmTANs->addSeparator();
    pmTANs->addMenu(miActiveTAN);
    pmTANs->addSeparator();
    pmTANs->addAction(acEditActiveTAN);
    pmTANs->addAction(acMarkTANasUsed);
    connect(pmTANs, &QMenu::aboutToShow, this, [this] { pmTANsPopup(); });
    connect(pmCustomFields, &QMenu::aboutToShow, this, [this] { pmCustomFieldsPopup(); });
    connect(pmGlobalFields, &QMenu::aboutToShow, this, [this] { pmGlobalFieldsPopup(); });
}

void TfrmTopBar::RunFieldCommand(const std::function<void()>& ACommand)
{
    // A command of the view whose entry it hands out: a lock or close asked while its dialog is
    // open or it types waits for it, the dialogs cancelled first, as for the view's own commands.
    const TViewCommand running(FieldsView());
    try {
        ACommand();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
    }
}

const TSvgImageList* TfrmTopBar::ToolBarImages() const
{
    if (!dmStorage) return nullptr;
    return Options().LargeTopbarButtons ? &dmStorage->svgMedium : &dmStorage->svgSmall;
}

// ---------------------------------------------------------------------------------------------
// Buttons

QString TfrmTopBar::FitTextButtonCaption(const QString& AText) const
{
    const int n = Options().TopBarLengthTextButton;
    if (AText.size() > n) return AText.left(std::max(0, n - 3)) + QStringLiteral("...");
    return AText.leftJustified(n, QLatin1Char(' '));
}

void TfrmTopBar::UpdateButtons()
{
    TInfo2Item* e = FSelectedItem;
    TMainView* view = FieldsView();
    acPassword->setEnabled(e && e->HasPass());
    acPartialPassword->setEnabled(acPassword->isEnabled());
    acUser->setEnabled(e && e->HasLogin());
    const bool hasURL = e && !e->StoredURL().isEmpty();
    acCopyURL->setEnabled(hasURL);
    acOpenURL->setEnabled(hasURL);
    const bool connection = e && (e->InfoClass() == icRDP || e->InfoClass() == icPuTTy || e->InfoClass() == icTeamViewer);
    tbOpenURL->setMenu(!connection && view ? view->pmOpenURL : nullptr);
    tbOpenURL->setPopupMode(tbOpenURL->menu() ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    tbSuggest->setEnabled(WorkingFile && HasAnyEntry(WorkingFile->Passwords()));
    acAutocomplete->setEnabled(e && e->CanAutoComplete());
    acModifyPassword->setEnabled(e != nullptr);
    acInsertData->setEnabled(e && (!e->StoredPass().isEmpty() || !e->StoredLogin().isEmpty() || e->Fields().Count() > 0));
    acLock->setEnabled(WorkingFile != nullptr);
    tbCustomFields->setEnabled(e && !NoFieldMenuKind(e->InfoClass()) && e->GetFields().Count() > 0);
    tbGlobalFields->setEnabled(WorkingFile && WorkingFile->GlobalFields().Count() > 0);
    tbTAN->setEnabled(e && e->TANs().Count() > 0);
    acTOTP->setEnabled(e && !e->Secret().isEmpty());
    if (e) {
        const bool card = e->InfoClass() == icCreditCard;
        acUser->setToolTip(siLang.Tx(card ? QStringLiteral("ID_CardHolder") : QStringLiteral("ID_User")));
        acPassword->setToolTip(siLang.Tx(card ? QStringLiteral("ID_CardNumber") : QStringLiteral("ID_Pass")));
    }
    if (tbUser->property("TextButton").toBool()) {
        QString user = e && !e->StoredLogin().isEmpty() ? e->GetLogin() : QStringLiteral("<USER>");
        acUser->setText(FitTextButtonCaption(user));
        fl::SecureClear(user);
    }
    if (tbPass->property("TextButton").toBool()) {
        QString pass = e && !e->StoredPass().isEmpty() && e->InfoClass() != icPasskey ? e->GetPass() : QStringLiteral("<PASS>");
        acPassword->setText(FitTextButtonCaption(pass));
        fl::SecureClear(pass);
    }
}

// ---------------------------------------------------------------------------------------------
// Field buttons

void TfrmTopBar::DataMouseDown(QToolButton* AButton, Qt::MouseButton AMouseButton)
{
    RefreshTimer->stop();
    if (AMouseButton != Qt::LeftButton) return;
    const int d = QApplication::startDragDistance();
    const QPoint p = QCursor::pos();
    FDragRect = QRect(p.x() - d, p.y() - d, 2 * d + 1, 2 * d + 1);
    FDragButton = AButton;
    FDragImageIndex = AButton->property("ImageIndex").toInt();
    FDragStarted = true;
    FDragStartTick = fl::GetTickCount32();
    DragDetectTimer->start();
}

void TfrmTopBar::DragDetectTimerTimer()
{
    if (!FDragStarted || fl::TicksSince(FDragStartTick) <= kDragStartMs || FDragRect.contains(QCursor::pos())) return;
    DragDetectTimer->stop();
    FDragging = true;
    FDragStarted = false;
    if (const TSvgImageList* images = ToolBarImages()) BeginDesktopDrag(*images, FDragImageIndex, kFieldDragOffset);
}

void TfrmTopBar::DataMouseMove()
{
    // The drag picture follows the pointer by itself (it polls the pointer wherever it is).
}

void TfrmTopBar::DataMouseUp(QToolButton* AButton)
{
    DragDetectTimer->stop();
    FDragStarted = false;
    struct TRestart {
        TfrmTopBar* Bar;
        ~TRestart() { Bar->RefreshTimer->start(); }
    } restart{this};
    TInfo2Item* entry = FSelectedItem;
    if (FDragging) {
        FDragging = false;
        EndDesktopDrag();
        if (!entry) return;
        const TViewAutoTypeHooks h = ResolvedViewAutoTypeHooks();
        const QPoint p = QCursor::pos();
        const uint32_t window = h.WindowAt(p);
        // Nothing over the bare desktop or over the bar itself.
        if (!window || window == uint32_t(winId()) || frameGeometry().contains(p)) return;
        int kind = cfkUserName;
        if (AButton == tbPass) kind = cfkPassword;
        else if (AButton == tbURL) kind = cfkURL;
        else if (AButton == tbTOTP) kind = cfkTOTP;
        // The value leaves the client as a copy would: the same checks first.
        TRecordAttempt record{entry};
        if (!CheckFieldHandout(entry, kind, kind == cfkTOTP)) return;
        QString text;
        fl::ScopedWipe<QString> wipe(text);
        switch (kind) {
        case cfkUserName: text = entry->GetLogin(); break;
        case cfkPassword: text = entry->InfoClass() == icPasskey ? QString() : entry->GetPass(); break;
        case cfkURL: text = entry->GetURL(); break;
        default: text = entry->GetOTP(); break;
        }
        h.ActivateWindow(window);
        h.ClickAndTypeAtPoint(entry, p, text);
        return;
    }
    if (!entry) return;
    int kind = cfkUserName;
    if (AButton == tbPass) kind = cfkPassword;
    else if (AButton == tbURL) kind = cfkURL;
    else if (AButton == tbTOTP) kind = cfkTOTP;
    CopyFieldToClipboard(entry, kind);
}

// ---------------------------------------------------------------------------------------------
// Custom and global fields

void TfrmTopBar::pmCustomFieldsPopup()
{
    pmCustomFields->clear();
    TInfo2Item* e = FSelectedItem;
    if (WorkingFile && e && !NoFieldMenuKind(e->InfoClass())) {
        const TPswFields& fields = e->GetFields();
        const bool ownNames = e->InfoClass() == icPassword || e->InfoClass() == icCustom;
        for (int i = 0; i < fields.Count(); ++i) {
            const TPswField* f = fields[i];
            if (!f->Visible()) continue;
            QAction* a = pmCustomFields->addAction(tbCustomFields->icon(),
                                                   ownNames ? f->Name() : DataModuleText(f->Name()));
            a->setEnabled(!f->StoredValue().isEmpty());
            connect(a, &QAction::triggered, this, [this, i] {
                FieldMenuClick(false, i, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
            });
        }
    }
    UpdateButtons();
}

void TfrmTopBar::pmGlobalFieldsPopup()
{
    pmGlobalFields->clear();
    if (WorkingFile) {
        const TPswFields& fields = WorkingFile->GlobalFields();
        for (int i = 0; i < fields.Count(); ++i) {
            const TPswField* f = fields[i];
            if (!f->Visible()) continue;
            QAction* a = pmGlobalFields->addAction(tbGlobalFields->icon(), f->Name());
            a->setEnabled(!f->StoredValue().isEmpty());
            connect(a, &QAction::triggered, this, [this, i] {
                FieldMenuClick(true, i, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
            });
        }
    }
    UpdateButtons();
}

void TfrmTopBar::FieldMenuClick(bool AGlobal, int AIndex, bool AShift)
{
    try {
        const TPswFields* fields = nullptr;
        if (AGlobal && WorkingFile) fields = &WorkingFile->GlobalFields();
        else if (!AGlobal && FSelectedItem) fields = &FSelectedItem->GetFields();
        if (!fields || AIndex < 0 || AIndex >= fields->Count()) return;
        const TPswField* field = (*fields)[AIndex];
        FSelectedText = field->GetValue();
        if (AShift) {
            // The value waits for the click into the target window.
            StartPick(PickField, tbCustomFields);
            return;
        }
        const int kind = field->Name().compare(QStringLiteral("IDS_IdentityBirthDate"), Qt::CaseInsensitive) == 0
                             ? cfkDate
                             : cfkText;
        struct TWipe {
            QString& Text;
            ~TWipe() { fl::SecureClear(Text); }
        } wipe{FSelectedText};
        CopyFieldToClipboard(AGlobal ? nullptr : FSelectedItem, kind, FSelectedText);
    } catch (...) {
        // A refused copy has said why.
    }
}

// ---------------------------------------------------------------------------------------------
// TANs

void TfrmTopBar::pmTANsPopup() { UpdateTANMenu(); }

void TfrmTopBar::UpdateTANMenu()
{
    // The TAN items are built anew from the selected entry.
    TMenuColumns* items = TMenuColumns::Of(miActiveTAN);
    items->Clear();
    TInfo2Item* e = FSelectedItem;
    if (!WorkingFile || !e) {
        acCopyTAN->setEnabled(false);
        return;
    }
    // The active TAN's number names it in the captions; "N/A" when there is none.
    const TTANItem* active = e->TANs().GetActiveTAN();
    const QString label = active ? QStringLiteral("#") + active->SNumber : QStringLiteral("N/A");
    acCopyTAN->setEnabled(active != nullptr);
    acMarkTANasUsed->setEnabled(active != nullptr);
    miActiveTAN->setTitle(siLang.Tx(QStringLiteral("txtActiveTAN")).arg(label));
    acCopyTAN->setText(siLang.Tx(QStringLiteral("txtCopyTAN")).arg(label));
    acEditActiveTAN->setText(siLang.Tx(QStringLiteral("txtEditTAN")).arg(label));
    acMarkTANasUsed->setText(siLang.Tx(QStringLiteral("txtMarkTAN")).arg(label));
    // A new column every 20 positions of the list (used TANs keep their places).
    const TTANItems& tans = e->TANs();
    for (int i = 0; i < tans.Count(); ++i) {
        const TTANItem* tan = tans[i];
        if (tan->Used >= 1) continue;
        QAction* a = items->AddItem(siLang.Tx(QStringLiteral("txtTAN")).arg(tan->SNumber), i % 20 == 0);
        a->setCheckable(true);
        a->setChecked(tan == active);
        connect(a, &QAction::triggered, this, [this, i] { miTANClick(i); });
    }
}

void TfrmTopBar::miTANClick(int AIndex)
{
    TInfo2Item* e = FSelectedItem;
    if (!e || AIndex < 0 || AIndex >= e->TANs().Count()) return;
    e->TANs().SetActiveTAN(e->TANs()[AIndex]);
    UpdateTANMenu();
}

void TfrmTopBar::acCopyTANExecute()
{
    if (FSelectedItem) CopyFieldToClipboard(FSelectedItem, cfkTAN);
}

void TfrmTopBar::acEditActiveTANExecute()
{
    // The view's TAN editor (it says so itself while the editor is not there).
    if (TMainView* view = FieldsView(); view && FSelectedItem) view->EditActiveTAN(FSelectedItem, false);
    UpdateTANMenu();
}

void TfrmTopBar::acMarkTANasUsedExecute()
{
    TInfo2Item* e = FSelectedItem;
    if (!e) return;
    if (TTANItem* tan = e->TANs().GetActiveTAN()) {
        const TDateTime now = fl::Now();
        tan->Used = now;
        e->SetCDate(now);
    }
    e->TANs().SetActiveTAN(nullptr);
    UpdateTANMenu();
    if (TMainView* view = FieldsView()) view->SetModified(true);
}

// ---------------------------------------------------------------------------------------------
// Other buttons

void TfrmTopBar::acRandomExecute()
{
    QString password;
    const auto wipe = qScopeGuard([&password] { fl::SecureClear(password); });
    // Over the desktop: the bar is too small to own a dialog.
    if (!ExecuteRandPass(nullptr, password, nullptr)) return;
    CopyFieldToClipboard(nullptr, 0, password);
    if (dmStorage) dmStorage->ShowDesktopNotification(siLang.GetTextOrDefault(QStringLiteral("IDS_1")));
}

void TfrmTopBar::acPartialPasswordExecute()
{
    // The view's command on the entry the bar has chosen (its read right first).
    if (TMainView* view = FieldsView(); view && FSelectedItem) view->acPartialPasswordExecute();
}

void TfrmTopBar::tbOpenURLClick()
{
    if (!FSelectedItem) return;
    ResolvedViewAutoTypeHooks().OpenEntryURL(FSelectedItem, 0);
}

// ---------------------------------------------------------------------------------------------
// Pick modes

void TfrmTopBar::StartPick(bool& AFlag, QToolButton* AImageButton)
{
    AFlag = true;
    RefreshTimer->stop();
    FPointerPick->Begin();
    if (const TSvgImageList* images = ToolBarImages())
        BeginDesktopDrag(*images, AImageButton ? AImageButton->property("ImageIndex").toInt() : 0);
}

void TfrmTopBar::BringToFront()
{
    raise();
    activateWindow();
}

void TfrmTopBar::acAutocompleteExecute()
{
    if (PickAutoComplete || !WorkingFile || !dmStorage) return;
    dmStorage->CheckPolicy(WorkingFile, arRightC);
    LocalPolicy().CheckFeature(kAutoCompleteFeature);
    TInfo2Item* e = FSelectedItem;
    if (!e) return;
    switch (e->InfoClass()) {
    case icPassword:
    case icCreditCard:
    case icLicense:
    case icECCard:
    case icCustom: break;
    default: return;
    }
    dmStorage->CheckItemPolicy(WorkingFile, e, arRead);
    const TViewAutoTypeHooks h = ResolvedViewAutoTypeHooks();
    // Nothing can be typed here (Wayland, no display): say why instead of waiting for a click.
    if (const QString reason = h.UnavailableReason(); !reason.isEmpty()) {
        MessageDlg(this, QApplication::applicationDisplayName(), reason, TDialogIcon::Information);
        return;
    }
    PickAutoComplete = true;
    RefreshTimer->stop();
    if (Options().OpenURLonAutoComplete && !e->StoredURL().isEmpty()) {
        BringToFront();
        const QString finger = e->FingerPrint();
        h.OpenEntryURL(e, 20 * Options().DragDelay);
        // The browser's start ran events: the entry may be gone.
        e = WorkingFile ? WorkingFile->FindItem(finger) : nullptr;
        if (!e) {
            PickAutoComplete = false;
            return;
        }
    }
    BringToFront();
    QPointer<TPointerPick> pick(FPointerPick);
    h.ShowAutoCompleteMode(e, [pick] {
        if (pick) pick->Release();
    });
    StartPick(PickAutoComplete, tbAutocomlte);
}

void TfrmTopBar::tbSuggestMouseDown()
{
    SuggestPressed = true;
    RefreshTimer->stop();
    ShowAutoCompleteSuggestMode();
}

void TfrmTopBar::tbSuggestMouseUp()
{
    if (SuggestPressed) StartPick(PickSuggest, tbSuggest);
    SuggestPressed = false;
}

void TfrmTopBar::acInsertDataExecute()
{
    if (PickInsertData || !FSelectedItem) return;
    PickInsertData = true;
    RefreshTimer->stop();
    BringToFront();
    QPointer<TPointerPick> pick(FPointerPick);
    ResolvedViewAutoTypeHooks().ShowAutoCompleteMode(FSelectedItem, [pick] {
        if (pick) pick->Release();
    });
    StartPick(PickInsertData, tbInsertData);
}

void TfrmTopBar::WMLButtonDown(const QPoint& APoint)
{
    // The picture that followed the pointer goes.
    EndDesktopDrag();
    // Whether the click fell on the bar or on the auto-complete mode window.
    const TViewAutoTypeHooks h = ResolvedViewAutoTypeHooks();
    const QRect R = frameGeometry();
    const QRect A = h.AutoCompleteModeBounds();
    const QPoint P = APoint;
    const bool onOwn = R.contains(P) || (!A.isEmpty() && A.contains(P));
    // Auto-complete: the entry's sequence runs at the clicked point.
    if (PickAutoComplete) {
        // A click on the bar or on the mode window ends the pick (under the grab no click
        // reaches the mode window's Cancel).
        if (onOwn) {
            FPointerPick->Release();
            return;
        }
        TInfo2Item* entry = FSelectedItem;
        // Synthesised input obeys an active grab: give it back first, take it again after.
        FPointerPick->ReleaseQuietly();
        struct TKeep {
            TfrmTopBar* Bar;
            ~TKeep()
            {
                if (Bar->PickAutoComplete) {
                    Bar->FPointerPick->Begin();
                    Bar->BringToFront();
                }
            }
        } keep{this};
        if (!entry) return;
        if (const uint32_t target = h.WindowAt(P)) h.ActivateWindow(target);
        h.DoubleClickAtPoint(P);
        h.RunAutoCompleteSequence(entry, P);
        return;
    }
    // Suggest: the entry of the clicked window is selected.
    if (PickSuggest) {
        FPointerPick->Release();
        if (onOwn) return;
        ProcessSuggest(h.WindowAt(P));
        return;
    }
    // A field: clicked into the target window and typed there; the value is wiped afterwards.
    if (PickField) {
        struct TWipe {
            TfrmTopBar* Bar;
            ~TWipe()
            {
                fl::SecureClear(Bar->FSelectedText);
                Bar->BringToFront();
            }
        } wipe{this};
        FPointerPick->Release();
        if (R.contains(P)) return;
        if (const uint32_t target = h.WindowAt(P)) h.ActivateWindow(target);
        h.ClickAndTypeAtPoint(FSelectedItem, P, FSelectedText);
        return;
    }
    // Insert data: the view's insert-data menu pops up at the clicked point.
    if (PickInsertData) {
        FPointerPick->Release();
        if (!onOwn)
            if (TMainView* view = FieldsView()) {
                InsertDataPoint() = P;
                view->TimerInsertData->start();
            }
        BringToFront();
    }
}

void TfrmTopBar::WMCaptureChanged()
{
    if (!PickAutoComplete && !PickSuggest && !PickField && !PickInsertData) return;
    EndDesktopDrag();
    PickAutoComplete = PickSuggest = PickField = PickInsertData = false;
    if (FPointerPick->Active()) FPointerPick->ReleaseQuietly();
    try {
        ResolvedViewAutoTypeHooks().FreeAutoCompleteMode();
    } catch (...) {
    }
    RefreshTimer->start();
}

void TfrmTopBar::ProcessSuggest(uint32_t ATargetWindow)
{
    struct TClear {
        ~TClear() { TfrmTopBar::PickSuggest = false; }
    } clear;
    if (!ATargetWindow || !WorkingFile) return;
    EndDesktopDrag();
    const TViewAutoTypeHooks h = ResolvedViewAutoTypeHooks();
    const QString title = h.WindowTitle(ATargetWindow).left(255).left(kSuggestTitleLength);
    if (title.isEmpty()) return;
    const TInfo2ItemArray matches = WorkingFile->FindEntriesByTitle(title);
    TInfo2Item* entry = nullptr;
    if (matches.size() == 1) {
        entry = matches.front();
    } else if (matches.size() > 1) {
        QPointer<TfrmTopBar> self(this);
        TPassFile* database = WorkingFile;
        entry = h.SelectSuggestedEntry(ATargetWindow, matches);
        // The chooser ran an event loop.
        if (!self || WorkingFile != database) return;
    }
    if (entry) DoLocateInfoItem(entry);
}
