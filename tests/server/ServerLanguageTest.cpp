// The enterprise-server forms in every built-in language: no accelerator shared within a window,
// the texts really switched, and an open form that follows a change of language at once.
#include "ManagerTestEnv.h"
#include "server/flChangeServerPassword.h"
#include "server/flConfirmReason.h"
#include "server/flLoginServer.h"
#include "shell/flPermission.h"
#include "server/flSelectSync.h"
#include "server/flServerUser.h"
#include "server/flSharedLinkForms.h"
#include "server/flSharedLinks.h"
#include "server/flSyncDialog.h"
#include "server/flTwoFactorActivate.h"
#include "server/flTwoFactorCode.h"
#include "identity/flJose.h"
#include "tests/support/LanguageChecks.h"

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QRegularExpression>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>

namespace {

using fl::test::TLanguageScope;

class ServerLanguageTest : public ManagerTest {
protected:
    // A form of the table: how it is made and one of its texts.
    struct TForm {
        const char* Name;
        std::function<std::unique_ptr<QWidget>()> Make;
        std::function<QString(QWidget&)> Probe;
        const char* German;
    };

    template <class Form, class Child>
    static std::function<QString(QWidget&)> TextOf(Child* Form::*member)
    {
        return [member](QWidget& w) {
            Child* c = static_cast<Form&>(w).*member;
            if constexpr (std::is_base_of_v<QAbstractButton, Child> || std::is_base_of_v<QLabel, Child>)
                return c->text();
            else
                return c->title();
        };
    }

    std::vector<TForm> Forms()
    {
        TfrmManager& m = Create();
        return {
            {"TfrmManager", [] { return std::unique_ptr<QWidget>(); },
             [&m](QWidget&) { return m.findChild<QAction*>(QStringLiteral("acServerLogoff"))->text(); }, "Abmelden"},
            {"TLoginServerFrame", [&m] { return std::make_unique<TLoginServerFrame>(nullptr, &m); },
             TextOf(&TLoginServerFrame::btnOffline), "Offline arbeiten"},
            {"TfrmChangeServerPass", [] { return std::make_unique<TfrmChangeServerPass>(); },
             [](QWidget& w) { return static_cast<TfrmChangeServerPass&>(w).labNewPassword->text(); }, "Neues Passwort:"},
            {"TfrmServerUser", [&m] { return std::make_unique<TfrmServerUser>(&m, nullptr, nullptr); },
             TextOf(&TfrmServerUser::btnAddPasskey), "Passkey hinzufügen"},
            {"TfrmSelectUsers", [] { return std::make_unique<TfrmSelectUsers>(); },
             [](QWidget& w) { return w.windowTitle(); }, "Benutzer und Gruppen"},
            {"TfrmCreateSharedLink", [&m, this] { return std::make_unique<TfrmCreateSharedLink>(m, nullptr, nullptr, FLink); },
             TextOf(&TfrmCreateSharedLink::chkApproval), "Genehmigung durch Vorgesetzte erforderlich (N von M)"},
            {"TfrmApproveSharedLink", [this] { return std::make_unique<TfrmApproveSharedLink>(FLink); },
             TextOf(&TfrmApproveSharedLink::btnReject), "Ablehnen"},
            {"TfrmOpenSharedLink", [&m, this] { return std::make_unique<TfrmOpenSharedLink>(m, FLink); },
             TextOf(&TfrmOpenSharedLink::btnOpen), "Öffnen"},
            {"TfrmConfirmReason", [] { return std::make_unique<TfrmConfirmReason>(); },
             TextOf(&TfrmConfirmReason::btnOK), "Löschen"},
            {"TfrmPermission", [] { return std::make_unique<TfrmPermission>(); }, TextOf(&TfrmPermission::btnAllow),
             "Zulassen"},
            {"TfrmTwoFactorCode", [] { return std::make_unique<TfrmTwoFactorCode>(); },
             [](QWidget& w) { return static_cast<TfrmTwoFactorCode&>(w).chkTrustThisDevice->text(); },
             "Diesem Computer vertrauen"},
            {"TfrmTwoFactorActivate", [] { return std::make_unique<TfrmTwoFactorActivate>(); },
             TextOf(&TfrmTwoFactorActivate::Label1), "Zwei-Faktor-Authentifizierung (2FA) aktivieren"},
            {"TfrmSelectSync", [] { return std::make_unique<TfrmSelectSync>(); },
             [](QWidget& w) { return w.findChild<QPushButton*>(QStringLiteral("btnSelect"))->text(); }, "Auswählen"},
            {"TfrmSyncFiles", [] { return std::make_unique<flsync::TfrmSyncFiles>(); },
             [](QWidget& w) { return static_cast<flsync::TfrmSyncFiles&>(w).SynchronizeButton()->text(); }, "Synchronisieren"},
        };
    }

