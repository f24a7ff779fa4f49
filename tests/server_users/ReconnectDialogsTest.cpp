// The document dialog, the folder properties and "Change type" kept open across a dropped link:
// their OK reads the server's copy with the dialog open and saves what was typed, asking whose
// version stays when another user changed the same item meanwhile; closing that question goes
// back to the dialog with the typing still in it. The clean-up of old passwords works on the
// server's copy, and new entries typed meanwhile are created.
#include "ReconnectViewTest.h"
#include "../support/PickedDocument.h"

#include "editor/flChangeType.h"
#include "editor/flDocumentEntry.h"
#include "editor/flGroupProperties.h"
#include "editor/flImagesEditor.h"
#include "editor/flOldPasswords.h"
#include "shell/flEntryFileSeams.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// One dialog of the view: how it is opened on an item (the script runs while it is shown), what
// the user types into it, its OK, another user's change of the item on the server, and the values
// of the item that are compared afterwards.
struct TDialogRun {
    std::function<void(TMainView&, TInfo2Item*, const std::function<void(QDialog&)>&)> Open;
    std::function<void(QDialog&)> Type, Ok;
    std::function<void(TInfo2Item&, const QString&)> OtherUser;
    std::function<QStringList(const TInfo2Item&)> Values;
    // The values as one readable line.
    std::string Line(const TInfo2Item& item) const { return Values(item).join(QStringLiteral(" | ")).toStdString(); }
};

struct TCase {
    const char* Name;
    QString Other;            // another user's value, set while the link is down; empty: none
    std::vector<int> Answers; // the answer to the question at each OK (mrNone when none is asked)
    QStringList Saved;        // the item's values on the server and in the view afterwards
};

const QString kTheirs = QStringLiteral("theirs");

} // namespace

class ReconnectDialogsTest : public ReconnectViewTest {
protected:
    void SetUp() override
    {
        ReconnectViewTest::SetUp();
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        TInfo2Item* folder = db.Passwords().Add();
        folder->SetIsGroup(true);
        folder->SetID(QStringLiteral("Projects"));
        folder->SetComment(QStringLiteral("old"));
        folder->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("inner"));
        TInfo2Item* router = db.Passwords().AddEntry(icPassword);
        router->SetID(QStringLiteral("router"));
        router->SetPass(QStringLiteral("pw"));
        router->SetComment(QStringLiteral("old"));
        TInfo2Item* version = router->HistoryItems().Add();
        version->SetID(QStringLiteral("router"));
        version->SetPass(QStringLiteral("pw0"));
        TInfo2Item* notes = db.Passwords().AddEntry(icDocument);
        notes->SetID(QStringLiteral("notes.txt"));
        notes->SetComment(QStringLiteral("old"));
        db.RebuildIndex();
        FolderId = folder->FingerPrint();
        RouterId = router->FingerPrint();
        NotesId = notes->FingerPrint();
        Base = db.SaveToBytes(false, TKey256{});
        Fake->SetDatabase(kName, Base);
        Fake->SetDocument(NotesId, QByteArray("the document"));
    }
    void TearDown() override
    {
        SetDocumentShownHook(nullptr);
        SetGroupPropsShownHook(nullptr);
        SetChangeTypeShownHook(nullptr);
        ReconnectViewTest::TearDown();
    }

    // Each case from the server's first state: the dialog is opened on the item, typed into, the
    // link cut (and the item changed by another user), then OK pressed once per answer.
    void Run(const QString& fingerprint, const TDialogRun& run, const std::vector<TCase>& cases)
    {
        TMainView* view = OpenShared();
        ASSERT_NE(view, nullptr);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            Fake->SetDatabase(kName, Base);
            view->RefreshFromServer();
            TInfo2Item* item = view->Database()->FindItem(fingerprint);
            ASSERT_NE(item, nullptr);
            const QString name = item->ID();
            Shown.clear();
            bool shown = false, closedByOk = false;
            run.Open(*view, item, [&](QDialog& d) {
                shown = true;
                run.Type(d);
                Cut();
                if (!c.Other.isEmpty())
                    OtherUserChanges(fingerprint, [&](TInfo2Item& theirs) { run.OtherUser(theirs, c.Other); });
                for (size_t i = 0; i < c.Answers.size(); ++i) {
                    Answer = c.Answers[i];
                    run.Ok(d);
                    if (i + 1 < c.Answers.size()) {
                        EXPECT_TRUE(d.isVisible()) << "closed at OK " << i + 1;
                    }
                }
                closedByOk = !d.isVisible();
                if (d.isVisible()) {
                    Answer = mrYes; // discard, so that the test goes on
                    d.reject();
                }
            });
            ASSERT_TRUE(shown);
            EXPECT_TRUE(closedByOk) << Shown.join('|').toStdString();
            EXPECT_FALSE(Shown.contains(kRefusal));
            EXPECT_EQ(Shown.join('|').toStdString(),
                      (c.Other.isEmpty() ? QStringList() : QStringList(qsizetype(c.Answers.size()), Question(name)))
                          .join('|')
                          .toStdString());
            std::unique_ptr<TPassFile> server = ServerDatabase();
            ASSERT_TRUE(server);
            ASSERT_NE(server->FindItem(fingerprint), nullptr);
            EXPECT_EQ(run.Line(*server->FindItem(fingerprint)), c.Saved.join(QStringLiteral(" | ")).toStdString());
            // The view is read once the dialog is gone: it shows what the server holds.
            WaitForRead();
            ASSERT_NE(view->Database()->FindItem(fingerprint), nullptr);
            EXPECT_EQ(run.Line(*view->Database()->FindItem(fingerprint)), c.Saved.join(QStringLiteral(" | ")).toStdString());
        }
    }
    // The cases of every dialog: the typed values saved, or theirs kept, or the question closed
    // first (the dialog stays with the typing, which the next OK saves).
    static std::vector<TCase> Cases(const QStringList& typed, const QStringList& theirs)
    {
        return {
            {"nobody else changed it", QString(), {mrNone}, typed},
            {"another user did, the typed one is saved over it", kTheirs, {kSaveTyped}, typed},
            {"another user did, theirs is kept", kTheirs, {kKeepTheirs}, theirs},
            {"the question closed, then the typed one saved", kTheirs, {mrCancel, kSaveTyped}, typed},
        };
    }

    QString FolderId, RouterId, NotesId;
    QByteArray Base;
};

