// The automation service of the client: a private bus, the real main window and views on a
// database written by the model, and a caller program of its own at the other end.
#include "../views/ViewTestEnv.h"

#include "automation/flAutomationProxy.h"
#include "model/flProtectedValues.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "shell/automation/flAutomationImpl.h"
#include "shell/automation/flSelectPassword.h"
#include "shell/automation/flStorePassword.h"
#include "shell/flLastUsedEntry.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

namespace {

const int32_t kNotImpl = int32_t(0x80004001u);
const int32_t kFail = int32_t(0x80004005u);

class AutomationTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        LastUsedEntry().Clear();
        TfrmSelectPassword::ResetSortState();
        // Every question the tests do not expect is recorded and answered "Deny".
        SetAutomationConsentPrompt([this](const QString& program, const QString& files, const TInfo2Item& entry) {
            Asked << QStringLiteral("%1|%2|%3").arg(program, files, entry.ID());
            return Consent;
        });
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << d.Text;
            return int(mrCancel);
        });
        Db = Write({"files.frld", atPasswordOnly, "pw", false, 2});
        Main().OpenFileObject(LocalRecord(Db));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
        Report = AddFileEntry(QStringLiteral("report.pdf.frde"), QStringLiteral("Gr\u00FC\u00DFe 42"),
                              {Dir + QStringLiteral("/report.pdf.frde")});
    }
    void TearDown() override
    {
        Service.reset();
        if (!BusAddress.isEmpty()) QDBusConnection::disconnectFromBus(QStringLiteral("client-service"));
        if (Daemon.state() != QProcess::NotRunning) {
            Daemon.terminate();
            Daemon.waitForFinished(5000);
        }
        SetAutomationConsentPrompt(nullptr);
        TTaskDialog::SetPresenter(nullptr);
        ViewTest::TearDown();
    }

    TInfo2Item* AddFileEntry(const QString& name, const QString& password, const QStringList& paths,
                             TInfo2Items* folder = nullptr)
    {
        TPassFile* db = View()->WorkingFile();
        TInfo2Item* e = (folder ? folder : &db->Passwords())->AddEntry(icEncryptedFile);
        e->SetID(name);
        e->SetPass(password);
        e->Fields().AddFiles(paths.join(QLatin1Char('\n')));
        db->RebuildIndex();
        return e;
    }

    // A bus of our own; the client's service on it.
    void StartBus()
    {
        Daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(Daemon.waitForStarted(10000));
        ASSERT_TRUE(Daemon.waitForReadyRead(10000));
        BusAddress = QString::fromUtf8(Daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(BusAddress, QStringLiteral("client-service"));
        ASSERT_TRUE(bus.isConnected());
        Service = std::make_unique<TflApplication>(bus);
        QString error;
        ASSERT_TRUE(Service->Register(&error)) << error.toStdString();
    }

    // Runs the caller program while the client's event loop answers; its printed values.
    QMap<QString, QString> Call(const QStringList& arguments)
    {
        QProcess caller;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        caller.setProcessEnvironment(env);
        QEventLoop loop;
        QObject::connect(&caller, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        caller.start(QStringLiteral(FL_AUTOMATION_CALLER), arguments);
        loop.exec();
        QMap<QString, QString> values;
        for (const QString& line : QString::fromUtf8(caller.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0) values.insert(line.left(eq), line.mid(eq + 1));
        }
        return values;
    }

    static TAutomationCaller Me()
    {
        TAutomationCaller c;
        c.Uid = uint32_t(::getuid());
        c.Pid = uint32_t(::getpid());
        c.Program = QStringLiteral("/usr/bin/some-tool");
        return c;
    }

    // Answers the next modal dialog of the type with the routine, from inside its event loop.
    template <class Form>
    void WhenShown(std::function<void(Form&)> answer)
    {
        QTimer::singleShot(20, &Guard, [this, answer] {
            if (auto* f = qobject_cast<Form*>(QApplication::activeModalWidget()))
                answer(*f);
            else
                WhenShown<Form>(answer);
        });
    }

    QString Db;
    TInfo2Item* Report = nullptr;
    QProcess Daemon;
    QString BusAddress;
    std::unique_ptr<TflApplication> Service;
    TAutomationConsent Consent = TAutomationConsent::Deny;
    QStringList Asked;
    QStringList Shown;
};

TEST_F(AutomationTest, GetPasswordHandsOutOnlyToAllowedCallers)
{
    StartBus();
    const QString file = Dir + QStringLiteral("/report.pdf.frde");
    const QString caller = QFileInfo(QStringLiteral(FL_AUTOMATION_CALLER)).canonicalFilePath();

    // On the allow-list: no question, the stored password in the setting-string encoding.
    SetAutomationAllowList({caller});
    auto r = Call({QStringLiteral("get"), QStringLiteral("0"), file});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("0"));
    EXPECT_NE(r.value(QStringLiteral("password")), Report->GetPass());
    EXPECT_EQ(DecryptSettingString(r.value(QStringLiteral("password"))), QStringLiteral("Gr\u00FC\u00DFe 42"));
    EXPECT_TRUE(Asked.isEmpty());

    // Not listed: the user decides; a denial hands out nothing.
    SetAutomationAllowList({});
    r = Call({QStringLiteral("get"), QStringLiteral("0"), file});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("password")), QString());
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_EQ(Asked[0], QStringLiteral("%1|%2|report.pdf.frde").arg(caller, file));

    Consent = TAutomationConsent::Allow;
    r = Call({QStringLiteral("get"), QStringLiteral("0"), file});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("0"));
    EXPECT_TRUE(AutomationAllowList().isEmpty());

    Consent = TAutomationConsent::AlwaysAllow;
    r = Call({QStringLiteral("get"), QStringLiteral("0"), file});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("0"));
    EXPECT_EQ(AutomationAllowList(), QStringList{caller});
    Asked.clear();
    r = Call({QStringLiteral("get"), QStringLiteral("0"), file});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("0"));
    EXPECT_TRUE(Asked.isEmpty());

    // Files nobody stored, and no names at all.
    r = Call({QStringLiteral("get"), QStringLiteral("0"), Dir + QStringLiteral("/other.frde")});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("1"));
    r = Call({QStringLiteral("get"), QStringLiteral("0"), QStringLiteral("  ")});
    EXPECT_EQ(r.value(QStringLiteral("result")), QStringLiteral("1"));
    // A caller that went away is no longer connected.
    EXPECT_FALSE(AutomationClientConnected());
}

