// The proof before export and print: the master password (and key file) of the open database,
// asked every time, nothing opened without it.
#include "ExportEnv.h"

#include "server/flSignOnConnectors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>
#include <stdexcept>

namespace {

class AskPasswordTest : public ExportTest {};

// An authenticator's assertion: credential id, user handle and the origin in its client data.
QString Assertion(const QString& id, const QString& handle)
{
    const QByteArray client = QJsonDocument(QJsonObject{{"type", "webauthn.get"}, {"origin", "https://vault.example"}})
                                  .toJson(QJsonDocument::Compact);
    const QJsonObject response{
        {"clientDataJSON", QString::fromLatin1(client.toBase64(QByteArray::Base64UrlEncoding |
                                                               QByteArray::OmitTrailingEquals))},
        {"userHandle", handle}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id}, {"type", "public-key"}, {"response", response}}).toJson(QJsonDocument::Compact));
}

TEST_F(AskPasswordTest, RightPasswordOpensTheWizardWrongIsRefusedCancelOpensNothing)
{
    ASSERT_NE(Open(QStringLiteral("auth.frld"), 2), nullptr);
    SelectFolder(&Db()->Passwords());
    int wizards = 0;
    bool emptied = false, focused = false, open = false;
    OnModal<TfrmAskPassword>([&](TfrmAskPassword* f) {
        EXPECT_FALSE(f->cbExtKeyFile->isVisibleTo(f)) << "no key file for a password database";
        f->edbPassword->SetText(QStringLiteral("wrong"));
        f->bbnOk->click();
        emptied = f->edbPassword->Text().isEmpty();
        focused = f->focusWidget() == f->edbPassword;
        open = f->result() == QDialog::Rejected && !f->isHidden();
        // Any number of tries: the right one closes the dialog.
        f->edbPassword->SetText(QStringLiteral("pw"));
        f->bbnOk->click();
    });
    OnModal<TfrmExportWizard>([&](TfrmExportWizard* w) {
        ++wizards;
        w->done(QDialog::Rejected); // IDS_0 answered by the presenter
    });
    Answer = mrYes;
    ASSERT_TRUE(Trigger("acExportList"));
    EXPECT_EQ(wizards, 1);
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(open);
    ASSERT_GE(Asked.size(), 1);
    EXPECT_EQ(Asked[0], QString::fromUtf8(ID_wrongpass));

    // Cancel opens nothing.
    OnModal<TfrmAskPassword>([](TfrmAskPassword* f) { f->bbnCancel->click(); });
    ASSERT_TRUE(Trigger("acExportList"));
    EXPECT_EQ(wizards, 1);
    // An empty password is a password like any other: wrong here.
    Asked.clear();
    OnModal<TfrmAskPassword>([](TfrmAskPassword* f) {
        f->bbnOk->click();
        f->bbnCancel->click();
    });
    ASSERT_TRUE(Trigger("acExportList"));
    EXPECT_EQ(Asked, QStringList{QString::fromUtf8(ID_wrongpass)});
}

TEST_F(AskPasswordTest, KeyFileDatabasePrefillsTheRecentKeyFileAndAnEmptiedEditFails)
{
    const QString path = Write({QStringLiteral("keyed.frld"), atPasswordAndExtKey, QStringLiteral("pw"), true, 2});
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"), true);
    Pump();
    ASSERT_NE(Db(), nullptr);
    Options().MRUKeys = {KeyFileName(), QStringLiteral("/elsewhere.flk")};
    bool opened = false;
    QString prefilled;
    OnModal<TfrmAskPassword>([&](TfrmAskPassword* f) {
        prefilled = f->cbExtKeyFile->text();
        // Emptied: the same password no longer makes the key.
        f->cbExtKeyFile->clear();
        f->edbPassword->SetText(QStringLiteral("pw"));
        f->bbnOk->click();
        EXPECT_TRUE(f->isVisible());
        f->cbExtKeyFile->setText(KeyFileName());
        f->edbPassword->SetText(QStringLiteral("pw"));
        f->bbnOk->click();
    });
    OnModal<TfrmExportWizard>([&](TfrmExportWizard* w) {
        opened = true;
        w->done(QDialog::Rejected);
    });
    Answer = mrYes;
    SelectFolder(&Db()->Passwords());
    ASSERT_TRUE(Trigger("acExportList"));
    EXPECT_EQ(prefilled, KeyFileName());
    EXPECT_TRUE(opened);
    EXPECT_EQ(Asked.value(0), QString::fromUtf8(ID_wrongpass));
}

