// The master-password rules the options show are the rules the new-database and
// change-authentication wizards apply: the initial ones on a fresh installation, what the user set
// in the options after a restart, and a policy's own values while one is in force. Without a
// policy, storage locations and actions stay open.
#include "OptionsTestEnv.h"

#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "services/XPStdCtrls.h"
#include "services/flFileStorage.h"
#include "services/flUtilities.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flChangePassCommit.h"
#include "storage/flNewFile.h"

#include <QBuffer>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>

namespace {

const QString kTitle = QStringLiteral("Ferrolock Keep - Local Policy");
const QString kHead = QStringLiteral("The password you entered does not comply with the Master Password Policy. Please "
                                     "choose another password that meets the following criteria:\r\n");
const QString kGroups = QStringLiteral("  - Lowercase letters (a-z)\r\n  - UPPERCASE letters (A-Z)\r\n"
                                       "  - Numerals (0-9)\r\n  - Special symbols (&, !, #, ...)");
const QString kOld = QStringLiteral("Old-Horse-Battery-Key-7"); // meets every rule set here
const QString kTenSpaces = QString(10, QLatin1Char(' '));

// What a wizard did with a new password: refused on its page (and what the policy said) or went on.
struct TVerdict {
    bool Accepted = false;
    QStringList Told;
};

class MasterPasswordRules : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Told << (d.Title.isEmpty() ? d.Text : d.Title + QStringLiteral(" | ") + d.Text);
            return int(mrOk);
        });
        Dir = Home.filePath(QStringLiteral("dbs"));
        QDir().mkpath(Dir);
        auto& locations = AppSettings->StorageLocations;
        while (locations.Count() > 0) locations.Delete(0);
        Local = locations.Add();
        Local->Title = QStringLiteral("Documents");
        Local->LocationID = LocationIdLocal;
        Local->UUID = QStringLiteral("00000000-0000-0000-0000-000000000001");
        Local->Path = Dir + QLatin1Char('/');
        Start();
    }
    // A start of the program: its options file, then the policy file if there is one.
    void Start()
    {
        LocalPolicy().Assign(TPolicyContainer());
        StartDataModule();
        LoadLocalPolicy(DataFolder(), ExpectedPolicyToken());
    }
    // The options dialog's master-password group set and OK, saved as the main window does.
    void SetInOptions(const std::function<void(TfrmOptions&)>& set)
    {
        {
            TfrmOptions form;
            form.LoadFromSettings();
            form.show();
            set(form);
            form.hide();
            form.SaveToSettings();
        }
        TFLIniFile& ini = *Dm->IniFileObject();
        SaveSettings(ini);
        ini.UpdateFile();
    }
    // The policy's denial as the task dialog shows it.
    static QString Denial(const QString& lines) { return kTitle + QStringLiteral(" | ") + kHead + lines; }

    TVerdict NewDatabase(const QString& password)
    {
        Told.clear();
        TfrmNewFile f;
        f.FFileStorage = Local;
        f.BuildLocations();
        f.show();
        f.edbListName->setText(QStringLiteral("Family"));
        f.btnNextClick();
        EXPECT_EQ(f.CurrentCard(), 1) << Told.join(u'\n').toStdString();
        f.edbEnterPassword->setText(password);
        f.edbRetypePassword->setText(password);
        f.btnNextClick();
        return {f.CurrentCard() == 2, Told};
    }
    // The change of a database whose master password, kOld, was set the given days ago.
    TVerdict ChangeAuthentication(const QString& password, double oldPasswordAge = 30)
    {
        Told.clear();
        TPassFile db;
        db.MPHistoryItems().AddNew(kOld, 12)->Created = fl::Now() - oldPasswordAge;
        TCurFile rec;
        rec.Key = rec.KeyFromPassword(kOld, nullptr);
        TfrmChangePass form;
        form.Setup(&db, rec);
        form.show();
        form.edbOldPassword->SetText(kOld);
        form.btnNextClick();
        EXPECT_EQ(form.PageIndex(), 1) << Told.join(u'\n').toStdString();
        form.edbNewPassword->SetText(password);
        form.edbRetypeNew->SetText(password);
        form.btnNextClick();
        return {form.PageIndex() == 2, Told};
    }
    // What the minimum-age check before the change says; empty when it lets the change start.
    QString MinimumAge(double oldPasswordAge)
    {
        Told.clear();
        TPassFile db;
        db.MPHistoryItems().AddNew(kOld, 12)->Created = fl::Now() - oldPasswordAge;
        TCurFile rec;
        rec.AuthType = atPasswordOnly;
        try {
            CheckChangePassMinAge(rec, db);
        } catch (const EAbort&) {
            return Told.value(0, QStringLiteral("(refused without a word)"));
        }
        return Told.isEmpty() ? QString() : QStringLiteral("(told but let through) ") + Told.join(u'\n');
    }
    struct TCase {
        const char* What;
        QString Password;
        QString Told; // the denial, empty when the password meets the rules
    };
    void ExpectBothWizards(const std::vector<TCase>& cases)
    {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            for (bool change : {false, true}) {
                SCOPED_TRACE(change ? "change authentication" : "new database");
                const TVerdict v = change ? ChangeAuthentication(c.Password) : NewDatabase(c.Password);
                EXPECT_EQ(v.Accepted, c.Told.isEmpty());
                EXPECT_EQ(v.Told, c.Told.isEmpty() ? QStringList() : QStringList{c.Told});
            }
        }
    }

    QString Dir;
    TFileStorageItem* Local = nullptr;
    QStringList Told;
};

} // namespace

