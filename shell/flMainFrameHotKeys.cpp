// System-wide hot keys of the main window and the keyboard's browser keys.
#include "shell/flMainFrameHotKeys.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flWait.h"
#include "platform/flWipe.h"
#include "platform/flX11Foreground.h"
#include "platform/flX11HotKeys.h"
#include "platform/flX11Windows.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flUtilitiesForms.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMessageIds.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

namespace {

constexpr int AllHotKeys[] = {hkShowHide,     hkTopBar,       hkFindUser,     hkFindPass,     hkFindAuto,
                              hkFindTOTP,     hkSelectedUser, hkSelectedPass, hkSelectedAuto, hkSelectedTOTP};

bool IsTypingHotKey(int id) { return (id >= hkFindUser && id <= hkFindTOTP) || (id >= hkSelectedUser && id <= hkSelectedTOTP); }

// Receives the hot keys and the posted typing message, and sees the key presses of the
// application for the browser keys.
class THotKeyTarget : public QObject {
public:
    explicit THotKeyTarget(TfrmMain* main) : QObject(main), FMain(main)
    {
        setObjectName(QStringLiteral("HotKeyTarget"));
        qApp->installEventFilter(this);
    }
    ~THotKeyTarget() override { qApp->removeEventFilter(this); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == fl::THotKeyEvent::EventType()) {
            FMain->WMHotKey(static_cast<fl::THotKeyEvent*>(e)->Id());
            return true;
        }
        if (e->type() == fl::TPrivateMessageEvent::EventType()) {
            auto* m = static_cast<fl::TPrivateMessageEvent*>(e);
            if (m->Msg == WM_GLOBAL_HOTKEY) {
                FMain->WMGlobalHotKey(int(m->WParam));
                return true;
            }
        }
        return QObject::event(e);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != FMain)
            return false;
        int command = 0;
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Back: command = 1; break;
        case Qt::Key_Forward: command = 2; break;
        case Qt::Key_Favorites: command = 6; break;
        case Qt::Key_Search: command = 28; break;
        default: return false;
        }
        return FMain->WMAppCommand(command);
    }

private:
    TfrmMain* FMain;
};

uint32_t ForegroundWindow()
{
    const THotKeyHooks& h = HotKeyHooks();
    return h.ForegroundWindow ? h.ForegroundWindow() : fl::X11ForegroundWindow();
}

bool ModifiersDown()
{
    const THotKeyHooks& h = HotKeyHooks();
    return h.ModifiersDown ? h.ModifiersDown() : fl::X11ModifierKeysDown();
}

// The auto-type service when it can type in this session.
IAutoTypeService* TypingService()
{
    IAutoTypeService* s = AutoTypeService();
    return s->UnavailableReason().isEmpty() ? s : nullptr;
}

QAction* ViewAction(IDatabaseView* view, const char* name)
{
    for (QAction* a : view->Widget()->findChildren<QAction*>())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

} // namespace

THotKeyHooks& HotKeyHooks()
{
    static THotKeyHooks hooks;
    return hooks;
}

uint16_t HotKeyOption(int id)
{
    const TOptionValues& o = Options();
    switch (id) {
    case hkShowHide: return o.GlobalHotkey;
    case hkTopBar: return o.GlobalTopbar;
    case hkFindUser: return o.GlobalUser;
    case hkFindPass: return o.GlobalPass;
    case hkFindAuto: return o.GlobalAuto;
    case hkFindTOTP: return o.GlobalTOTP;
    case hkSelectedUser: return o.GlobalUserSelected;
    case hkSelectedPass: return o.GlobalPassSelected;
    case hkSelectedAuto: return o.GlobalAutoSelected;
    case hkSelectedTOTP: return o.GlobalTOTPSelected;
    default: return 0;
    }
}

void TfrmMain::CreateHotKeyTarget()
{
    if (!FHotKeyTarget) FHotKeyTarget = new THotKeyTarget(this);
}

void TfrmMain::RegisterHotkeys()
{
    CreateHotKeyTarget();
    // A key that cannot do its work is not taken from other programs: the typing keys wait for
    // an auto-type service that can type here, the top-bar key for a top bar.
    const bool canType = TypingService() != nullptr;
    for (int id : AllHotKeys) {
        const uint16_t key = HotKeyOption(id);
        if (key == 0 || (id == hkTopBar && !TopBarFactory()) || (IsTypingHotKey(id) && !canType)) {
            // A key switched off since the last registration is given back.
            UnregisterShortCutHotKey(FHotKeyTarget, id);
            continue;
        }
        // A combination another program holds is silently not registered.
        RegisterShortCutHotKey(FHotKeyTarget, key, id);
    }
}

void TfrmMain::UnregisterHotkeys()
{
    for (int id : AllHotKeys) UnregisterShortCutHotKey(FHotKeyTarget, id);
}

