// Who saved what on a shared database: a document entry created and edited in a real view (also
// after the view was read again and across a dropped link) reaches the server and another user's
// view with its author, and each version in its history names whoever saved that version; saving
// one's own changes over another user's change made while the link was down keeps that user's
// version in the history, for password entries and documents alike, and a document's content
// goes with whichever entry stays.
#include "ClientProcess.h"
#include "ReconnectViewTest.h"
#include "../support/PickedDocument.h"

#include "editor/flDocumentEntry.h"
#include "editor/flImagesEditor.h"
#include "server/flServerCodes.h"
#include "shell/flEntryFileSeams.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// The entry's author, then the author of each version, oldest first: "anna|carl,bert".
std::string Authors(const TInfo2Item& item)
{
    QStringList versions;
    for (const auto& version : item.HistoryItems()) versions << version->Author();
    return (item.Author() + QLatin1Char('|') + versions.join(QLatin1Char(','))).toStdString();
}

// A document entry as its file: "name, size".
std::string NameAndSize(const TInfo2Item& item)
{
    const QString size = item.Fields().Count() > 0 ? item.Fields()[0]->GetValue() : QString();
    return (item.ID() + QStringLiteral(", ") + size).toStdString();
}

const QByteArray kNotes("the notes");

} // namespace

class AuthorsAndVersionsTest : public ReconnectViewTest {
protected:
    void SetUp() override
    {
        ReconnectViewTest::SetUp();
        fltest::FakeUser bert;
        bert.Password = "secret";
        bert.Json = R"({"name":"bert","id":"BERT-ID"})";
        Fake->SetUser("bert", bert);
        // Both entries were saved by carl; the router has one older version of his.
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        TInfo2Item* router = db.Passwords().AddEntry(icPassword);
        router->SetID(QStringLiteral("router"));
        router->SetPass(QStringLiteral("pw"));
        router->SetAuthor(QStringLiteral("carl"));
        TInfo2Item* version = router->HistoryItems().Add();
        version->SetID(QStringLiteral("router"));
        version->SetPass(QStringLiteral("pw0"));
        version->SetAuthor(QStringLiteral("carl"));
        TInfo2Item* notes = db.Passwords().AddEntry(icDocument);
        notes->SetID(QStringLiteral("notes.txt"));
        notes->SetAuthor(QStringLiteral("carl"));
        notes->Fields()[0]->SetValue(QString::number(kNotes.size()));
        db.RebuildIndex();
        RouterId = router->FingerPrint();
        NotesId = notes->FingerPrint();
        Fake->SetDatabase(kName, db.SaveToBytes(false, TKey256{}));
        Fake->SetDocument(NotesId, kNotes);
    }
    void TearDown() override
    {
        SetDocumentShownHook(nullptr);
        SetEditorShownHook(nullptr);
        ReconnectViewTest::TearDown();
    }

    // The item as the server holds it; empty when it is not there.
    std::string ServerAuthors(const QString& fingerprint) const
    {
        std::unique_ptr<TPassFile> db = ServerDatabase();
        const TInfo2Item* item = db ? db->FindItem(fingerprint) : nullptr;
        return item ? Authors(*item) : std::string("(none)");
    }
    // Only this process's link drops; the other user's stays.
    void CutAnna() { Cut("anna"); }
    // The document dialog on the view's entry; script runs while it is shown.
    static void EditDocument(TMainView& view, const QString& fingerprint, const std::function<void(TfrmDocumentEntry&)>& script)
    {
        TInfo2Item* item = view.Database()->FindItem(fingerprint);
        ASSERT_NE(item, nullptr);
        SetDocumentShownHook([&script](TfrmDocumentEntry& f) {
            script(f);
            if (f.isVisible()) f.reject();
        });
        ExecuteDocumentEntry(&view, &view, item, false);
        SetDocumentShownHook(nullptr);
    }
    // Asks the other user's client until it shows these authors (or the bound passes).
    static std::string OtherUsersAuthors(fltest::ClientProcess& other, const QString& name, const std::string& expected)
    {
        QDeadlineTimer deadline(fltest::ClientProcess::kBoundMs);
        std::string seen;
        do {
            seen = other.Command(QStringLiteral("authors ") + name).mid(3).toStdString();
        } while (seen != expected && !deadline.hasExpired());
        return seen;
    }

