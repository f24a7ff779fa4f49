#pragma once
// A shared database of the fake enterprise server opened in a real view, and the cut of the link
// while a dialog of that view is open.
#include "FakeServerViewTest.h"

#include "editor/flNewModPassword.h"
#include "model/flPassFile.h"
#include "server/flServerClient.h"
#include "views/flMainView.h"
#include "../support/PumpEvents.h"

#include <QTimer>

class ReconnectViewTest : public FakeServerViewTest {
public:
    static inline const QString kName = QStringLiteral("Team.frld");
    // The refusal of a change while the view waits to be read again, and the question asked when
    // another user changed the item meanwhile, with its answers.
    static inline const QString kRefusal = QStringLiteral(
        "The connection to the server was restored. The database is read again from the server first, so that no "
        "change is made to old values. Please try again.");
    static QString Question(const QString& item)
    {
        return QStringLiteral("While the connection to the server was lost, another user changed the entry \"%1\" on "
                              "the server. Do you want to keep the other user's version, or save your changes over it?")
            .arg(item);
    }
    static constexpr int kKeepTheirs = 101, kSaveTyped = 102;

protected:

    // Signed on, the shared database opened online the way the Home tab opens it.
    TMainView* OpenShared()
    {
        RegisterEntryEditors();
        TfrmManager& m = Manager();
        if (!m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret"))) {
            ADD_FAILURE() << "sign-on: " << m.LastServerResponse().toStdString();
            return nullptr;
        }
        TCurFile record = ServerTabRecord(kName);
        Main().InitializeTab(record);
        TMainView* view = View();
        if (!view) {
            ADD_FAILURE() << "no tab";
            return nullptr;
        }
        if (!m.GetFLServerFile(record)) {
            ADD_FAILURE() << "download: " << m.LastServerResponse().toStdString();
            return nullptr;
        }
        view->OpenServerDatabase(record);
        if (!view->IsLoaded()) ADD_FAILURE() << "not loaded: " << Shown.join('|').toStdString();
        return view->IsLoaded() ? view : nullptr;
    }
    // The database as the server holds it, and another user's change of it made on the server.
    std::unique_ptr<TPassFile> ServerDatabase() const { return fltest::ReadPlainContainer(Fake->Database(kName)); }
    void OtherUserChanges(const QString& fingerprint, const std::function<void(TInfo2Item&)>& change)
    {
        std::unique_ptr<TPassFile> db = ServerDatabase();
        ASSERT_TRUE(db);
        TInfo2Item* item = db->FindItem(fingerprint);
        ASSERT_TRUE(item);
        change(*item);
        Fake->SetDatabase(kName, db->SaveToBytes(false, TKey256{}));
    }
    // The server drops the link (as when it is killed and started again), or only that user's
    // link; the client notices. Meanwhile its check of the connection runs at once rather than
    // every second, so that the wait is for the state, not for the next tick.
    void Cut(const QByteArray& user = QByteArray())
    {
        QTimer* check = Manager().TimerConnection;
        const int interval = check->interval();
        check->setInterval(5);
        if (user.isEmpty())
            Fake->CloseConnections();
        else
            Fake->CloseConnectionsOf(user);
        PumpUntil([] { return !fl::server::ServerSignedOn; }, 10000);
        check->setInterval(interval);
        ASSERT_FALSE(fl::server::ServerSignedOn);
    }
    // The view read again from the server once no dialog holds its items.
    void WaitForRead()
    {
        PumpUntil([this] { return fl::server::ServerSignedOn && !Manager().IsStaleDatabase(kName); }, 10000);
        EXPECT_FALSE(Manager().IsStaleDatabase(kName));
    }
};