void TfrmMain::ReleaseHotKeys() { UnregisterHotkeys(); }

void TfrmMain::WMHotKey(int id)
{
    if (ModalDialogCount() > 0) return;
    auto showOrHide = [this] {
        Action(QString::fromLatin1(IsMinimized ? "acRestore" : "acMinimize"))->trigger();
    };
    switch (id) {
    case hkShowHide:
        if (TopBarActive) NormalMode();
        else showOrHide();
        break;
    case hkTopBar:
        if (!TopBarActive) TopBarMode();
        else showOrHide();
        break;
    default:
        // The key event ends first, so that typing does not mix with it.
        if (IsTypingHotKey(id)) fl::PostPrivateMessage(FHotKeyTarget, WM_GLOBAL_HOTKEY, id);
        break;
    }
}

void TfrmMain::WMGlobalHotKey(int id)
{
    IDatabaseView* view = ActiveView();
    if (!view || !view->IsLoaded() || FProcessingHotKey) return;
    FProcessingHotKey = true;
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } clear{FProcessingHotKey};

    try {
        const uint32_t target = ForegroundWindow();
        if (!target) return;
        // The keys go where the focus is now, not where it may have gone by the first key.
        const TAutoTypeTarget asked = TAutoTypeTarget::AtFocus();
        FHotKeyCursorPos = QCursor::pos();
        const qint64 serial = FViewSerials.value(view, 0);
        TInfo2Item* selected = view->ActiveEntry();
        const QString selectedFinger = selected ? selected->FingerPrint() : QString();

        // A held modifier would change what is typed: wait for Ctrl, Alt and Shift to go up.
        const fl::TWaitResult released = fl::WaitPumping([] { return QCoreApplication::closingDown() || !ModifiersDown(); },
                                                         kHotKeyReleaseWait);
        if (released != fl::TWaitResult::Done || QCoreApplication::closingDown()) return;

        // Events ran meanwhile: the tab may be closed or locked, the selection changed.
        view = ViewBySerial(serial);
        if (!view || view != ActiveView() || !view->IsLoaded()) return;
        // From here on the entry is in use, across checks that may ask and typing that may
        // wait: a lock or close asked meanwhile follows once this returns, its dialogs cancelled.
        const TViewCommand running(view);
        TAutoTypeTargetScope typingTarget(asked);
        if (id >= hkFindUser && id <= hkFindTOTP) {
            view->ProcessFindAndFill(target, id, FHotKeyCursorPos);
            return;
        }
        IAutoTypeService* typing = TypingService();
        TInfo2Item* entry = view->ActiveEntry();
        if (!typing || !entry || entry->FingerPrint() != selectedFinger) return;
        if (id == hkSelectedTOTP && entry->Secret().isEmpty()) return;

        // The same checks as a copy of the field; the attempt counts whatever the outcome.
        struct TRecord {
            TInfo2Item* Item;
            ~TRecord() { RecordCopyAttempt(Item); }
        } record{entry};
        auto* storage = dynamic_cast<IStorageView*>(view);
        TPassFile* database = storage ? storage->WorkingFile() : nullptr;
        if (id == hkSelectedAuto && dmStorage) dmStorage->CheckPolicy(database, arRightC);
        const int kind = id == hkSelectedUser ? cfkUserName : id == hkSelectedTOTP ? cfkTOTP : cfkPassword;
        IStorageView* owner = nullptr;
        if (!CheckFieldHandout(entry, kind, true, &owner)) return;
        auto* editing = dynamic_cast<IEntryEditingView*>(owner);

        QString text;
        fl::ScopedWipe<QString> wipe(text);
        switch (id) {
        case hkSelectedUser:
            typing->SendAutoCompleteText(entry, entry->GetLogin());
            break;
        case hkSelectedPass:
        case hkSelectedTOTP:
            if (editing) editing->UseItem(entry);
            text = id == hkSelectedPass ? entry->GetPass() : entry->GetOTP();
            typing->SendAutoCompleteText(entry, text);
            break;
        case hkSelectedAuto:
            typing->RunAutoCompleteSequence(entry, FHotKeyCursorPos);
            break;
        default:
            break;
        }
    } catch (const EAbort&) {
        // A refused check has said why, or ends silently.
    } catch (const std::exception& e) {
        ApplicationException(QString::fromUtf8(e.what()));
    }
}

bool TfrmMain::WMAppCommand(int command)
{
    IDatabaseView* view = ActiveView();
    if (!view) return false;
    const char* name = command == 1    ? "acBackGroup"
                       : command == 2  ? "acForwardGroup"
                       : command == 6  ? "acFavorites"
                       : command == 28 ? "acSearch"
                                       : nullptr;
    if (!name) return false;
    if (QAction* a = ViewAction(view, name)) a->trigger();
    return true;
}