    TSharedLink FLink;
};

TEST_F(ServerLanguageTest, EveryFormReadsInEveryLanguageWithoutSharedAccelerators)
{
    for (const TForm& f : Forms()) {
        SCOPED_TRACE(f.Name);
        for (int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(language);
            const TLanguageScope scope(language);
            // Made in the language, as a form opened after the change.
            std::unique_ptr<QWidget> made = f.Make();
            QWidget& form = made ? *made : *Manager;
            EXPECT_TRUE(fl::test::AcceleratorClashes(&form).isEmpty())
                << fl::test::AcceleratorClashes(&form).join(u'\n').toStdString();
            // At its first-use size no caption is cut.
            if (made) {
                made->show();
                QApplication::processEvents();
            }
            EXPECT_TRUE(fl::test::CutCaptions(&form).isEmpty()) << fl::test::CutCaptions(&form).join(u'\n').toStdString();
            const QString text = f.Probe(form);
            EXPECT_FALSE(text.isEmpty());
            if (language == langGerman) { EXPECT_EQ(text, QString::fromUtf8(f.German)); }
            if (language == langEnglish) { EXPECT_NE(text, QString::fromUtf8(f.German)); }
        }
    }
}

TEST_F(ServerLanguageTest, OpenFormsFollowTheLanguageAtOnce)
{
    TfrmManager& m = Create();
    TLoginServerFrame frame(nullptr, &m);
    frame.ShowLoginScreen();
    TfrmConfirmReason reason;
    reason.SetMode(TConfirmReasonMode::Export, true);
    ASSERT_EQ(frame.btnOK->text(), QStringLiteral("LOGIN"));
    const QString englishHeader = m.HeaderCaption();
    ASSERT_TRUE(englishHeader.startsWith(QStringLiteral("Welcome to "))) << englishHeader.toStdString();
    {
        const TLanguageScope german(langGerman);
        // Static captions by the walker, state texts by the forms' own routines.
        EXPECT_EQ(frame.btnOffline->text(), QStringLiteral("Offline arbeiten"));
        EXPECT_EQ(frame.btnOK->text(), QStringLiteral("ANMELDEN"));
        EXPECT_EQ(frame.btnCancel->text(), QStringLiteral("OFFLINE"));
        EXPECT_EQ(frame.cbAuthMode->itemText(0), QStringLiteral("Standardauthentifizierung"));
        EXPECT_EQ(frame.cbAuthMode->itemData(0).toInt(), 1);
        EXPECT_EQ(reason.btnOK->text(), QStringLiteral("Exportieren"));
        EXPECT_EQ(reason.lblReason->text(), QStringLiteral("Grund für das Exportieren (erforderlich):"));
        EXPECT_EQ(reason.btnCancel->text(), QStringLiteral("Abbrechen"));
        EXPECT_TRUE(m.HeaderCaption().startsWith(QStringLiteral("Willkommen bei "))) << m.HeaderCaption().toStdString();
        EXPECT_EQ(m.findChild<QAction*>(QStringLiteral("acRefresh"))->text(), QStringLiteral("Aktualisieren"));
        EXPECT_EQ(m.vtRecent->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Geöffnet"));
        // A state change afterwards keeps the language.
        frame.LoginAndGetFile(TCurFile());
        EXPECT_EQ(frame.btnCancel->text(), QStringLiteral("ABBRECHEN"));
    }
    // Back in English every text is the English one again.
    EXPECT_EQ(frame.btnOffline->text(), QStringLiteral("Switch to Offline"));
    EXPECT_EQ(frame.btnCancel->text(), QStringLiteral("CANCEL"));
    EXPECT_EQ(reason.lblReason->text(), QStringLiteral("Reason of exporting (required):"));
    EXPECT_EQ(m.HeaderCaption(), englishHeader);
    EXPECT_EQ(m.vtRecent->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Opened"));
}

// The identity code's errors read in the active language.
TEST(IdentityTexts, ATokenErrorReadsInTheActiveLanguage)
{
    auto failure = [] {
        try {
            fl::ParseCompactJws("a.b!.c");
        } catch (const fl::EJoseError& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(failure(), QStringLiteral("Invalid base64url text."));
    const TLanguageScope dutch(langDutch);
    EXPECT_EQ(failure(), LangDispatcher().Lookup(QStringLiteral("TIdentityTexts"), QStringLiteral("txtInvalidBase64"),
                                                 langDutch));
    EXPECT_NE(failure(), QStringLiteral("Invalid base64url text."));
}

} // namespace