TEST_F(ReconnectDialogsTest, TheDocumentDialogKeptOpenAcrossAReconnectSavesWhatWasTyped)
{
    TDialogRun run;
    run.Open = [](TMainView& view, TInfo2Item* item, const std::function<void(QDialog&)>& script) {
        SetDocumentShownHook([&script](TfrmDocumentEntry& f) { script(f); });
        ExecuteDocumentEntry(&view, &view, item, false);
        SetDocumentShownHook(nullptr);
    };
    run.Type = [](QDialog& d) {
        static_cast<TfrmDocumentEntry&>(d).edtDescription->setText(QStringLiteral("notes (typed).txt"));
    };
    run.Ok = [](QDialog& d) { static_cast<TfrmDocumentEntry&>(d).btnOK->click(); };
    run.OtherUser = [](TInfo2Item& item, const QString& value) { item.SetComment(value); };
    run.Values = [](const TInfo2Item& item) { return QStringList{item.ID(), item.GetComment()}; };
    Run(NotesId, run, Cases({"notes (typed).txt", "old"}, {"notes.txt", kTheirs}));
    // The content stays the server's: nothing of it was replaced.
    EXPECT_EQ(Fake->Document(NotesId), QByteArray("the document"));
}

// A rename and a comment typed into the folder's properties.
TEST_F(ReconnectDialogsTest, TheFolderPropertiesKeptOpenAcrossAReconnectSaveWhatWasTyped)
{
    TDialogRun run;
    run.Open = [](TMainView& view, TInfo2Item* item, const std::function<void(QDialog&)>& script) {
        SetGroupPropsShownHook([&script](TfrmGroupProps& f) { script(f); });
        ExecuteGroupProperties(&view, &view, item);
        SetGroupPropsShownHook(nullptr);
    };
    run.Type = [](QDialog& d) {
        auto& f = static_cast<TfrmGroupProps&>(d);
        f.PassIDEdit->setText(QStringLiteral("Projects (typed)"));
        f.memComments->setPlainText(QStringLiteral("typed"));
    };
    run.Ok = [](QDialog& d) { static_cast<TfrmGroupProps&>(d).bbnOk->click(); };
    run.OtherUser = [](TInfo2Item& item, const QString& value) { item.SetTags(value); };
    run.Values = [](const TInfo2Item& item) { return QStringList{item.ID(), item.GetComment(), item.Tags()}; };
    Run(FolderId, run, Cases({"Projects (typed)", "typed", ""}, {"Projects", "old", kTheirs}));
}