    QString RouterId, NotesId;
};

// A document added through the view and then edited by anna, in turns with bert: the server's copy
// and bert's view name anna as its author, and every version the one who saved it.
TEST_F(AuthorsAndVersionsTest, ADocumentKeepsItsAuthorAndEachVersionItsSaver)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    fltest::ClientProcess bert(Fake->Port(), QStringLiteral("bert"), qEnvironmentVariable("SSL_CERT_FILE"), kName);
    ASSERT_TRUE(bert.Ready.startsWith(QLatin1String("ready "))) << bert.Ready.toStdString();

    const TPickedDocument picked;
    const auto restore = qScopeGuard([&] { SetEntryFileRoutines({}); });
    RegisterEntryFileRoutines();
    SetDocumentShownHook([](TfrmDocumentEntry& f) {
        f.btnOK->click();
        if (f.isVisible()) f.reject();
    });
    view->UpdateActions();
    QAction* add = view->Action(QStringLiteral("acAddDocument"));
    ASSERT_TRUE(add && add->isEnabled());
    add->trigger();
    SetDocumentShownHook(nullptr);
    const TInfo2Item* created = view->Database()->Passwords().Find(QStringLiteral("scan.txt"));
    ASSERT_NE(created, nullptr);
    const QString id = created->FingerPrint();
    std::string expected = "anna|";
    EXPECT_EQ(Authors(*created), expected);
    EXPECT_EQ(ServerAuthors(id), expected);
    EXPECT_EQ(OtherUsersAuthors(bert, QStringLiteral("scan.txt"), expected), expected);

    struct Round {
        const char* Name;
        bool BertFirst;  // bert saves a version before anna's edit (his view's own save)
        bool ReadAgain;  // anna's view is read from the server before her edit
        bool CutInside;  // anna's link drops while her dialog is open
    };
    const Round rounds[] = {
        {"edited by its creator", false, false, false},
        {"edited after another user's save", true, false, false},
        {"edited after the view was read again", true, true, false},
        {"edited by its creator after the view was read again", false, true, false},
        {"edited across a reconnect", true, false, true},
    };
    QStringList versions;
    QString lastSaver = QStringLiteral("anna");
    int n = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.Name);
        const QString tags = QStringLiteral("bert-%1").arg(++n);
        if (r.BertFirst) {
            ASSERT_TRUE(bert.Command(QStringLiteral("tag scan.txt ") + tags).startsWith(QLatin1String("ok")));
            PumpUntil(
                [&] {
                    const TInfo2Item* item = view->Database()->FindItem(id);
                    return item && item->Tags() == tags;
                },
                30000);
            ASSERT_EQ(view->Database()->FindItem(id)->Tags().toStdString(), tags.toStdString());
            lastSaver = QStringLiteral("bert");
        }
        if (r.ReadAgain) {
            view->RefreshFromServer();
            ASSERT_NE(view->Database()->FindItem(id), nullptr);
        }
        Shown.clear();
        bool closedByOk = false;
        EditDocument(*view, id, [&](TfrmDocumentEntry& f) {
            f.memComments->setPlainText(QStringLiteral("anna %1").arg(n));
            if (r.CutInside) CutAnna();
            f.btnOK->click();
            closedByOk = !f.isVisible();
        });
        EXPECT_TRUE(closedByOk) << Shown.join('|').toStdString();
        versions << lastSaver;
        lastSaver = QStringLiteral("anna");
        expected = "anna|" + versions.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(ServerAuthors(id), expected);
        if (r.CutInside) WaitForRead();
        ASSERT_NE(view->Database()->FindItem(id), nullptr);
        EXPECT_EQ(Authors(*view->Database()->FindItem(id)), expected);
        EXPECT_EQ(OtherUsersAuthors(bert, QStringLiteral("scan.txt"), expected), expected);
    }
}