TEST_F(AskPasswordTest, SecretsThatCannotBeTypedAskNothingAndPasskeysAreRefused)
{
    ASSERT_NE(Open(QStringLiteral("types.frld"), 1), nullptr);
    int prompts = 0;
    auto countPrompt = [&] {
        OnModal<TfrmAskPassword>([&](TfrmAskPassword* f) {
            ++prompts;
            f->bbnCancel->click();
        });
    };
    for (TAuthenticationType auth : {atExtKeyOnly, atIntegrated, atAzure, atOidc}) {
        View()->CurFile.AuthType = auth;
        EXPECT_TRUE(AskMasterPassword(View(), 1)) << int(auth);
    }
    // A passkey database without a security key to answer: the sign-in's own refusal, never a
    // skip and never the wrong-password text.
    View()->CurFile.AuthType = atWebAuthn;
    SetWebAuthnCalls({}, {});
    Asked.clear();
    EXPECT_FALSE(AskMasterPassword(View(), 0));
    EXPECT_EQ(Asked, QStringList{LangText("TfrmManager", "IDS_110")});
    EXPECT_EQ(prompts, 0);
    View()->CurFile.AuthType = atPasswordOnly;
    countPrompt();
    EXPECT_FALSE(AskMasterPassword(View(), 1));
    EXPECT_EQ(prompts, 1);
    // No answer is kept between calls.
    countPrompt();
    EXPECT_FALSE(AskMasterPassword(View(), 1));
    EXPECT_EQ(prompts, 2);
    QApplication::processEvents();
}

TEST_F(AskPasswordTest, ExportAndEveryPrintAskEachTimeAndNoGrantOpensNothing)
{
    ASSERT_NE(Open(QStringLiteral("every.frld"), 2), nullptr);
    SelectFolder(&Db()->Passwords());
    Db()->Favorites = {Top(QStringLiteral("Entry 0"))->FingerPrint()};
    int prompts = 0, reports = 0;
    auto once = [&] {
        OnModal<TfrmAskPassword>([&](TfrmAskPassword* f) {
            ++prompts;
            f->edbPassword->SetText(QStringLiteral("pw"));
            f->bbnOk->click();
        });
        OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
            ++reports;
            r->reject();
        });
    };
    once();
    ASSERT_TRUE(Trigger("acPrintList"));
    once();
    ASSERT_TRUE(Trigger("acPrintList"));
    once();
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    FocusOn(D()->vtEntries);
    ASSERT_TRUE(Trigger("acPrintPassword"));
    once();
    SelectMode(vmFavorites);
    View()->acPrintFolderExecute();
    EXPECT_EQ(prompts, 4);
    EXPECT_EQ(reports, 4);

    // Called without the view's grant, the dialogs open nothing.
    int opened = 0;
    OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
        ++opened;
        r->reject();
    });
    OnModal<TfrmExportWizard>([&](TfrmExportWizard* w) {
        ++opened;
        w->reject();
    });
    ExecuteExportWizard(View(), &Db()->Passwords());
    ExecutePrintEntries(&Db()->Passwords());
    ExecutePrintSelectedEntries({Top(QStringLiteral("Entry 0"))});
    ExecutePrintFavorites(View());
    // A grant for printing does not open the export wizard.
    {
        TExchangeGrantScope grant(View(), TExchangeGrant::Print);
        EXPECT_FALSE(ExecuteExportWizard(View(), &Db()->Passwords()));
    }
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_EQ(opened, 0);
    // With their grants both open (and the pending answers end here).
    Answer = mrYes;
    {
        TExchangeGrantScope grant(View(), TExchangeGrant::Export);
        EXPECT_FALSE(ExecuteExportWizard(View(), &Db()->Passwords()));
    }
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    ExecutePrintEntries(&Db()->Passwords());
    EXPECT_EQ(opened, 2);
}

TEST_F(AskPasswordTest, ServerDatabaseAsksAReasonAndAnnouncesInsteadOfThePassword)
{
    ASSERT_NE(Open(QStringLiteral("server.frld"), 2), nullptr);
    SelectFolder(&Db()->Passwords());
    View()->CurFile.Location = flFRDServer;
    int prompts = 0, opened = 0;
    OnModal<TfrmAskPassword>([&](TfrmAskPassword* f) {
        ++prompts;
        f->bbnCancel->click();
    });
    OnModal<TfrmExportWizard>([&](TfrmExportWizard* w) {
        ++opened;
        w->done(QDialog::Rejected);
    });
    Answer = mrYes;
    ASSERT_TRUE(Trigger("acExportList"));
    OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
        ++opened;
        r->reject();
    });
    ASSERT_TRUE(Trigger("acPrintList"));
    View()->CurFile.Location = flLocal;
    EXPECT_EQ(opened, 2) << Tools.Calls.join('|').toStdString();
    EXPECT_TRUE(Tools.Calls.contains(QStringLiteral("StartExport audit"))) << Tools.Calls.join('|').toStdString();
    EXPECT_TRUE(Tools.Calls.contains(QStringLiteral("StartPrinting audit")));
    // The pending password answer never ran: let it run against a local prompt.
    EXPECT_EQ(prompts, 0);
    EXPECT_FALSE(AskMasterPassword(View(), 0));
    EXPECT_EQ(prompts, 1);
}

} // namespace