TEST_F(AutomationTest, RightsAndOtherUsersAreRefusedSilently)
{
    const QString file = Dir + QStringLiteral("/report.pdf.frde");
    QString password = QStringLiteral("untouched");
    TAutomationCaller other = Me();
    other.Uid += 1;
    TflApplication app(QDBusConnection(QStringLiteral("no-bus")));
    EXPECT_EQ(app.DoGetPassword(0, file, password, other), 1);
    EXPECT_EQ(app.DoUnlockWindow(0, other), 1);
    EXPECT_EQ(app.DoStorePassword(0, file, EncryptSettingString(QStringLiteral("x")), other), 1);
    EXPECT_EQ(password, QString());

    // The database's policy lacks the fill right: E_NOTIMPL, no dialog, no question.
    TPassFile* db = View()->WorkingFile();
    db->AccessPolicy = true;
    db->AccessRights = arRead | arModify | arInsert | arDelete;
    EXPECT_EQ(app.DoGetPassword(0, file, password, Me()), kNotImpl);
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(password, QString());

    // With the fill right but an entry the user may not read: the entry is not offered, so
    // none is found (1), silently.
    db->AccessRights |= arAddonFill;
    Report->SetAccessDenyFlag(arRead);
    EXPECT_EQ(app.DoGetPassword(0, file, password, Me()), 1);
    EXPECT_TRUE(Shown.isEmpty());
    Report->SetAccessDenyFlag(0);
    Consent = TAutomationConsent::Allow;
    EXPECT_EQ(app.DoGetPassword(0, file, password, Me()), 0);
    EXPECT_EQ(DecryptSettingString(password), QStringLiteral("Gr\u00FC\u00DFe 42"));
    // The remembered decryption is forgotten after every get.
    LastUsedEntry().EntryFingerPrint = Report->FingerPrint();
    app.DoGetPassword(0, file, password, Me());
    EXPECT_FALSE(LastUsedEntry().IsSet());
}

