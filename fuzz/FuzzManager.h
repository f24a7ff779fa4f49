#pragma once
// The manager that the targets of server replies hand their packets to, as the connection does.
#include "FuzzGui.h"
#include "FuzzTarget.h"
#include "model/flCSDataPacket.h"
#include "server/flManager.h"
#include "server/flServerData.h"
#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

namespace fl::fuzz {

// A manager on settings of its own, made at the first frame of an input and kept for its later
// frames, the dispatcher's questions answered at once; what the dispatches change outside the
// manager (the directory, the connection flags) is put back afterwards. Needs widgets: the fuzzer
// makes its own offscreen application, a program without one leaves this out.
class TDispatchManager {
public:
    ~TDispatchManager()
    {
        if (!FManager) return;
        FManager.reset();
        TTaskDialog::SetPresenter(nullptr);
        FLServerData().Clear();
        fl::server::ServerSignedOn = FSignedOn;
        fl::server::ServerConnectAborted = FAborted;
        fl::server::ServerTrustDevice = FTrust;
    }
    // What a dispatch changed outside the manager, put back (a manager kept for many inputs). No
    // event loop runs between inputs: what the views and menus handed to deleteLater (the menu
    // items they fill again) is freed here, or it would live for the whole run.
    void Reset()
    {
        if (!FManager) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FLServerData().Clear();
        fl::server::ServerSignedOn = FSignedOn;
        fl::server::ServerConnectAborted = FAborted;
        fl::server::ServerTrustDevice = FTrust;
    }
    // The settings container the manager stores into.
    TSettingsContainer& Settings() { return FSettings; }
    // The manager, made on first use; null without widgets.
    TfrmManager* Manager() { return FManager || Make() ? FManager.get() : nullptr; }
    void Dispatch(TCSDataPacket& packet)
    {
        if (!FManager && !Make()) return;
        FManager->Client().DispatchServerResponse(packet); // never raises
        fl::fuzz::Check(packet.dwTextSize == 0 && packet.dwDataSize == 0 && packet.dwDataSize2 == 0);
    }

private:
    bool Make()
    {
        if (!OffscreenApplication()) return false;
        static QTemporaryDir dir;
        FSignedOn = fl::server::ServerSignedOn;
        FAborted = fl::server::ServerConnectAborted;
        FTrust = fl::server::ServerTrustDevice;
        TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrCancel); });
        FOptions = std::make_unique<TFLIniFile>(dir.filePath(QStringLiteral("frlkeep.cfg")));
        FManager = std::make_unique<TfrmManager>(nullptr, &FSettings, FOptions.get());
        return true;
    }

    TSettingsContainer FSettings;
    std::unique_ptr<TFLIniFile> FOptions;
    std::unique_ptr<TfrmManager> FManager;
    bool FSignedOn = false, FAborted = false, FTrust = true;
};

// Puts back what an input's dispatches changed, however the input ends.
struct TResetAfterInput {
    TDispatchManager& Manager;
    ~TResetAfterInput() { Manager.Reset(); }
};

// Every user, group and database a directory holds is found again by its id.
inline void CheckDirectory(const TFLServerData& directory)
{
    for (int i = 0; i < directory.ServerUsers.Count(); ++i) {
        const TFLServerUser* u = directory.ServerUsers.GetItem(i);
        const TFLServerUser* found = directory.ServerUsers.FindById(u->ID);
        Check(found && found->ID.compare(u->ID, Qt::CaseInsensitive) == 0);
        (void)directory.UserOrGroupName(u->ID);
    }
    for (int i = 0; i < directory.ServerGroups.Count(); ++i)
        Check(directory.FindUserOrGroupByID(directory.ServerGroups.GetItem(i)->ID) != nullptr);
    for (int i = 0; i < directory.ServerFiles.Count(); ++i)
        Check(directory.ServerFiles.FindById(directory.ServerFiles.GetItem(i)->ID) != nullptr);
}

} // namespace fl::fuzz