TEST_F(MasterPasswordRules, FreshInstallationAppliesTheInitialRulesAndNothingElse)
{
    ASSERT_FALSE(QFileInfo::exists(LocalPolicyFileName(DataFolder())));
    ASSERT_FALSE(LocalPolicy().Active);
    ExpectBothWizards({
        {"too short, one group", QStringLiteral("pw"),
         Denial(QStringLiteral("- it contains at least 8 characters;\r\n"
                               "- it includes characters from at least 3 of the following 4 groups:\r\n") + kGroups)},
        {"ten spaces", kTenSpaces,
         Denial(QStringLiteral("- it includes characters from at least 3 of the following 4 groups:\r\n") + kGroups)},
        {"eight characters of two groups", QStringLiteral("abcdEFGH"),
         Denial(QStringLiteral("- it includes characters from at least 3 of the following 4 groups:\r\n") + kGroups)},
        {"eight characters of three groups", QStringLiteral("abcdEF12"), QString()},
        {"long, four groups", QStringLiteral("Tr0ub4dor&3x"), QString()},
    });

    // The change also keeps the database's history and the minimum age of one day.
    const TVerdict again = ChangeAuthentication(kOld);
    EXPECT_FALSE(again.Accepted);
    ASSERT_EQ(again.Told.size(), 1);
    EXPECT_TRUE(again.Told[0].startsWith(Denial(QStringLiteral("- it must not be identical to any of the 12 "))))
        << again.Told[0].toStdString();
    EXPECT_EQ(MinimumAge(0.25), kTitle + " | You will be able to change the authentication settings in 1 day.");
    EXPECT_EQ(MinimumAge(2), QString());

    // Locations and actions stay open without a word.
    for (uint32_t feature : {pfLocationLocal, pfLocationInternet, pfLocationDropbox, pfExport, pfPrint, pfSynchronize,
                             pfExternalEncrypt, pfInstallUSB, pfReadTOTPSecrets}) {
        Told.clear();
        EXPECT_NO_THROW(LocalPolicy().CheckFeature(feature)) << std::hex << feature;
        EXPECT_TRUE(Told.isEmpty()) << std::hex << feature;
    }
    EXPECT_TRUE(IsFileLocationAllowed(flLocal));
    EXPECT_TRUE(IsLocationIdAllowed(LocationIdLocal));
    // And the options show the rules in force, open to change.
    TfrmOptions form;
    form.LoadFromSettings();
    form.show();
    EXPECT_TRUE(form.grpMasterPassword->isEnabled());
    EXPECT_EQ(form.nbPassMinLength->value(), 8);
    EXPECT_EQ(form.upMinNumberGroups->value(), 3);
    EXPECT_EQ(form.nbMinAge->value(), 1);
    EXPECT_EQ(form.nbHistory->value(), 12);
}