// A passkey database is opened and then proved again through the same sign-in (the main
// window's manager's passkey assertion): the security key that opened it lets the
// export and the print run; another key, a cancel at the key or a failed sign-in opens nothing.
TEST_F(AskPasswordTest, PasskeyDatabaseAsksForItsSecurityKeyAgain)
{
    // The log-in frame opens the database through the registered sign-in.
    SetIdentityLogin([this](int type, const QString& server) { return Manager().LoginWithIdentity(type, server); });
    QString handle = QStringLiteral("handle-B");
    bool cancel = false, empty = false;
    int assertions = 0;
    SetWebAuthnCalls(
        [&](QWidget*, const QByteArray&) -> QString {
            ++assertions;
            if (cancel) throw Exception(QStringLiteral("The operation was cancelled at the security key."));
            if (empty) return QString();
            return Assertion(QStringLiteral("cred-A"), handle);
        },
        [](QWidget*, const QByteArray&) -> QString { throw Exception(QStringLiteral("unused")); });
    auto reset = qScopeGuard([] {
        SetIdentityLogin({});
        SetWebAuthnCalls({}, {});
    });
    const QString path = Write({QStringLiteral("passkey.frld"), atWebAuthn, QStringLiteral("cred-Ahandle-B"), false, 2, kdfLMD});
    Main().OpenFileObject(LocalRecord(path));
    ASSERT_NE(Frame(), nullptr);
    Frame()->btnOKClick();
    Pump();
    ASSERT_NE(Db(), nullptr) << LoginWarnings.join('|').toStdString();
    ASSERT_EQ(assertions, 1);
    // The proof asks the main window's manager itself, with no registered sign-in.
    SetIdentityLogin({});
    SelectFolder(&Db()->Passwords());

    // Every dialog that opens is counted and closed, for the whole test and no longer.
    int prompts = 0, wizards = 0, reports = 0;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* f = qobject_cast<TfrmAskPassword*>(w)) {
            ++prompts;
            f->bbnCancel->click();
        } else if (auto* e = qobject_cast<TfrmExportWizard*>(w)) {
            ++wizards;
            e->done(QDialog::Rejected);
        } else if (auto* r = qobject_cast<TfrmHTMLReport*>(w)) {
            ++reports;
            r->reject();
        }
    });
    watcher.start();
    Answer = mrYes;
    struct Case {
        const char* name;
        QString handle;
        bool cancel;
        bool opens;
        QString said;
    };
    const Case cases[] = {
        {"the same security key", QStringLiteral("handle-B"), false, true, QString()},
        {"another security key", QStringLiteral("handle-X"), false, false, QString::fromUtf8(ID_wrongpass)},
        {"cancelled at the key", QStringLiteral("handle-B"), true, false,
         QStringLiteral("The operation was cancelled at the security key.")},
    };
    for (const Case& c : cases) {
        for (const char* action : {"acExportList", "acPrintList"}) {
            SCOPED_TRACE(std::string(c.name) + " " + action);
            handle = c.handle;
            cancel = c.cancel;
            Asked.clear();
            const int before = assertions, opened = wizards + reports;
            ASSERT_TRUE(Trigger(action));
            Pump();
            EXPECT_EQ(assertions, before + 1) << "asked the security key each time";
            EXPECT_EQ(wizards + reports, opened + (c.opens ? 1 : 0));
            if (c.said.isEmpty()) // only the wizard's own question on closing
                EXPECT_FALSE(Asked.contains(QString::fromUtf8(ID_wrongpass))) << Asked.join('|').toStdString();
            else
                EXPECT_EQ(Asked, QStringList{c.said});
        }
    }
    EXPECT_EQ(prompts, 0) << "no password to type for a passkey database";
    // An authenticator that answers with no credential at all gives no key of the database.
    cancel = false;
    empty = true;
    Asked.clear();
    EXPECT_FALSE(AskMasterPassword(View(), 1));
    EXPECT_EQ(Asked, QStringList{QString::fromUtf8(ID_wrongpass)});
    QApplication::processEvents();
}
