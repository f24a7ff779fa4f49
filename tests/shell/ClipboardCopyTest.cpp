// Copying entry values to the clipboard: what each kind copies, the notice, the clearing timer,
// the guard against many entries used in quick succession, and the checks on the entry's own
// database. The permission prompt and the tick counter are fakes.
#include "ShellTestEnv.h"

#include "model/flAccessRights.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "services/WarningStorage.h"
#include "services/flLocalPolicy.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flPermission.h"
#include "tests/fakes/FakeEditingView.h"
#include "tests/services/QtPrint.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTimer>
#include <QGuiApplication>
#include <QLocale>

namespace {

struct CountingView : FakeEditingView {
    QStringList Used; // fingerprints
    void UseItem(TInfo2Item* item) override { Used << item->FingerPrint(); }
};

class ClipboardCopy : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        ResetCopyAttempts();
        ClipboardCopyHooks().Tick = [this] { return Tick; };
        ClipboardCopyHooks().Notification = [this](const QString& text) { Notices << text; };
        ClipboardCopyHooks().Sound = [this] { ++Sounds; };
        SetAccessPermissionPrompt([this] {
            ++Asked;
            return Allow;
        });
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << d.Text;
            return mrOk;
        });
        SetCurrentView(nullptr);
        Clipboard()->setText(QStringLiteral("before"));

        User = Db.Passwords().AddEntry(icPassword);
        User->SetLogin(QStringLiteral("anna"));
        User->SetPass(QStringLiteral("pa55-word"));
        User->SetURL(QStringLiteral("https://example.org"));
        User->SetSecret(QStringLiteral("JBSWY3DPEHPK3PXP"));
        User->TANs().Add()->SetValue(QStringLiteral("714253"));
        Other = Db.Passwords().AddEntry(icPassword);
        Other->SetLogin(QStringLiteral("bert"));
        Bare = Db.Passwords().AddEntry(icPassword);
        Passkey = Db.Passwords().AddEntry(icPasskey);
        Passkey->SetLogin(QStringLiteral("carla"));
        Passkey->SetPass(QStringLiteral("never-copied"));
    }
    void TearDown() override
    {
        ClearClipboardOnExit();
        ClipboardCopyHooks() = TClipboardCopyHooks();
        SetAccessPermissionPrompt(nullptr);
        TTaskDialog::SetPresenter(nullptr);
        SetCurrentView(nullptr);
        LocalPolicy().Active = false;
        ResetCopyAttempts();
        ShellTest::TearDown();
    }
    static QClipboard* Clipboard() { return QGuiApplication::clipboard(); }
    // "" when the copy returned, "abort" when it ended by the silent abort.
    std::string Copy(TInfo2Item* item, int kind, const QString& text = QString())
    {
        try {
            CopyFieldToClipboard(item, kind, text);
        } catch (const EAbort&) {
            return "abort";
        }
        return "";
    }

    TPassFile Db;
    TInfo2Item* User = nullptr;
    TInfo2Item* Other = nullptr;
    TInfo2Item* Bare = nullptr;
    TInfo2Item* Passkey = nullptr;
    uint32_t Tick = 100000;
    bool Allow = true;
    int Asked = 0;
    int Sounds = 0;
    QStringList Notices;
    QStringList Shown;
};

TEST_F(ClipboardCopy, EachKindCopiesItsValueWithItsLabel)
{
    const QString day45000 = QLocale::system().toString(QDate(2023, 3, 15), QLocale::ShortFormat);
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    struct Row {
        int Kind;
        QString Text;
        QString Expected;
        QString Label;
    } rows[] = {
        {cfkUserName, {}, QStringLiteral("anna"), QStringLiteral("User name")},
        {cfkPassword, {}, QStringLiteral("pa55-word"), QStringLiteral("Password")},
        {cfkURL, {}, QStringLiteral("https://example.org"), QStringLiteral("URL")},
        {cfkTAN, {}, QStringLiteral("714253"), QStringLiteral("TAN")},
        {cfkDate, QStringLiteral("45000"), day45000, QStringLiteral("Text")},
        {cfkDate, QStringLiteral("not a day"), today, QStringLiteral("Text")},
        {cfkText, QStringLiteral("free text"), QStringLiteral("free text"), QStringLiteral("Text")},
        {cfkText, QStringLiteral("  padded\t"), QStringLiteral("  padded\t"), QStringLiteral("Text")}, // as given
        {42, QStringLiteral("any kind"), QStringLiteral("any kind"), QStringLiteral("Text")},
    };
    for (const Row& r : rows) {
        Notices.clear();
        EXPECT_EQ(Copy(User, r.Kind, r.Text), "") << r.Kind;
        EXPECT_EQ(Clipboard()->text(), r.Expected) << r.Kind;
        EXPECT_TRUE(ClipboardHoldsOurText());
        ASSERT_EQ(Notices.size(), 1) << r.Kind;
        EXPECT_EQ(Notices[0], r.Label + QStringLiteral(" copied into clipboard.\r\nIt will be deleted in 60 seconds."));
    }
    // The code of the moment (it may turn over between the two reads).
    const QString before = User->GetOTP();
    EXPECT_EQ(Copy(User, cfkTOTP), "");
    EXPECT_TRUE(Clipboard()->text() == before || Clipboard()->text() == User->GetOTP()) << Clipboard()->text().toStdString();
    EXPECT_EQ(Clipboard()->text().size(), 6);
    EXPECT_TRUE(Notices.last().startsWith(QStringLiteral("TOTP copied")));
    // The same entry over and over never asks.
    EXPECT_EQ(Asked, 0);
    // The timer runs with the full delay of the last copy.
    EXPECT_TRUE(ClipboardTimer()->isActive());
    EXPECT_EQ(ClipboardTimer()->interval(), 60000);
}