TEST_F(MasterPasswordRules, RulesSetInTheOptionsApplyAndOutlastARestart)
{
    SetInOptions([](TfrmOptions& f) {
        f.nbPassMinLength->setValue(20);
        f.chkMasterPasswordMeetCompexity->setChecked(false);
        f.nbMinAge->setValue(0);
        f.nbHistory->setValue(0);
    });
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted) Start();
        ASSERT_FALSE(LocalPolicy().Active);
        ExpectBothWizards({
            {"meets the initial rules only", QStringLiteral("Tr0ub4dor&3x"),
             Denial(QStringLiteral("- it contains at least 20 characters;"))},
            {"twenty characters of one group", QStringLiteral("correct horse battery"), QString()},
        });
        // No minimum age and no history any more: the same password again, at once.
        EXPECT_EQ(MinimumAge(0.01), QString());
        EXPECT_TRUE(ChangeAuthentication(kOld).Accepted) << Told.join(u'\n').toStdString();
    }
    TfrmOptions form;
    form.LoadFromSettings();
    form.show();
    EXPECT_EQ(form.nbPassMinLength->value(), 20);
    EXPECT_FALSE(form.chkMasterPasswordMeetCompexity->isChecked());
    EXPECT_EQ(form.nbMinAge->value(), 0);
}

TEST_F(MasterPasswordRules, APolicyForcesItsOwnRulesOverTheUsersOnes)
{
    // The user's own rules, kept in the options.
    SetInOptions([](TfrmOptions& f) { f.nbPassMinLength->setValue(20); });
    TPolicyContainer policy;
    policy.Active = true;
    policy.Token = ExpectedPolicyToken();
    policy.AllowedLocations->local = true;
    policy.MasterPassword->MinLength = 6;
    policy.MasterPassword->MinGroups = 2;
    policy.MasterPassword->MinAge = 3;
    QBuffer sent;
    sent.open(QIODevice::WriteOnly);
    policy.SaveToStream(sent);

    const struct {
        const char* What;
        std::function<void()> Impose;
    } sources[] = {
        {"policy file", [&] {
             LocalPolicy().Assign(policy);
             SaveLocalPolicy(DataFolder());
             Start();
         }},
        {"policy from the server", [&] {
             QFile::remove(LocalPolicyFileName(DataFolder()));
             Start();
             ASSERT_EQ(LocalPolicy().MasterPassword->MinLength, 20);
             ReplaceLocalPolicy(sent.data());
         }},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.What);
        s.Impose();
        ASSERT_TRUE(LocalPolicy().Active);
        ExpectBothWizards({
            {"too short, one group", QStringLiteral("pw"),
             Denial(QStringLiteral("- it contains at least 6 characters;\r\n"
                                   "- it includes characters from at least 2 of the following 4 groups:\r\n") + kGroups)},
            {"six characters of two groups", QStringLiteral("abc123"), QString()},
        });
        EXPECT_EQ(MinimumAge(2), kTitle + " | You will be able to change the authentication settings in 1 day.");
        TfrmOptions form;
        form.LoadFromSettings();
        form.show();
        EXPECT_EQ(form.nbPassMinLength->value(), 6);
        EXPECT_EQ(form.nbMinAge->value(), 3);
        for (QWidget* w : form.grpMasterPassword->findChildren<QWidget*>())
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // Saving the options under the policy keeps the user's own rules for a run without it.
        TFLIniFile& ini = *Dm->IniFileObject();
        SaveSettings(ini);
        ini.UpdateFile();
    }
    QFile::remove(LocalPolicyFileName(DataFolder()));
    Start();
    EXPECT_FALSE(LocalPolicy().Active);
    EXPECT_EQ(LocalPolicy().MasterPassword->MinLength, 20);
}
