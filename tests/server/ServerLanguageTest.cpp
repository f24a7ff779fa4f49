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
#include "tests/support/StylePictures.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QScopeGuard>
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

using fl::test::MemberCaption;
using fl::test::TLanguageScope;

// Supplies a table of forms to a shared check and lets the tests below switch the active language
// around windows that are already open. A switch goes through TLanguageScope where English must
// come back at the end of a block, and straight through LangDispatcher where one language has to
// follow another with no English between them. The manager comes from Create() and must exist
// before Forms() is called, because several factories hold a reference to it.
class ServerLanguageTest : public ManagerTest {
protected:
    // The forms of the table; the manager itself is checked apart (it is not made per language).
    std::vector<fl::test::TLanguageForm> Forms(TfrmManager& m)
    {
        // A row holds the class name, a factory, a reader for one caption and the German text that
        // reader must return. Some factories capture the manager or this fixture, so the table may
        // not outlive either. The casts in the readers are valid only for the widget made by the
        // same row's factory, so change the parts of a row together.
        return {
            {"TLoginServerFrame", [&m] { return std::make_unique<TLoginServerFrame>(nullptr, &m); },
             MemberCaption(&TLoginServerFrame::btnOffline), "Offline arbeiten"},
            {"TfrmChangeServerPass", [] { return std::make_unique<TfrmChangeServerPass>(); },
             [](QWidget& w) { return static_cast<TfrmChangeServerPass&>(w).labNewPassword->text(); }, "Neues Passwort:"},
            {"TfrmServerUser", [&m] { return std::make_unique<TfrmServerUser>(&m, nullptr, nullptr); },
             MemberCaption(&TfrmServerUser::btnAddPasskey), "Passkey hinzufügen"},
            {"TfrmSelectUsers", [] { return std::make_unique<TfrmSelectUsers>(); },
             [](QWidget& w) { return w.windowTitle(); }, "Benutzer und Gruppen"},
            {"TfrmCreateSharedLink", [&m, this] { return std::make_unique<TfrmCreateSharedLink>(m, nullptr, nullptr, FLink); },
             MemberCaption(&TfrmCreateSharedLink::chkApproval), "Genehmigung durch Vorgesetzte erforderlich (N von M)"},
            {"TfrmApproveSharedLink", [this] { return std::make_unique<TfrmApproveSharedLink>(FLink); },
             MemberCaption(&TfrmApproveSharedLink::btnReject), "Ablehnen"},
            {"TfrmOpenSharedLink", [&m, this] { return std::make_unique<TfrmOpenSharedLink>(m, FLink); },
             MemberCaption(&TfrmOpenSharedLink::btnOpen), "Öffnen"},
            {"TfrmConfirmReason", [] { return std::make_unique<TfrmConfirmReason>(); },
             MemberCaption(&TfrmConfirmReason::btnOK), "Löschen"},
            {"TfrmPermission", [] { return std::make_unique<TfrmPermission>(); }, MemberCaption(&TfrmPermission::btnAllow),
             "Zulassen"},
            {"TfrmTwoFactorCode", [] { return std::make_unique<TfrmTwoFactorCode>(); },
             [](QWidget& w) { return static_cast<TfrmTwoFactorCode&>(w).chkTrustThisDevice->text(); },
             "Diesem Computer vertrauen"},
            {"TfrmTwoFactorActivate", [] { return std::make_unique<TfrmTwoFactorActivate>(); },
             MemberCaption(&TfrmTwoFactorActivate::Label1), "Zwei-Faktor-Authentifizierung (2FA) aktivieren"},
            {"TfrmSelectSync", [] { return std::make_unique<TfrmSelectSync>(); },
             [](QWidget& w) { return w.findChild<QPushButton*>(QStringLiteral("btnSelect"))->text(); }, "Auswählen"},
            {"TfrmSyncFiles", [] { return std::make_unique<flsync::TfrmSyncFiles>(); },
             [](QWidget& w) { return static_cast<flsync::TfrmSyncFiles&>(w).SynchronizeButton()->text(); }, "Synchronisieren"},
        };
    }

    // Stays a default link until the picture test fills it. GoogleTest builds a new fixture object
    // for each test, so values set there do not reach the other tests.
    TSharedLink FLink;
};