TEST_F(ReconnectDialogsTest, ChangeTypeKeptOpenAcrossAReconnectSavesTheChosenKind)
{
    TDialogRun run;
    run.Open = [](TMainView& view, TInfo2Item* item, const std::function<void(QDialog&)>& script) {
        SetChangeTypeShownHook([&script](TfrmChangeType& f) { script(f); });
        ExecuteChangeType(&view, {item});
        SetChangeTypeShownHook(nullptr);
    };
    run.Type = [](QDialog& d) { static_cast<TfrmChangeType&>(d).cbNewType->setCurrentIndex(icCreditCard); };
    run.Ok = [](QDialog& d) { static_cast<TfrmChangeType&>(d).btnOK->click(); };
    run.OtherUser = [](TInfo2Item& item, const QString& value) { item.SetComment(value); };
    run.Values = [](const TInfo2Item& item) {
        return QStringList{QString::number(int(item.InfoClass())), item.GetComment()};
    };
    const QString card = QString::number(int(icCreditCard)), password = QString::number(int(icPassword));
    Run(RouterId, run, Cases({card, "old"}, {password, kTheirs}));
}

// Nothing is typed in the clean-up: after a dropped link it clears the versions of the server's
// copy, so another user's change of the entry stays, and nothing is refused.
TEST_F(ReconnectDialogsTest, TheCleanUpAfterAReconnectWorksOnTheServersCopy)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    TModalDialogGuard modal;
    TfrmOldPasswords form(view, false);
    form.chkShowNotUsed->setChecked(false);
    form.chkWithHistory->setChecked(true);
    bool listed = false;
    for (int r = 0; r < form.Model->rowCount(); ++r) {
        const bool router = form.Model->Entry(r)->FingerPrint() == RouterId;
        form.Model->SetChecked(r, router);
        listed = listed || router;
    }
    ASSERT_TRUE(listed);
    form.UpdateActions();
    Cut();
    OtherUserChanges(RouterId, [](TInfo2Item& item) { item.SetComment(kTheirs); });
    Shown.clear();
    Answer = mrYes;
    form.acDeleteHistory->trigger();
    EXPECT_FALSE(Shown.contains(kRefusal)) << Shown.join('|').toStdString();
    std::unique_ptr<TPassFile> server = ServerDatabase();
    ASSERT_TRUE(server);
    for (const TInfo2Item* router : {static_cast<const TInfo2Item*>(server->FindItem(RouterId)),
                                     static_cast<const TInfo2Item*>(view->Database()->FindItem(RouterId))}) {
        ASSERT_NE(router, nullptr);
        EXPECT_EQ(router->HistoryCount(), 0);
        EXPECT_EQ(router->GetComment(), kTheirs);
    }
}

// A new entry and a new document typed while the link drops: their OK reads the server's copy and
// creates them, the document's content with it, rather than refusing until the dialog is gone.
TEST_F(ReconnectDialogsTest, NewEntriesTypedAcrossAReconnectAreCreated)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    const TPickedDocument picked;
    SetEditorShownHook([this](TfrmNewModPasswd& f) {
        f.edtDescription->setText(QStringLiteral("new router"));
        Cut();
        f.btnOK->click();
        if (f.isVisible()) f.reject();
    });
    SetDocumentShownHook([this](TfrmDocumentEntry& f) {
        f.edtDescription->setText(QStringLiteral("scan (typed).txt"));
        Cut();
        f.btnOK->click();
        if (f.isVisible()) f.reject();
    });
    RegisterEntryFileRoutines();
    const auto restoreHooks = qScopeGuard([] {
        SetEditorShownHook(nullptr);
        SetEntryFileRoutines({});
    });
    struct Case {
        const char* Action;
        QString Name;
    };
    for (const Case& c : {Case{"acAddPassword", "new router"}, Case{"acAddDocument", "scan (typed).txt"}}) {
        SCOPED_TRACE(c.Action);
        Shown.clear();
        view->UpdateActions();
        QAction* add = view->Action(QString::fromLatin1(c.Action));
        ASSERT_TRUE(add && add->isEnabled());
        add->trigger();
        EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
        std::unique_ptr<TPassFile> server = ServerDatabase();
        ASSERT_TRUE(server);
        const TInfo2Item* created = server->Passwords().Find(c.Name);
        ASSERT_NE(created, nullptr);
        if (created->InfoClass() == icDocument) {
            EXPECT_EQ(Fake->Document(created->FingerPrint()), QByteArray("scanned"));
        }
        // Read again once the dialog is gone, the view holds it once.
        WaitForRead();
        int count = 0;
        for (const auto& item : view->Database()->Passwords()) count += item->ID() == c.Name;
        EXPECT_EQ(count, 1);
    }
}
