/*
 * Starts the keyboard program and keeps it to one instance. The lock is taken first; a start that
 * finds it held passes a restore request to the running instance over a socket and ends. Otherwise
 * language and theme are loaded before the form is built, and the form exists before the server
 * that calls into it starts listening.
 */
#include "keyboard/flVirtKbdForm.h"

#include "platform/flInstance.h"
#include "platform/flMessages.h"
#include "services/flRegistry.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/keyboard/_dmMenus.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>

namespace fl {

namespace {

// The keyboard's own single-instance name (no session prefix: the runtime folder is per user).
const QString kMutexName = QStringLiteral("flVirtKbdMutex");
constexpr int kHandOverTimeoutMs = 5000;

} // namespace

void LoadVirtKbdLanguageAndTheme(const QString& programFolder)
{
    const QString sib = programFolder + QStringLiteral("/flVirtKbd.sib");
    if (QFileInfo::exists(sib)) {
        try {
            LangDispatcher().LoadAllFromFile(sib);
        } catch (...) {
        }
    }
    try {
        const TFLRegistry registry;
        const int language = registry.ReadInteger(QString(), QStringLiteral("ActiveLanguage"), langEnglish);
        // The language file has to be loaded by now. A stored language that is refused falls back
        // to English.
        if (!LangDispatcher().SetActiveLanguage(language)) LangDispatcher().SetActiveLanguage(langEnglish);
        // A stored theme outside 0 to 2 is moved to the nearest end, so 7 becomes 2.
        ApplyTheme(std::clamp(registry.ReadInteger(QStringLiteral("Settings"), QStringLiteral("ColorTheme"), 0), 0, 2));
    } catch (...) {
        // The defaults stay.
        ApplyTheme(0);
    }
}

int RunVirtualKeyboard(const QStringList& arguments)
{
    const QString folder = GetRuntimeFolder();
    if (folder.isEmpty()) return 0;
    TInstanceLock lock;
    switch (lock.Acquire(folder + kMutexName + QStringLiteral(".lock"))) {
    case TInstanceLock::Failed:
        return 0;
    case TInstanceLock::HeldByOther:
        // The running keyboard comes to the front; this start ends.
        SendInstanceRequest(folder + kMutexName + QStringLiteral(".sock"), {WM_VKBD_RESTORE, 0, {}}, kHandOverTimeoutMs);
        return 0;
    case TInstanceLock::Acquired:
        break;
    }

    LoadVirtKbdLanguageAndTheme(QFileInfo(QApplication::applicationFilePath()).path());
    dmMenus();
    TfrmVirtKbdProgram form(RegistryKeyboardSettings(), QDBusConnection::sessionBus());
    SetProgramTitle(form.windowTitle());
    // Without an argument value(0) is an empty string, which PlaceFromArgument ignores.
    form.PlaceFromArgument(arguments.value(0));

    TInstanceServer server;
    // The handler holds a reference to the form. The server is declared after the form and closed
    // after the message loop, so no request can reach a destroyed form.
    server.Handler = [&form](const TInstanceRequest& r) -> int32_t {
        return r.Msg == WM_VKBD_RESTORE ? int32_t(SendPrivateMessage(&form, WM_VKBD_RESTORE)) : 0;
    };
    server.Listen(folder + kMutexName + QStringLiteral(".sock"));
    form.show();
    QApplication::exec();
    server.Close();
    return 0;
}

} // namespace fl