// Another user saved the entry while anna's link was down; she saves her typing over it. The
// server's history ends with that user's version, after the versions it held already.
TEST_F(AuthorsAndVersionsTest, SavingOverAnotherUsersChangeKeepsTheirVersion)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    struct Case {
        const char* Name;
        QString Id;
        std::function<void(TMainView&, const std::function<void(QDialog&, QLineEdit&, QPushButton&)>&)> Open;
        QString Typed;
        std::string Authors; // on the server afterwards
    };
    const Case cases[] = {
        {"password entry", RouterId,
         [this](TMainView& v, const std::function<void(QDialog&, QLineEdit&, QPushButton&)>& script) {
             v.LocateInfoItem(v.Database()->FindItem(RouterId));
             SetEditorShownHook([&script](TfrmNewModPasswd& f) { script(f, *f.edtDescription, *f.btnOK); });
             v.acModifyExecute();
             SetEditorShownHook(nullptr);
         },
         QStringLiteral("router (typed)"), "anna|carl,carl,bert"},
        {"document", NotesId,
         [this](TMainView& v, const std::function<void(QDialog&, QLineEdit&, QPushButton&)>& script) {
             EditDocument(v, NotesId, [&script](TfrmDocumentEntry& f) { script(f, *f.edtDescription, *f.btnOK); });
         },
         QStringLiteral("notes (typed).txt"), "anna|carl,bert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool shown = false, closedByOk = false;
        Shown.clear();
        c.Open(*view, [&](QDialog& d, QLineEdit& description, QPushButton& ok) {
            shown = true;
            description.setText(c.Typed);
            Cut();
            // Bert's ordinary save: his old version goes into the history.
            OtherUserChanges(c.Id, [](TInfo2Item& theirs) {
                theirs.AddToHistory(theirs.HistoryItems());
                theirs.SetComment(QStringLiteral("theirs"));
                theirs.SetAuthor(QStringLiteral("bert"));
            });
            Answer = kSaveTyped;
            ok.click();
            closedByOk = !d.isVisible();
            if (d.isVisible()) {
                Answer = mrYes;
                d.reject();
            }
        });
        ASSERT_TRUE(shown);
        EXPECT_TRUE(closedByOk) << Shown.join('|').toStdString();
        EXPECT_EQ(Shown.count(), 1) << Shown.join('|').toStdString();
        std::unique_ptr<TPassFile> server = ServerDatabase();
        ASSERT_TRUE(server);
        const TInfo2Item* saved = server->FindItem(c.Id);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->ID().toStdString(), c.Typed.toStdString());
        EXPECT_EQ(saved->GetComment().toStdString(), "") << "the typed copy is saved, not theirs";
        EXPECT_EQ(Authors(*saved), c.Authors);
        ASSERT_GT(saved->HistoryItems().Count(), 0);
        const TInfo2Item& last = *saved->HistoryItems()[saved->HistoryItems().Count() - 1];
        EXPECT_EQ(last.GetComment().toStdString(), "theirs");
        WaitForRead();
    }
}