TEST_F(ClipboardCopy, ZeroDelayCopiesWithoutTimerAndSaysOnlyTheFirstLine)
{
    Options().ClipDel = 0;
    EXPECT_EQ(Copy(User, cfkUserName), "");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("anna"));
    EXPECT_FALSE(ClipboardTimer()->isActive());
    ASSERT_EQ(Notices.size(), 1);
    EXPECT_EQ(Notices[0].trimmed(), QStringLiteral("User name copied into clipboard."));
}

TEST_F(ClipboardCopy, BlankValueIsRecordedButNotCopied)
{
    EXPECT_EQ(Copy(Bare, cfkURL), "");
    EXPECT_EQ(Copy(Bare, cfkText, QStringLiteral(" \t ")), "");
    EXPECT_EQ(Copy(User, cfkTAN), ""); // another entry at the same moment: asks
    EXPECT_EQ(Asked, 1);
    // The blank copies changed nothing and said nothing; the TAN copy (allowed) did.
    EXPECT_EQ(Notices.size(), 1);
    Clipboard()->setText(QStringLiteral("before"));
    Notices.clear();
    Tick += 5000;
    EXPECT_EQ(Copy(Bare, cfkUserName), "");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(Notices.isEmpty());
    EXPECT_EQ(LastCopiedEntryFingerprint(), Bare->FingerPrint());
    EXPECT_EQ(LastCopyTick(), Tick);
    // So the next entry within the interval asks.
    Allow = false;
    Tick += 10;
    EXPECT_EQ(Copy(Other, cfkUserName), "");
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ClipboardCopy, AnotherEntryWithinFourSecondsAsks)
{
    struct Step {
        TInfo2Item* Item;
        uint32_t After; // milliseconds after the previous attempt
        bool Allow;
        int AskedTotal;
        QString Clipboard;
    } steps[] = {
        {User, 0, true, 0, QStringLiteral("anna")},          // first use: nothing to compare with
        {User, 100, true, 0, QStringLiteral("anna")},        // the same entry again
        {Other, 3999, false, 1, QStringLiteral("anna")},     // refused: nothing copied
        {User, 10, true, 2, QStringLiteral("anna")},         // the refused attempt counts as the last
        {Other, 4000, true, 2, QStringLiteral("bert")},      // the interval is over
        {nullptr, 1, true, 3, QStringLiteral("free")},       // free text is another "entry" too
        {nullptr, 1, true, 3, QStringLiteral("free")},
    };
    for (const Step& s : steps) {
        Tick += s.After;
        Allow = s.Allow;
        EXPECT_EQ(Copy(s.Item, s.Item ? cfkUserName : cfkText, QStringLiteral("free")), "");
        EXPECT_EQ(Asked, s.AskedTotal) << (s.Item ? s.Item->GetLogin().toStdString() : "free");
        EXPECT_EQ(Clipboard()->text(), s.Clipboard);
    }
    // Across the wrap of the tick counter.
    ResetCopyAttempts();
    Tick = 0xFFFFFF00u;
    EXPECT_EQ(Copy(User, cfkUserName), "");
    Tick = 0x00000100u; // 512 ms later
    Allow = false;
    EXPECT_EQ(Copy(Other, cfkUserName), "");
    EXPECT_EQ(Asked, 4);
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("anna"));
    // Without a stand-in the prompt itself asks; its Cancel allows nothing more.
    SetAccessPermissionPrompt(nullptr);
    bool prompted = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&prompted] {
        if (auto* form = qobject_cast<TfrmPermission*>(QApplication::activeModalWidget())) {
            prompted = true;
            form->btnCancel->click();
        }
    });
    answer.start(10);
    Tick += 10;
    EXPECT_EQ(Copy(Bare, cfkText, QStringLiteral("zzz")), "");
    answer.stop();
    EXPECT_TRUE(prompted);
    // (The prompt's own loop may run the earlier copy's clearing; the refused text never lands.)
    EXPECT_NE(Clipboard()->text(), QStringLiteral("zzz"));
}