TEST_F(AutomationTest, UnlockWindowWaitsAboutOneSecondForAnUnlock)
{
    TflApplication app(QDBusConnection(QStringLiteral("no-bus")));
    EXPECT_EQ(app.DoUnlockWindow(0, Me()), 0);

    TMainView* view = View();
    view->LockView();
    ASSERT_TRUE(view->IsLocked());
    EXPECT_EQ(app.DoUnlockWindow(0, Me()), 1);

    // Unlocked while the call waits.
    QTimer::singleShot(200, &Guard, [this] { Login(QStringLiteral("pw")); });
    EXPECT_EQ(app.DoUnlockWindow(0, Me()), 0);
    EXPECT_FALSE(view->IsLocked());

    // A modal dialog open: refused at once, without running the event loop.
    view->LockView();
    bool ran = false;
    QTimer::singleShot(0, &Guard, [&ran] { ran = true; });
    BeginModalDialog();
    EXPECT_EQ(app.DoUnlockWindow(0, Me()), 1);
    EndModalDialog();
    EXPECT_FALSE(ran);
}

TEST_F(AutomationTest, StorePasswordMakesOneEntryForTheFiles)
{
    TflApplication app(QDBusConnection(QStringLiteral("no-bus")));
    const QString files = QStringLiteral("/data/in/a.txt.frde\n/data/out/b c.doc.frde");
    const QString encoded = EncryptSettingString(QStringLiteral("s\u00E4fe pw"));
    TPassFile* db = View()->WorkingFile();
    const int before = db->PasswordsCount();
    TInfo2Items* folder = View()->ActiveInfoItems();
    if (!folder) folder = &db->Passwords();

    // Cancel: E_FAIL, nothing added. A second call while the prompt is open is refused.
    int32_t nested = -99, nestedGet = -99;
    WhenShown<TfrmStorePassword>([&](TfrmStorePassword& f) {
        QString pw;
        nested = app.DoStorePassword(0, files, encoded, Me());
        nestedGet = app.DoGetPassword(0, files, pw, Me());
        f.bbnCancel->click();
    });
    EXPECT_EQ(app.DoStorePassword(0, files, encoded, Me()), kFail);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(nestedGet, 1);
    EXPECT_EQ(db->PasswordsCount(), before);
    EXPECT_FALSE(AutomationBusy());

    // "Add": one entry of the encrypted-file kind, one field per file, named after the last.
    QString shownFiles, shownName;
    WhenShown<TfrmStorePassword>([&](TfrmStorePassword& f) {
        shownFiles = f.edtFiles->Text();
        shownName = f.PassIDEdit->text();
        f.bbnOk->click();
    });
    EXPECT_EQ(app.DoStorePassword(0, files, encoded, Me()), 0);
    EXPECT_EQ(shownName, QStringLiteral("b c.doc.frde"));
    // One path per line (the memo's text ends its lines with CR LF).
    EXPECT_EQ(shownFiles.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("/data/in/a.txt.frde"), QStringLiteral("/data/out/b c.doc.frde")}));
    ASSERT_EQ(db->PasswordsCount(), before + 1);
    TInfo2Item* added = nullptr;
    for (const auto& item : *folder)
        if (item->ID() == QStringLiteral("b c.doc.frde")) added = item.get();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->InfoClass(), icEncryptedFile);
    EXPECT_EQ(added->ImageIndex(), 132);
    EXPECT_EQ(added->GetPass(), QStringLiteral("s\u00E4fe pw"));
    ASSERT_EQ(added->Fields().Count(), 2);
    EXPECT_EQ(added->Fields()[0]->Name(), QStringLiteral("a.txt.frde"));
    EXPECT_EQ(added->Fields()[0]->GetValue(), QStringLiteral("/data/in/"));
    EXPECT_EQ(added->Fields()[1]->Name(), QStringLiteral("b c.doc.frde"));
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(db->FindItem(added->FingerPrint()), added);

    // A damaged password encoding fails; empty names are refused.
    WhenShown<TfrmStorePassword>([](TfrmStorePassword& f) { f.bbnCancel->click(); });
    EXPECT_EQ(app.DoStorePassword(0, files, QStringLiteral("%%not base64%%"), Me()), kFail);
    EXPECT_EQ(app.DoStorePassword(0, QStringLiteral(" \n "), encoded, Me()), 1);
    EXPECT_EQ(db->PasswordsCount(), before + 1);

    // On the Home tab there is no view to add to.
    Main().PageControl()->setCurrentIndex(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(ActiveView(), nullptr);
    EXPECT_EQ(app.DoStorePassword(0, files, encoded, Me()), 1);
}