// While anna's link is down bert imports another file into the document anna has open; she changed
// only its comment. Whichever version she keeps, the server's entry names and sizes the content the
// server holds for it; saving her changes keeps her content, and bert's entry becomes a version
// (versions hold an entry's values, not a content of their own). When her dialog could not read the
// content, she has none to save: the entry keeps describing bert's.
TEST_F(AuthorsAndVersionsTest, SavingOverAnotherUsersImportKeepsOnesOwnContentWithTheEntry)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    fltest::ClientProcess bert(Fake->Port(), QStringLiteral("bert"), qEnvironmentVariable("SSL_CERT_FILE"), kName);
    ASSERT_TRUE(bert.Ready.startsWith(QLatin1String("ready "))) << bert.Ready.toStdString();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());

    struct Round {
        const char* Name;
        QString File;          // bert's import
        int Size;
        bool Unreadable;       // anna's dialog cannot read the content when it opens
        int Choice;
        std::string Entry;     // the server's entry afterwards, "name, size"
        bool AnnasContent;     // the server holds anna's content (else bert's)
        std::string Version;   // the newest version, "name, size"; empty: none added
    };
    const Round rounds[] = {
        {"her changes saved", "report.txt", 219, false, kSaveTyped, "notes.txt, 9", true, "report.txt, 219"},
        {"his version kept", "summary.txt", 50, false, kKeepTheirs, "summary.txt, 50", false, ""},
        {"her changes saved without a content of hers", "minutes.txt", 77, true, kSaveTyped, "minutes.txt, 77", false,
         "minutes.txt, 77"},
    };
    int n = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.Name);
        const QString comment = QStringLiteral("anna %1").arg(++n);
        const QString path = files.filePath(r.File);
        const QByteArray bertsContent(r.Size, char('a' + n));
        WriteAll(path, bertsContent);
        std::unique_ptr<TPassFile> before = ServerDatabase();
        ASSERT_TRUE(before);
        const QString name = before->FindItem(NotesId)->ID();
        const int versionsBefore = before->FindItem(NotesId)->HistoryItems().Count();
        const QByteArray annasContent = Fake->Document(NotesId);
        if (r.Unreadable)
            Fake->SetHandler(fl::server::csLoadDocument, [](const fltest::FakePacket&) {
                fltest::FakeReply reply;
                reply.Packet.Result = 2;
                reply.Packet.Text = "Object not found.";
                return reply;
            });
        Shown.clear();
        bool closedByOk = false;
        QByteArray held;
        EditDocument(*view, NotesId, [&](TfrmDocumentEntry& f) {
            Fake->SetHandler(fl::server::csLoadDocument, nullptr);
            held = f.FDataStream;
            f.memComments->setPlainText(comment);
            CutAnna();
            const QString asked = bert.Command(QStringLiteral("import %1 %2").arg(name, path));
            EXPECT_TRUE(asked.startsWith(QLatin1String("prompt "))) << asked.toStdString();
            const QString imported = bert.Command(QStringLiteral("yes"));
            EXPECT_TRUE(imported.startsWith(QLatin1String("ok"))) << imported.toStdString();
            Answer = r.Choice;
            f.btnOK->click();
            closedByOk = !f.isVisible();
        });
        EXPECT_TRUE(closedByOk) << Shown.join('|').toStdString();
        EXPECT_EQ(held.isEmpty(), r.Unreadable);
        EXPECT_EQ(Shown.count(Question(name)), 1) << Shown.join('|').toStdString();

        std::unique_ptr<TPassFile> server = ServerDatabase();
        ASSERT_TRUE(server);
        const TInfo2Item* saved = server->FindItem(NotesId);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(NameAndSize(*saved), r.Entry);
        const QByteArray content = Fake->Document(NotesId);
        EXPECT_EQ(content.toStdString(), (r.AnnasContent ? annasContent : bertsContent).toStdString());
        EXPECT_EQ(saved->Fields()[0]->GetValue().toLongLong(), content.size()) << "the entry sizes its content";
        EXPECT_EQ(saved->GetComment() == comment, r.Choice == kSaveTyped);
        const TInfo2Items& versions = saved->HistoryItems();
        if (r.Version.empty()) {
            EXPECT_EQ(Authors(*saved).substr(0, 5), "bert|");
        } else {
            ASSERT_EQ(versions.Count(), versionsBefore + 2) << "hers as she opened it, then his";
            EXPECT_EQ(NameAndSize(*versions[versions.Count() - 1]), r.Version);
            EXPECT_EQ(versions[versions.Count() - 1]->Author(), QStringLiteral("bert"));
        }

        // Her view, read again, shows what the server holds.
        WaitForRead();
        const TInfo2Item* shown = view->Database()->FindItem(NotesId);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(NameAndSize(*shown), r.Entry);
    }
}