TEST_F(ClipboardCopy, PasskeyPasswordAndMissingEntryAreNeverCopied)
{
    EXPECT_EQ(Copy(Passkey, cfkPassword), "abort");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(LastCopiedEntryFingerprint(), Passkey->FingerPrint()); // recorded all the same
    Tick += 5000;
    EXPECT_EQ(Copy(nullptr, cfkPassword), "abort");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(Notices.isEmpty());
    // Its user name is an ordinary value.
    Tick += 5000;
    EXPECT_EQ(Copy(Passkey, cfkUserName), "");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("carla"));
}

TEST_F(ClipboardCopy, RightsAreCheckedOnTheEntrysOwnDatabaseOnEveryTab)
{
    Db.AccessPolicy = true;
    Db.AccessRights = 0xFFFFFFFFu;
    Db.UserID = "me";
    User->SetAccessDenyFlag(arUse);
    Other->SetAccessDenyFlag(arRead);
    CountingView own;
    own.File = &Db;
    TPassFile elsewhere;
    CountingView active;
    active.File = &elsewhere;

    // Home tab (no active view), the entry's own view active, another database's view active.
    for (IStorageView* current : {static_cast<IStorageView*>(nullptr), static_cast<IStorageView*>(&own),
                                  static_cast<IStorageView*>(&active)}) {
        SetCurrentView(current);
        Shown.clear();
        Tick += 5000;
        EXPECT_EQ(Copy(User, cfkUserName), "abort");
        EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
        EXPECT_EQ(Shown, QStringList{QStringLiteral("Access to the entry is disabled.")});
        // Read refused: no password, but the user name (use allowed) goes.
        Tick += 5000;
        EXPECT_EQ(Copy(Other, cfkPassword), "abort");
        EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
        Tick += 5000;
        EXPECT_EQ(Copy(Other, cfkUserName), "");
        EXPECT_EQ(Clipboard()->text(), QStringLiteral("bert"));
        Clipboard()->setText(QStringLiteral("before"));
    }
    EXPECT_TRUE(Notices.size() == 3);
    // Only the entry's own view marked it used; the other database's view never.
    EXPECT_EQ(own.Used, QStringList{Other->FingerPrint()});
    EXPECT_TRUE(active.Used.isEmpty());
    EXPECT_EQ(Asked, 0);
}

TEST_F(ClipboardCopy, LocalPolicyAndConditionsComeBeforeTheCopy)
{
    LocalPolicy().Active = true;
    LocalPolicy().ActionPolicy->CopyToClipboardEnabled = false;
    std::vector<QString> denied;
    SetPolicyDenialPresenter([&](const QString&, const QString& text) { denied.push_back(text); });
    EXPECT_EQ(Copy(nullptr, cfkText, QStringLiteral("free")), "abort");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(denied.size(), 1u);
    SetPolicyDenialPresenter(nullptr);
    LocalPolicy().Active = false;

    // A conditional-access warning the user cancels.
    User->SetWarnMsg(QStringLiteral("Ask the owner first."));
    User->SetWarnLvl(1);
    TTaskDialog::SetPresenter([this](TTaskDialog& d) {
        Shown << d.Text;
        return mrCancel;
    });
    Tick += 5000;
    EXPECT_EQ(Copy(User, cfkUserName), "abort");
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(Shown.value(0), QStringLiteral("Ask the owner first."));
}

TEST_F(ClipboardCopy, TimerClearsOnlyOurOwnValue)
{
    Options().ClipDel = 5;
    EXPECT_EQ(Copy(User, cfkPassword), "");
    EXPECT_EQ(ClipboardTimer()->interval(), 5000);
    ASSERT_TRUE(ClipboardTimer()->isActive());
    ClipboardTimerTimer();
    EXPECT_FALSE(ClipboardTimer()->isActive());
    EXPECT_TRUE(Clipboard()->text().isEmpty());
    EXPECT_FALSE(ClipboardHoldsOurText());

    // Someone copies something else before the timer fires: it stays.
    Tick += 5000;
    EXPECT_EQ(Copy(User, cfkPassword), "");
    Clipboard()->setText(QStringLiteral("the user's own text"));
    ClipboardTimerTimer();
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("the user's own text"));
    EXPECT_FALSE(ClipboardTimer()->isActive());
}

TEST_F(ClipboardCopy, NoticeTurnedOffPlaysTheSoundUnlessSoundsAreOff)
{
    Dm->WarningStorage->Warnings()[wnCopiedToClipboard]->Checked = true;
    Options().NoSounds = false;
    EXPECT_EQ(Copy(User, cfkUserName), "");
    EXPECT_TRUE(Notices.isEmpty());
    EXPECT_EQ(Sounds, 1);
    Options().NoSounds = true;
    EXPECT_EQ(Copy(User, cfkUserName), "");
    EXPECT_TRUE(Notices.isEmpty());
    EXPECT_EQ(Sounds, 1);
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("anna"));
}

} // namespace