TEST_F(AutomationTest, SeveralMatchesAreChosenByTheUserOrByTheLastUse)
{
    const QString file = Dir + QStringLiteral("/report.pdf.frde");
    TInfo2Item* second = AddFileEntry(QStringLiteral("Alpha copy"), QStringLiteral("other"),
                                      {QStringLiteral("/elsewhere/x.frde"), file.toUpper()});
    // Compared as file names without regard to case; an entry listing other files is not offered.
    AddFileEntry(QStringLiteral("Unrelated"), QStringLiteral("n"), {QStringLiteral("/elsewhere/y.frde")});

    // The entry last used by the editor's decryption wins without a question.
    LastUsedEntry().EntryFingerPrint = second->FingerPrint();
    EXPECT_EQ(SelectPasswordEntry(0, file), second);
    LastUsedEntry().Clear();

    // Otherwise the dialog, sorted by user name then by the column clicked last.
    int rows = 0;
    QString firstRow;
    WhenShown<TfrmSelectPassword>([&](TfrmSelectPassword& f) {
        rows = f.lvPasswords->topLevelItemCount();
        emit f.lvPasswords->header()->sectionClicked(0);
        firstRow = f.lvPasswords->topLevelItem(0)->text(0);
        f.lvPasswords->clearSelection();
        EXPECT_FALSE(f.bbnOk->isEnabled());
        f.lvPasswords->topLevelItem(1)->setSelected(true);
        f.bbnOk->click();
    });
    EXPECT_EQ(SelectPasswordEntry(0, file), Report);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(firstRow, QStringLiteral("Alpha copy"));
    EXPECT_EQ(TfrmSelectPassword::SortColumn(), 0);
    EXPECT_EQ(TfrmSelectPassword::SortDirection(), 1);

    // "Ignore this URL" and Cancel choose nothing; with another dialog open nothing is asked.
    WhenShown<TfrmSelectPassword>([](TfrmSelectPassword& f) { f.btnIgnore->click(); });
    EXPECT_EQ(SelectPasswordEntry(0, file), nullptr);
    BeginModalDialog();
    EXPECT_EQ(SelectPasswordEntry(0, file), nullptr);
    EndModalDialog();
}

TEST_F(AutomationTest, SelectDialogCountsDownOnlyWhileTicked)
{
    Options().AutoClosePasswordSelect = 0;
    TfrmSelectPassword f;
    f.Fill({Report});
    f.show();
    EXPECT_FALSE(f.chkAutoClosePasswordSelect->isChecked());
    EXPECT_EQ(f.chkAutoClosePasswordSelect->text(), QStringLiteral("Close this dialog box automatically in 10 seconds"));
    EXPECT_FALSE(f.Timer1->isActive());
    f.chkAutoClosePasswordSelect->setChecked(true);
    EXPECT_TRUE(f.Timer1->isActive());
    for (int i = 0; i < 9; ++i) f.Timer1Timer();
    EXPECT_EQ(f.chkAutoClosePasswordSelect->text(), QStringLiteral("Close this dialog box automatically in 1 second"));
    EXPECT_TRUE(f.isVisible());
    f.Timer1Timer();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
}

} // namespace