TEST_F(ServerLanguageTest, EveryFormReadsInEveryLanguageWithoutSharedAccelerators)
{
    // Created before the table, since the factories in Forms(m) use this manager as their host.
    TfrmManager& m = Create();
    fl::test::CheckFormsInEveryLanguage(Forms(m));
    // The open manager switches with the language.
    for (int language : fl::test::kBuiltinLanguages) {
        // Puts the language number into the failure message; without it a clash could not be
        // traced to one turn of the loop.
        SCOPED_TRACE(language);
        const TLanguageScope scope(language);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the entries that were found.
        EXPECT_EQ(fl::test::AcceleratorClashes(&m), QStringList());
        EXPECT_EQ(fl::test::CutCaptions(&m), QStringList());
        const QString text = m.findChild<QAction*>(QStringLiteral("acServerLogoff"))->text();
        EXPECT_FALSE(text.isEmpty());
        // The exact word is pinned for German and ruled out for English, so an action whose text
        // is stuck in either language fails one of the two checks. The remaining languages only
        // need some text.
        if (language == langGerman) { EXPECT_EQ(text, QStringLiteral("Abmelden")); }
        if (language == langEnglish) { EXPECT_NE(text, QStringLiteral("Abmelden")); }
    }
}

TEST_F(ServerLanguageTest, OpenFormsFollowTheLanguageAtOnce)
{
    TfrmManager& m = Create();
    // A frame of the test's own on the same manager, so its buttons can be read without opening
    // the server view.
    TLoginServerFrame frame(nullptr, &m);
    frame.ShowLoginScreen();
    TfrmConfirmReason reason;
    // The second argument makes the reason mandatory, which is where "(required)" in the label
    // comes from. Mode and flag both have to survive the switches below.
    reason.SetMode(TConfirmReasonMode::Export, true);
    // Stops the test unless the starting text is English; the German checks would otherwise prove
    // no change.
    ASSERT_EQ(frame.btnOK->text(), QStringLiteral("LOGIN"));
    // Kept whole, because the last part of the test wants exactly this heading back and not just a
    // similar beginning.
    const QString englishHeader = m.HeaderCaption();
    ASSERT_TRUE(englishHeader.startsWith(QStringLiteral("Welcome to "))) << englishHeader.toStdString();
    {
        // Lives until the closing brace, and its end brings English back. The frame and the dialog
        // were built before it, so the texts below can only come from updating open windows.
        const TLanguageScope german(langGerman);
        // Static captions by the walker, state texts by the forms' own routines.
        EXPECT_EQ(frame.btnOffline->text(), QStringLiteral("Offline arbeiten"));
        EXPECT_EQ(frame.btnOK->text(), QStringLiteral("ANMELDEN"));
        EXPECT_EQ(frame.btnCancel->text(), QStringLiteral("OFFLINE"));
        EXPECT_EQ(frame.cbAuthMode->itemText(0), QStringLiteral("Standardauthentifizierung"));
        // The caption is translated but the item's data stays 1. Code that picks a sign-on mode
        // must go by this number, never by the text.
        EXPECT_EQ(frame.cbAuthMode->itemData(0).toInt(), 1);
        EXPECT_EQ(reason.btnOK->text(), QStringLiteral("Exportieren"));
        EXPECT_EQ(reason.lblReason->text(), QStringLiteral("Grund für das Exportieren (erforderlich):"));
        EXPECT_EQ(reason.btnCancel->text(), QStringLiteral("Abbrechen"));
        EXPECT_TRUE(m.HeaderCaption().startsWith(QStringLiteral("Willkommen bei "))) << m.HeaderCaption().toStdString();
        EXPECT_EQ(m.findChild<QAction*>(QStringLiteral("acRefresh"))->text(), QStringLiteral("Aktualisieren"));
        // Column titles come from the list's model and not from a child widget's caption, so they
        // need a check of their own.
        EXPECT_EQ(m.vtRecent->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Geöffnet"));
        // A state change afterwards keeps the language.
        frame.LoginAndGetFile(TCurFile());
        // LoginAndGetFile moved the button from OFFLINE to its cancel text, and the new state's
        // text is taken in German although the frame was built in English.
        EXPECT_EQ(frame.btnCancel->text(), QStringLiteral("ABBRECHEN"));
    }
    // Back in English every text is the English one again.
    EXPECT_EQ(frame.btnOffline->text(), QStringLiteral("Switch to Offline"));
    // CANCEL and not the offline text: the switch back translates the state the button is in now,
    // not the one it had when the German block began.
    EXPECT_EQ(frame.btnCancel->text(), QStringLiteral("CANCEL"));
    EXPECT_EQ(reason.lblReason->text(), QStringLiteral("Reason for exporting (required):"));
    EXPECT_EQ(m.HeaderCaption(), englishHeader);
    EXPECT_EQ(m.vtRecent->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Opened"));
}

// The heading over the shown location follows each switch, not only the tree beside it: English,
// then French, then Spanish without a way back, as the options do it.
TEST_F(ServerLanguageTest, TheShownLocationsHeadingFollowsEverySwitch)
{
    TfrmManager& m = Create();
    // Resets the language even when an ASSERT below leaves the test early; later tests in the same
    // process expect English.
    const auto english = qScopeGuard([] { LangDispatcher().SetActiveLanguage(langEnglish); });
    // The order of the rows matters, since each starts from the language and location the row
    // before left behind. Rows two and three keep the location and change only the language; row
    // four changes only the location, under Spanish.
    const struct {
        QString Uuid;
        int Language;
        const char* Title;
    } steps[] = {
        {kLocalUuid, langEnglish, "Local system"},     {kLocalUuid, langFrench, "Système local"},
        {kLocalUuid, langSpanish, "Sistema local"},    {kBackupUuid, langSpanish, "Copia de seguridad local"},
        {kBackupUuid, langGerman, "Lokale Sicherung"}, {kBackupUuid, langDutch, "Lokale back-up"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(fl::test::kLanguageNames[s.Language]);
        // Selects only when the location differs, because selecting again could rebuild the
        // heading and hide a missed update. In the French row the local system is still selected
        // from the English one, so only the switch can change its title.
        if (!m.SelectedNode() || m.SelectedNode()->UUID != s.Uuid) m.SelectLocationByUuid(s.Uuid);
        LangDispatcher().SetActiveLanguage(s.Language);
        ASSERT_TRUE(m.SelectedNode());
        // The switch must keep the selection; a rebuilt tree that fell back to another node would
        // fail here.
        EXPECT_EQ(m.SelectedNode()->UUID, s.Uuid);
        EXPECT_EQ(m.SelectedNode()->Caption, QString::fromUtf8(s.Title));
        // The tree's caption and the heading are compared with the same title, so one of them
        // lagging behind is caught.
        EXPECT_EQ(m.HeaderCaption(), QString::fromUtf8(s.Title));
    }
    // Home shows its welcome in the language of the last switch.
    m.SelectLocation(LocationIdHome);
    // The loop ended in Dutch, so Home was opened in Dutch and has to change to French while it is
    // shown.
    LangDispatcher().SetActiveLanguage(langFrench);
    EXPECT_TRUE(m.HeaderCaption().startsWith(QStringLiteral("Bienvenue"))) << m.HeaderCaption().toStdString();
}

// Pictures for the readers ("screenshots/" beside the test program): the approval of a secret one
// supervisor must approve, in the four translations, and the Home tab's heading after English,
// French and Spanish in turn.
TEST_F(ServerLanguageTest, PicturesOfAQuorumOfOneAndOfTheHeadingAfterASwitch)
{
    const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // Events are processed between show and grab so that pending layout and paint work is done
    // before the picture is taken. An ASSERT inside a lambda leaves only the lambda, so the test
    // itself goes on with the next picture.
    auto keep = [&folder](QWidget& w, const QString& name) {
        w.show();
        QApplication::processEvents();
        const QImage picture = w.grab().toImage();
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_TRUE(pictures::Varied(picture)) << name.toStdString();
        EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        w.hide();
    };
    FLink.DBName = QStringLiteral("team.frld");
    FLink.EntryPath = QStringLiteral("Mail\\imap");
    FLink.EntryUser = QStringLiteral("admin");
    // One approval out of one supervisor selects the sentence in the singular that the table below
    // expects. Both numbers must be set before the dialog is built from the link.
    FLink.QuorumN = 1;
    FLink.QuorumM = 1;
    const struct {
        int Language;
        const char* Code;
        const char* Quorum;
    } quorums[] = {
        {langGerman, "de", "Dieses Geheimnis muss vom festgelegten Vorgesetzten genehmigt werden."},
        {langFrench, "fr", "Ce secret doit être approuvé par le superviseur désigné."},
        {langSpanish, "es", "Este secreto requiere la aprobación del supervisor designado."},
        {langDutch, "nl", "Dit geheim moet worden goedgekeurd door de aangewezen supervisor."},
    };
    for (const auto& q : quorums) {
        // Opened before the dialog, so here the text is right from construction, unlike the tests
        // that switch under an open form.
        const TLanguageScope scope(q.Language);
        TfrmApproveSharedLink d(FLink);
        EXPECT_EQ(d.lblQuorum->text(), QString::fromUtf8(q.Quorum));
        keep(d, QStringLiteral("quorum-of-one-") + QLatin1String(q.Code));
    }

    TfrmManager& m = Create();
    const auto english = qScopeGuard([] { LangDispatcher().SetActiveLanguage(langEnglish); });
    m.resize(900, 560);
    m.SelectLocationByUuid(kLocalUuid);
    // Direct switches instead of a TLanguageScope, which would return to English between French
    // and Spanish and skip the very sequence the picture is to show.
    for (int language : {langFrench, langSpanish})
        LangDispatcher().SetActiveLanguage(language);
    EXPECT_EQ(m.HeaderCaption(), QStringLiteral("Sistema local"));
    keep(m, QStringLiteral("home-heading-after-switch-es"));
}

// The identity code's errors read in the active language.
TEST(IdentityTexts, ATokenErrorReadsInTheActiveLanguage)
{
    // Returns the message as read at the moment of the failure, so calling it again after a switch
    // shows the new language.
    auto failure = [] {
        try {
            // Three parts separated by dots, as a compact JWS needs, so the split succeeds and the
            // decoding has to object: "!" is outside the base64url alphabet.
            fl::ParseCompactJws("a.b!.c");
        } catch (const fl::EJoseError& e) {
            return e.Message();
        }
        // Reached only when nothing was thrown; the empty string then fails the comparisons below.
        return QString();
    };
    EXPECT_EQ(failure(), QStringLiteral("Invalid base64url text."));
    const TLanguageScope dutch(langDutch);
    EXPECT_EQ(failure(), LangDispatcher().Lookup(QStringLiteral("TIdentityTexts"), QStringLiteral("txtInvalidBase64"),
                                                 langDutch));
    // A lookup that fell back to English would satisfy the check above with English on both sides.
    // This one rules that out.
    EXPECT_NE(failure(), QStringLiteral("Invalid base64url text."));
}

} // namespace

// The server card's title says the server's state in the language, online and offline, in the
// words the sign-in frame uses for it, and follows a change of language with the card in sight.
TEST_F(ServerLanguageTest, TheServerCardTitleSaysItsStateInTheLanguage)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kServerUuid);
    // Both states run through all the languages, with the card selected anew after each change of
    // state and then left alone while the languages change.
    for (const bool offline : {false, true}) {
        m.SetServerOffline(offline);
        m.SelectLocationByUuid(kServerUuid);
        for (const int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(std::string(fl::test::kLanguageNames[language]) + (offline ? " offline" : " online"));
            const fl::test::TLanguageScope scope(language);
            // The offline word is borrowed from the sign-in frame and put in capitals, while the
            // online word is used as stored. In English the title begins "ONLINE - ".
            const QString state = offline ? LangText("TLoginServerFrame", "txtOffline").toUpper()
                                          : LangText("TfrmManager", "txtOnline");
            EXPECT_EQ(m.HeaderCaption(), state + QStringLiteral(" - FL Enterprise Server [vault.example:25019]"));
            // Limited to these two because the word may be the same elsewhere: the German sign-in
            // button also reads OFFLINE.
            if (language == langFrench || language == langSpanish) {
                EXPECT_FALSE(m.HeaderCaption().startsWith(offline ? QStringLiteral("OFFLINE") : QStringLiteral("ONLINE")));
            }
        }
    }
}
