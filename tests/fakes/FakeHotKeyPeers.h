#pragma once
// What the main window's hot keys and top-bar switch reach: a typing service that records what
// it would type, a database tab with a selectable entry, and a top bar that records its calls.
#include "FakeDatabaseTab.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flShellInterfaces.h"

#include <QStringList>
#include <QWidget>

// Records each text and sequence instead of typing it.
class RecordingTyper : public IAutoTypeService {
public:
    QString Reason;
    QStringList Typed;
    QList<QPoint> SequencePoints;
    QString UnavailableReason() const override { return Reason; }
    void SendAutoCompleteText(TInfo2Item*, const QString& text) override { Typed << text; }
    void RunAutoCompleteSequence(TInfo2Item* item, const QPoint& at) override
    {
        Typed << QStringLiteral("<sequence of %1>").arg(item->GetLogin());
        SequencePoints << at;
    }
};

// A tab over a database of its own whose selected entry the test chooses.
class HotKeyTab : public FakeDatabaseTab {
public:
    explicit HotKeyTab(QWidget* parent, const QString& fileName = QStringLiteral("Team.frld"))
        : FakeDatabaseTab(fileName)
    {
        Page = new QWidget(parent);
        Cur.DisplayFileName = Cur.LocalFileName;
    }
    TInfo2Item* Selected = nullptr;
    QStringList Used; // fingerprints marked used
    QStringList FindAndFill; // "window id"
    bool OwnFindAndFill = true;
    TInfo2Item* ActiveEntry() const override { return Selected; }
    void UseItem(TInfo2Item* item) override { Used << item->FingerPrint(); }
    QString TabCaption() const override { return Cur.LocalFileName.section(QLatin1Char('/'), -1); }
    void ProcessFindAndFill(uint32_t window, int id, const QPoint& at) override
    {
        if (!OwnFindAndFill) return PlainDatabaseView::ProcessFindAndFill(window, id, at);
        FindAndFill << QStringLiteral("%1 %2").arg(window).arg(id);
    }
};

// A database under access rights with one entry of each case the hot keys meet.
struct HotKeyEntries {
    TInfo2Item* User = nullptr;     // anna, "pa55-word", a one-time-code secret
    TInfo2Item* NoRead = nullptr;   // bert: read right denied
    TInfo2Item* NoUse = nullptr;    // carla: use right denied
    TInfo2Item* NoSecret = nullptr; // dora, "d0ra", no secret
};
inline HotKeyEntries FillHotKeyDatabase(TPassFile& db)
{
    db.AccessPolicy = true;
    db.AccessRights = 0xFFFFFFFFu;
    db.UserID = "me";
    HotKeyEntries e;
    auto add = [&db](const char* login, const char* password, uint32_t denied) {
        TInfo2Item* item = db.Passwords().AddEntry(icPassword);
        item->SetLogin(QString::fromLatin1(login));
        item->SetPass(QString::fromLatin1(password));
        if (denied) item->SetAccessDenyFlag(denied);
        return item;
    };
    e.User = add("anna", "pa55-word", 0);
    e.User->SetSecret(QStringLiteral("JBSWY3DPEHPK3PXP"));
    e.NoRead = add("bert", "hidden", arRead);
    e.NoRead->SetSecret(QStringLiteral("JBSWY3DPEHPK3PXP"));
    e.NoUse = add("carla", "", arUse);
    e.NoSecret = add("dora", "d0ra", 0);
    return e;
}

struct TopBarLog {
    QStringList Calls;
    int Freed = 0;
};

class FakeTopBar : public ITopBar {
public:
    FakeTopBar(TopBarLog& log, bool asAppBar) : FLog(log)
    {
        FLog.Calls << (asAppBar ? QStringLiteral("create docked") : QStringLiteral("create floating"));
    }
    ~FakeTopBar() override { ++FLog.Freed; }
    QWidget* Widget() override { return &FWidget; }
    void InitializeMonitor(int monitor) override { FLog.Calls << QStringLiteral("monitor %1").arg(monitor); }
    void InitTopBar(IDatabaseView* view) override
    {
        FLog.Calls << (view ? QStringLiteral("fill ") + view->TabCaption() : QStringLiteral("fill none"));
    }
    void ShowBar() override
    {
        FWidget.show();
        FLog.Calls << QStringLiteral("show");
    }
    void HideBar() override
    {
        FWidget.hide();
        FLog.Calls << QStringLiteral("hide");
    }
    void SelectView(IDatabaseView* view) override { FLog.Calls << QStringLiteral("select ") + view->TabCaption(); }

private:
    TopBarLog& FLog;
    QWidget FWidget;
};
