#pragma once
// A view on a real database with recording fakes at the seams of the database tools, the
// import, export and print dialogs, the synchronisation and the server steps of the tool and
// bulk commands.
#include "EntryOpsEnv.h"

#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "services/flLocalPolicy.h"
#include "services/flProgress.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flEntryToolSeams.h"
#include "views/flViewToolHooks.h"

#include <QProgressBar>
#include <QPushButton>

// The recording server with the steps of the tool and bulk commands.
class ToolManager : public RecordingManager {
public:
    bool LockItem(const TCurFile&, TInfo2Item* item) override
    {
        Calls << QStringLiteral("LockItem %1").arg(item->ID());
        return item->ID() != RefuseLock;
    }
    bool UnlockItem(const TCurFile&, TInfo2Item* item) override
    {
        Calls << QStringLiteral("UnlockItem %1").arg(item->ID());
        return true;
    }
    bool UpdateItem(const TCurFile&, TInfo2Item* item) override
    {
        Calls << QStringLiteral("UpdateItem %1").arg(item->ID());
        return Accept && item->ID() != RefuseUpdate;
    }
    bool AddCategory(const TCurFile&, const QString& name) override
    {
        Calls << QStringLiteral("AddCategory %1").arg(name);
        return Accept;
    }
    bool DeleteCategory(const TCurFile&, const QString& name) override
    {
        Calls << QStringLiteral("DeleteCategory %1").arg(name);
        return Accept;
    }
    bool AddPermission(TInfo2Item* item, const TFRDAccessRights& rights) override
    {
        Calls << QStringLiteral("AddPermission %1 %2").arg(item->ID(), rights.UserID);
        return Accept;
    }
    bool RevokePermission(const std::vector<TInfo2Item*>& items) override
    {
        QStringList names;
        for (TInfo2Item* i : items)
            names << i->ID();
        Calls << QStringLiteral("RevokePermission %1").arg(names.join(QLatin1Char(',')));
        return Accept;
    }
    int AskPrintReason(const QString& caption, QString& reason) override
    {
        Calls << QStringLiteral("AskPrintReason %1").arg(caption.section(QLatin1Char('/'), -1));
        reason = QStringLiteral("audit");
        return ReasonAnswer;
    }
    int AskExportReason(const QString& caption, QString& reason) override
    {
        Calls << QStringLiteral("AskExportReason %1").arg(caption.section(QLatin1Char('/'), -1));
        reason = QStringLiteral("audit");
        return ReasonAnswer;
    }
    bool StartPrinting(const TCurFile&, const QString& reason) override
    {
        Calls << QStringLiteral("StartPrinting %1").arg(reason);
        return Accept;
    }
    bool StartExport(const TCurFile&, const QString& reason) override
    {
        Calls << QStringLiteral("StartExport %1").arg(reason);
        return Accept;
    }
    QString RefuseLock;
    QString RefuseUpdate;
};

// A second password: its hash and key (in the run's key cache unless said otherwise).
struct TSecond {
    QString Hash;
    TKey128 Key{};
};
inline TSecond MakeSecond(const QString& password, bool cached = true)
{
    TSecond s;
    MakeSecondPassKey(password, s.Hash, s.Key);
    if (cached)
        SecondPassKeyCache().Add(s.Hash, s.Key);
    return s;
}

// The entry carries the second password's hash and its password opens with that key.
inline bool Opens(const TInfo2Item* item, const TSecond& s, const QString& plain)
{
    return item->Hash() == s.Hash && DecryptProtectedString(item->StoredPass(), &s.Key) == plain;
}

class ToolsTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        SetEditingManager(&Tools);
        SetPolicyDenialPresenter([this](const QString&, const QString& text) { Asked << text; });
    }
    void TearDown() override
    {
        SetDatabaseTools({});
        ViewToolHooks() = {};
        SetEntryDialogs({});
        SetEntryToolRoutines({});
        LocalPolicy().Active = false;
        SetPolicyDenialPresenter(nullptr);
        TopBarActive = false;
        EntryOpsTest::TearDown();
    }
    TInfo2Item* Add(TInfo2Items& list, const QString& name, const QString& password = QString())
    {
        TInfo2Item* e = list.AddEntry(icPassword);
        e->SetID(name);
        if (!password.isEmpty())
            e->SetPass(password);
        Db()->AddToIndex(e);
        return e;
    }
    TInfo2Item* Folder(TInfo2Items& list, const QString& name)
    {
        TInfo2Item* f = AddFolder(list, name);
        Db()->AddToIndex(f);
        return f;
    }
    // Names of the items of a list in their order.
    static QString Order(const TInfo2Items& list)
    {
        QStringList names;
        for (const auto& item : list)
            names << item->ID();
        return names.join(QLatin1Char(','));
    }
    void FocusOn(QWidget* w)
    {
        Main().show();
        Main().activateWindow();
        w->setFocus();
        Pump();
        ASSERT_TRUE(w->hasFocus());
    }

    ToolManager Tools;
    QStringList Log; // what the fakes at the seams were asked
};
