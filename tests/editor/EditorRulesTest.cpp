// Validation on OK, the discard question on Cancel, the server steps, the page sets and the
// masking of secrets.
#include "EditorTestEnv.h"

#include "model/flModelUtils.h"
#include "services/XPStdCtrls.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "shell/flPasswordPolicy.h"
#include "tests/support/LanguageChecks.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

TEST_F(EditorTest, RefusedValuesKeepTheDialogWithTheirBalloon)
{
    TInfo2Item* info = db->Passwords().AddEntry(icInformation);
    info->SetID("info");
    QString first, second, counter;
    QPalette::ColorRole role = QPalette::WindowText;
    QColor tooLongColour;
    EXPECT_TRUE(Modify(info, [&](TfrmNewModPasswd& f) {
        f.edtDescription->setText("   ");
        f.btnOK->click();
        first = Balloon();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.PageControl1->currentWidget(), f.tsGeneral);
        f.edtDescription->setText("info");
        f.edtInformationText->setPlainText(QString(16385, 'x'));
        f.btnOK->click();
        second = Balloon();
        EXPECT_TRUE(f.isVisible());
        QLabel* label = f.edtInformationText->parentWidget()->findChild<QLabel*>();
        counter = label->text();
        tooLongColour = label->palette().color(role);
        f.edtInformationText->setPlainText(QString(16384, 'x'));
        f.btnOK->click();
    }));
    EXPECT_EQ(first, "<b>Warning</b><br>Please enter description for the entry.\n\n");
    EXPECT_EQ(second, "<b>Warning</b><br>The field length exceeds the maximum allowed length.\n\n");
    EXPECT_EQ(counter, "Content:\n[16385 / 16384]");
    EXPECT_EQ(tooLongColour, QColor(Qt::red));
    EXPECT_EQ(info->Fields()[0]->GetValue().size(), 16384);
    EXPECT_FALSE(StayedOpen);

    // Conditional access: a warning needs its text, the critical level its verification text.
    QStringList balloons;
    EXPECT_TRUE(Modify(info, [&](TfrmNewModPasswd& f) {
        f.chkShowWarning->setChecked(true);
        f.btnOK->click();
        balloons << Balloon();
        f.memWarningMessage->setPlainText("careful");
        f.rbWarningLevel4->setChecked(true);
        f.btnOK->click();
        balloons << Balloon();
        EXPECT_EQ(f.PageControl1->currentWidget(), f.tsConditional);
        f.edtWarningVerification->setText("yes");
        f.btnOK->click();
    }));
    EXPECT_EQ(balloons, QStringList({"<b>Warning</b><br>Please enter a text.\n\n",
                                     "<b>Warning</b><br>Please enter a text.\n\n"}));
    EXPECT_EQ(info->WarnMsg(), "careful");
    EXPECT_EQ(info->WarnLvl(), 3);
    EXPECT_EQ(info->WarnVerify(), "yes");
}

TEST_F(EditorTest, PolicyTestOnlyForAChangedPassword)
{
    db->PolicyForce = true;
    db->PolicyMinLength = 10;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    e->SetPass("short");
    e->SetEDate(fl::EncodeDate(2040, 1, 1));
    auto setPass = [](const QString& p) { return [p](TfrmNewModPasswd& f) { f.edtPassword->SetText(p); f.btnOK->click(); }; };

    // Unchanged: no test even though the policy refuses it.
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_TRUE(Messages.isEmpty());
    // Changed and refused: the dialog stays on the password.
    Answer = mrNo;
    EXPECT_FALSE(Modify(e, setPass("tiny")));
    EXPECT_TRUE(StayedOpen);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith("Password Policy Warning|The password does not comply with the Password "
                                       "Policy. The password entered is too short. Please use at least 10 characters."));
    EXPECT_EQ(e->GetPass(), "short");
    // Continued with "ignore": stored, marked, and the expiry restarts.
    Messages.clear();
    Answer = mrYes;
    TickVerification = true;
    EXPECT_TRUE(Modify(e, setPass("tiny")));
    EXPECT_EQ(e->GetPass(), "tiny");
    EXPECT_TRUE(e->MarkAsSafe());
    EXPECT_EQ(e->EDate(), DefaultExpiryDate());
    // Marked as safe: never tested again.
    Messages.clear();
    EXPECT_TRUE(Modify(e, setPass("x")));
    EXPECT_TRUE(Messages.isEmpty());

    // Never for a link, whose password is its master's.
    TInfo2Item* link = db->Passwords().AddEntry(icPassword);
    link->SetID("link");
    link->SetIsLink(true);
    link->SetLinkedItem(e->FingerPrint());
    e->SetMarkAsSafe(false);
    Messages.clear();
    EXPECT_TRUE(Modify(link, setPass("other")));
    EXPECT_TRUE(Messages.isEmpty());

    // A new entry keeps the date of its Expires row.
    TInfo2Item* n = db->Passwords().AddEntry(icPassword);
    TickVerification = false;
    EXPECT_TRUE(AddNew(n, [](TfrmNewModPasswd& f) {
        f.edtDescription->setText("n");
        f.dtExpiresOn->SetChecked(true);
        f.dtExpiresOn->Edit()->setDate(QDate(2033, 3, 3));
        f.edtPassword->SetText("tiny");
        f.btnOK->click();
    }));
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_EQ(n->EDate(), fl::EncodeDate(2033, 3, 3));
}

TEST_F(EditorTest, PasswordPolicyMessages)
{
    TPassFile p;
    p.DictionaryCheck = false;
    p.PolicyForce = true;
    struct Row {
        int MinLength;
        bool AtLeast;
        int MinGroups, Selected;
        QString Password, Expected;
    };
    const QString head = "The password does not comply with the Password Policy. Please make sure it includes ";
    const QString comply = head + "characters from at least %1 of the following %2 groups:";
    const QString complyAll = head + "characters from each of the following %1 groups:";
    const QString complyOne = head + "characters from the following group:";
    const QString upper = "\r\n - UPPERCASE letters (A, B, C, ...)", digits = "\r\n - Numerals (1, 2, 3, ...)",
                  symbols = "\r\n - Special symbols (&, !, #, ...)";
    const std::vector<Row> rows = {
        {10, false, 0, 3, "abcdefghij", complyOne + upper},
        {10, false, 0, 3, "abcdefghiJ", ""},
        {4, true, 3, 15, "aB3d", ""},
        {4, true, 3, 15, "abcd", comply.arg(2).arg(3) + upper + digits + symbols},
        // Every selected group still missing is needed: all of them, not "3 of the following 3".
        {4, false, 0, 15, "abcd", complyAll.arg(3) + upper + digits + symbols},
        {4, true, 4, 15, "abcd", complyAll.arg(3) + upper + digits + symbols},
        // Only the selected groups count: the symbol, not selected, stands in for none of them.
        {4, true, 2, 7, "qzxvkwpjfhty!", comply.arg(1).arg(2) + upper + digits},
        {4, true, 2, 7, "qzxvkwpjfhtY!", ""},
        {4, true, 3, 7, "qzxvkwpjfhtY!", complyOne + digits},
        {4, true, 1, 4, "qzxvkwpjfhty!", complyOne + digits},
        // More groups asked than are selected (a file the dialogs did not write): the selected ones.
        {4, true, 4, 3, "abcd", complyOne + upper},
        {4, true, 4, 3, "abcD", ""},
        {10, true, 1, 15, "aB3!aB3!a",
         "The password does not comply with the Password Policy. The password entered is too short. Please use at "
         "least 10 characters."},
    };
    for (const Row& r : rows) {
        p.PolicyMinLength = r.MinLength;
        p.PolicyIncludeAtLeast = r.AtLeast;
        p.PolicyMinGroups = r.MinGroups;
        p.PolicySelectedGroups = r.Selected;
        EXPECT_EQ(PasswordPolicyMessage(p, r.Password), r.Expected) << r.Password.toStdString();
    }
    p.PolicyForce = false;
    EXPECT_EQ(PasswordPolicyMessage(p, "a"), "");
}

// The same message in each language: lower-case letters, capitals and digits selected, at least
// two, and a password of small letters and a symbol (a group not selected): one more group of
// the two listed; with "all selected", both of them.
TEST_F(EditorTest, PasswordPolicyMessagesCountTheListedGroupsInEveryLanguage)
{
    TPassFile p;
    p.DictionaryCheck = false;
    p.PolicyForce = true;
    p.PolicyMinLength = 4;
    p.PolicyIncludeAtLeast = true;
    p.PolicyMinGroups = 3;
    p.PolicySelectedGroups = 7;
    const struct {
        int Language;
        const char* Some; // 1 of the 2 groups listed
        const char* All;  // both of the 2 groups listed
    } rows[] = {
        {langEnglish, "characters from at least 1 of the following 2 groups:", "characters from each of the following 2 groups:"},
        {langGerman, "Zeichen aus mindestens 1 der folgenden 2 Zeichengruppen enthält:", "Zeichen aus jeder der folgenden 2 Zeichengruppen enthält:"},
        {langFrench, "des caractères d'au moins 1 des 2 groupes suivants\u00A0:", "des caractères de chacun des 2 groupes suivants\u00A0:"},
        {langSpanish, "caracteres de al menos 1 de los siguientes 2 grupos:", "caracteres de cada uno de los siguientes 2 grupos:"},
        {langDutch, "tekens uit ten minste 1 van de volgende 2 tekengroepen bevat:", "tekens uit elk van de volgende 2 tekengroepen bevat:"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Language);
        const fl::test::TLanguageScope scope(r.Language);
        const QString listed = QStringLiteral("\r\n") + LangText("flPasswordPolicy", "txtGroupUpper") +
                               QStringLiteral("\r\n") + LangText("flPasswordPolicy", "txtGroupNumerals");
        p.PolicyMinGroups = 2;
        const QString some = PasswordPolicyMessage(p, "qzxvkwpjfhty!");
        EXPECT_TRUE(some.endsWith(QString::fromUtf8(r.Some) + listed)) << some.toStdString();
        p.PolicyMinGroups = 1;
        EXPECT_EQ(PasswordPolicyMessage(p, "qzxvkwpjfhty!"), QString());
        p.PolicyMinGroups = 2;
        p.PolicyIncludeAtLeast = false;
        const QString all = PasswordPolicyMessage(p, "qzxvkwpjfhty!");
        EXPECT_TRUE(all.endsWith(QString::fromUtf8(r.All) + listed)) << all.toStdString();
        p.PolicyIncludeAtLeast = true;
    }
}

// The master-password rules and an entry's password policy name the groups a password lacks in one
// wording in every language: one group in the singular, all of several as each of them, some as
// their count; and the length in characters. Both run on a password of blanks, which is in no
// group, so both need the same groups.
TEST_F(EditorTest, MasterPasswordAndEntryRulesNameTheGroupsAlikeInEveryLanguage)
{
    enum { Lower = 1, Upper = 2, Digits = 4, Symbols = 8 };
    const struct {
        const char* Name;
        int Selected;
        bool AtLeast;
        int Needed;
    } cases[] = {
        {"1 of 1", Digits, false, 1},
        {"3 of 3", Upper | Digits | Symbols, false, 3},
        {"1 of 2", Upper | Digits, true, 1},
    };
    const struct {
        int Language;
        const char* Groups[3]; // the words of each case above
        const char* Length;    // of 8 characters
    } rows[] = {
        {langEnglish,
         {"characters from the following group:", "characters from each of the following 3 groups:",
          "characters from at least 1 of the following 2 groups:"},
         "at least 8 characters"},
        {langGerman,
         {"Zeichen aus der folgenden Zeichengruppe", "Zeichen aus jeder der folgenden 3 Zeichengruppen",
          "Zeichen aus mindestens 1 der folgenden 2 Zeichengruppen"},
         "mindestens 8 Zeichen"},
        {langFrench,
         {"des caractères du groupe suivant\u00A0:", "des caractères de chacun des 3 groupes suivants\u00A0:",
          "des caractères d'au moins 1 des 2 groupes suivants\u00A0:"},
         "au moins 8 caractères"},
        {langSpanish,
         {"caracteres del siguiente grupo:", "caracteres de cada uno de los siguientes 3 grupos:",
          "caracteres de al menos 1 de los siguientes 2 grupos:"},
         "al menos 8 caracteres"},
        {langDutch,
         {"tekens uit de volgende tekengroep", "tekens uit elk van de volgende 3 tekengroepen",
          "tekens uit ten minste 1 van de volgende 2 tekengroepen"},
         "ten minste 8 tekens"},
    };
    const QString blanks(9, u' ');
    auto masterMessage = [](const TPolicyContainer& policy, const QString& password) {
        try {
            policy.CheckPassword(password);
        } catch (const EFLBadRequest& e) {
            return e.Message();
        }
        return QString();
    };
    for (const auto& r : rows) {
        const fl::test::TLanguageScope scope(r.Language);
        const char* language = fl::test::kLanguageNames[r.Language];
        for (size_t c = 0; c < std::size(cases); ++c) {
            TPolicyContainer policy;
            policy.MasterPassword->MinLength = 0;
            policy.MasterPassword->SelectedGroups = uint32_t(cases[c].Selected);
            policy.MasterPassword->IncludeAtLeast = cases[c].AtLeast;
            policy.MasterPassword->MinGroups = cases[c].Needed;
            TPassFile entryPolicy;
            entryPolicy.DictionaryCheck = false;
            entryPolicy.PolicyForce = true;
            entryPolicy.PolicyMinLength = 0;
            entryPolicy.PolicySelectedGroups = cases[c].Selected;
            entryPolicy.PolicyIncludeAtLeast = cases[c].AtLeast;
            entryPolicy.PolicyMinGroups = cases[c].Needed;
            const QString words = QString::fromUtf8(r.Groups[c]);
            const QString master = masterMessage(policy, blanks);
            const QString entry = PasswordPolicyMessage(entryPolicy, blanks);
            EXPECT_TRUE(master.contains(words)) << language << ", " << cases[c].Name << ": " << master.toStdString();
            EXPECT_TRUE(entry.contains(words)) << language << ", " << cases[c].Name << ": " << entry.toStdString();
        }
        TPolicyContainer policy;
        policy.MasterPassword->MinLength = 8;
        policy.MasterPassword->MeetCompexity = false;
        TPassFile entryPolicy;
        entryPolicy.DictionaryCheck = false;
        entryPolicy.PolicyForce = true;
        entryPolicy.PolicyMinLength = 8;
        const QString words = QString::fromUtf8(r.Length);
        EXPECT_TRUE(masterMessage(policy, QStringLiteral("ab")).contains(words)) << language << ": "
                                                                                 << masterMessage(policy, QStringLiteral("ab")).toStdString();
        EXPECT_TRUE(PasswordPolicyMessage(entryPolicy, QStringLiteral("ab")).contains(words)) << language;
    }
}

TEST_F(EditorTest, CancelAsksForAChangedEntryAndLeavesTheDatabaseAsItWas)
{
    TInfo2Item* folder = db->Passwords().AddEntry(icPassword);
    folder->SetIsGroup(true);
    folder->SetID("folder");
    TInfo2Item* id = folder->SubItems().AddEntry(icIdentity);
    id->SetID("person");
    id->SetLogin("kept-login");
    id->SetURL("https://kept.example");
    TInfo2Item* card = db->Passwords().AddEntry(icCreditCard);
    card->SetID("card");
    card->Fields()[0]->SetValue(QString());
    card->SetEDate(fl::EncodeDate(2030, 4, 1));
    Reload();
    const QByteArray before = Save();

    TInfo2Item* person = db->Passwords().Find("folder")->SubItems().Find("person");
    // The identity shows values in place of its empty ones: Cancel asks, Cancel keeps it open,
    // Yes discards.
    Answer = mrCancel;
    EXPECT_FALSE(Modify(person, [](TfrmNewModPasswd& f) { f.btnCancel->click(); }));
    EXPECT_TRUE(StayedOpen);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], "The entry has been modified. Are you sure you want to discard the changes?");
    // Titled with the application title, as every other message box.
    ASSERT_EQ(Captions.size(), 1);
    EXPECT_EQ(Captions[0], QCoreApplication::applicationName());
    Answer = mrYes;
    EXPECT_FALSE(Modify(person, [](TfrmNewModPasswd& f) { f.btnCancel->click(); }));
    EXPECT_FALSE(StayedOpen);
    EXPECT_EQ(person->GetLogin(), "kept-login");
    EXPECT_TRUE(WithoutSaveTime(Save()) == WithoutSaveTime(before));
    // OK stores what the rows show: the user name and URL follow the empty fields.
    EXPECT_TRUE(Modify(person, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_EQ(person->GetLogin(), "");
    EXPECT_EQ(person->GetURL(), "");
    EXPECT_EQ(person->Fields()[13]->GetValue(), QString::number(int64_t(fl::Date())));
    Reload();
    const QByteArray withPerson = Save();

    // The credit card's added values stay; nothing else changed.
    Messages.clear();
    EXPECT_FALSE(Modify(Find("card"), [](TfrmNewModPasswd& f) { f.btnCancel->click(); }));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(Find("card")->Fields()[0]->GetValue(), "0");
    EXPECT_EQ(Find("card")->Fields()[3]->GetValue(), "04/2030");
    EXPECT_FALSE(WithoutSaveTime(Save()) == WithoutSaveTime(withPerson));

    // A new entry goes without a question.
    Messages.clear();
    TInfo2Item* fresh = db->Passwords().AddEntry(icPassword);
    EXPECT_FALSE(AddNew(fresh, [](TfrmNewModPasswd& f) {
        f.edtDescription->setText("typed");
        f.btnCancel->click();
    }));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_FALSE(StayedOpen);
}

// Texts with Windows line breaks (CR LF, as an import from Windows gives them), and a lone CR,
// in every kind of text box of the editor: opening the entry changes none of them. Escape asks
// nothing; OK sends the server no update and leaves every byte, also in the version it records;
// a text the user did edit is still stored.
TEST_F(EditorTest, TextsWithWindowsLineBreaksAreNotChangedByOpeningTheEntry)
{
    view.Cur.Location = flFRDServer; // a changed entry is sent to the server, an unchanged one not
    db->KeepHistory = true;
    const QString crlf = QStringLiteral("first line\r\nsecond line\rthird\r\n");
    TInfo2Item* password = db->Passwords().AddEntry(icPassword);
    password->SetID("password");
    password->SetComment(crlf);
    TInfo2Item* licence = db->Passwords().AddEntry(icLicense);
    licence->SetID("licence");
    licence->Fields()[3]->SetValue(QStringLiteral("AAAA-BBBB\r\nCCCC-DDDD"));
    // Purchase date and expiry text as the editor writes them, so that only the key differs.
    licence->Fields()[9]->SetValue(QStringLiteral("45000"));
    licence->Fields()[12]->SetValue(QStringLiteral("Never"));
    licence->SetComment(crlf);
    TInfo2Item* note = db->Passwords().AddEntry(icInformation);
    note->SetID("note");
    note->Fields()[0]->SetValue(QStringLiteral("a note\r\nover two lines"));
    note->SetComment(crlf);
    Reload();
    using V = std::vector<int>;
    const auto texts = [](const TInfo2Item* e) {
        QStringList all{e->GetComment()};
        for (const auto& field : e->Fields())
            all << field->GetValue();
        return all;
    };
    const auto escape = [](TfrmNewModPasswd& f) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&f, &key);
    };

    for (const char* id : {"password", "licence", "note"}) {
        SCOPED_TRACE(id);
        TInfo2Item* e = Find(QString::fromLatin1(id));
        ASSERT_NE(e, nullptr);
        const QStringList before = texts(e);
        ASSERT_TRUE(e->GetComment().contains(QStringLiteral("\r\n")));
        const QByteArray saved = WithoutSaveTime(Save());

        Messages.clear();
        Answer = mrCancel; // a question would keep the editor open
        manager.Requests.clear();
        EXPECT_FALSE(Modify(e, escape));
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(StayedOpen);
        EXPECT_EQ(texts(e), before);
        EXPECT_TRUE(WithoutSaveTime(Save()) == saved);

        manager.Requests.clear();
        EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
        EXPECT_EQ(manager.Requests, V({0x19103, 0x19104}));
        EXPECT_TRUE(Messages.isEmpty());
        EXPECT_EQ(texts(e), before);
        ASSERT_EQ(e->HistoryCount(), 1);
        EXPECT_EQ(texts(e->HistoryItems()[0]), before);
    }

    // A comment the user edits is stored as the box shows it, and sent.
    TInfo2Item* e = Find(QStringLiteral("password"));
    manager.Requests.clear();
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) {
        f.memComments->moveCursor(QTextCursor::End);
        f.memComments->insertPlainText(QStringLiteral("added"));
        f.btnOK->click();
    }));
    EXPECT_EQ(e->GetComment(), QStringLiteral("first line\nsecond line\nthird\nadded"));
    EXPECT_EQ(manager.Requests, V({0x19103, 0x19101, 0x19104}));
    // Typed back to what it showed, it is the stored text again.
    manager.Requests.clear();
    Messages.clear();
    e->SetComment(crlf);
    EXPECT_FALSE(Modify(e, [](TfrmNewModPasswd& f) {
        f.memComments->insertPlainText(QStringLiteral("x"));
        f.memComments->textCursor().deletePreviousChar();
        f.btnCancel->click();
    }));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(e->GetComment(), crlf);
}

TEST_F(EditorTest, ServerSteps)
{
    view.Cur.Location = flFRDServer;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    using V = std::vector<int>;
    // Unchanged: lock and unlock only.
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_EQ(manager.Requests, V({0x19103, 0x19104}));
    // Changed: the update between them.
    manager.Requests.clear();
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.edtUser->setText("u"); f.btnOK->click(); }));
    EXPECT_EQ(manager.Requests, V({0x19103, 0x19101, 0x19104}));
    // A refused update keeps the dialog open with the server's text.
    manager.Requests.clear();
    manager.UpdateAnswer = false;
    EXPECT_FALSE(Modify(e, [](TfrmNewModPasswd& f) { f.edtUser->setText("v"); f.btnOK->click(); }));
    EXPECT_TRUE(StayedOpen);
    EXPECT_EQ(Messages.value(0), manager.Response);
    EXPECT_EQ(e->GetLogin(), "u");
    // Closed by the lock (StayedOpen closes that way): no write-back and no unlock.
    EXPECT_EQ(manager.Requests, V({0x19103, 0x19101}));
    // Refused lock: no editor.
    manager.Requests.clear();
    manager.LockAnswer = false;
    bool shown = false;
    EXPECT_FALSE(Modify(e, [&](TfrmNewModPasswd& f) { shown = true; f.btnOK->click(); }));
    EXPECT_FALSE(shown);
    // Read-only: no lock, false on OK.
    manager.Requests.clear();
    EXPECT_FALSE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }, true));
    EXPECT_TRUE(manager.Requests.empty());
    // A new entry is created on the server; a refusal keeps the dialog with the server's text.
    TInfo2Item* n = db->Passwords().AddEntry(icPassword);
    EXPECT_TRUE(AddNew(n, [](TfrmNewModPasswd& f) { f.edtDescription->setText("n"); f.btnOK->click(); }));
    EXPECT_EQ(manager.Requests, V({0x19102}));
    manager.CreateAnswer = false;
    Messages.clear();
    TInfo2Item* refused = db->Passwords().AddEntry(icPassword);
    EXPECT_FALSE(AddNew(refused, [](TfrmNewModPasswd& f) { f.edtDescription->setText("r"); f.btnOK->click(); }));
    EXPECT_TRUE(StayedOpen);
    EXPECT_EQ(Messages, QStringList({manager.Response}));
    // Without a controller the create fails with the reconnect advice.
    SetEditingManager(nullptr);
    Messages.clear();
    EXPECT_FALSE(AddNew(refused, [](TfrmNewModPasswd& f) { f.edtDescription->setText("r"); f.btnOK->click(); }));
    EXPECT_EQ(Messages, QStringList({"Could not create the entry on the server. Please refresh the view or reconnect "
                                     "to the server."}));
}

TEST_F(EditorTest, PageSets)
{
    auto shownPages = [this](TInfo2Item* e) {
        QStringList pages;
        Modify(e, [&](TfrmNewModPasswd& f) {
            for (int i = 0; i < f.PageControl1->count(); ++i)
                if (f.PageControl1->isTabVisible(i))
                    pages << f.PageControl1->widget(i)->objectName();
            f.btnCancel->click();
        });
        return pages.join(',');
    };
    TInfo2Item* pw = db->Passwords().AddEntry(icPassword);
    TInfo2Item* file = db->Passwords().AddEntry(icEncryptedFile);
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    templ->SetUseTabs(2 | 16);
    TInfo2Item* custom = db->Passwords().AddEntry(icCustom);
    custom->SetInfoTemplate(templ->FingerPrint());
    EXPECT_EQ(shownPages(pw), "tsGeneral,tsURLs,tsAdditional,tsFields,tsTANs,tsAttachments,tsVersions,tsConditional,"
                              "tsSecurity");
    EXPECT_EQ(shownPages(templ), "tsTemplate,tsAdditional,tsConditional,tsSecurity");
    EXPECT_EQ(shownPages(custom), "tsGeneral,tsURLs,tsVersions,tsConditional,tsSecurity");
    Options().Mode = 1;
    EXPECT_EQ(shownPages(pw), "tsGeneral");
    EXPECT_EQ(shownPages(file), "tsGeneral,tsEncryptedFile");
    EXPECT_EQ(shownPages(templ), "tsTemplate,tsAdditional,tsConditional,tsSecurity");
    Options().Mode = 0;
}

TEST_F(EditorTest, SecretsStayInTheMaskedRows)
{
    TInfo2Item* card = db->Passwords().AddEntry(icCreditCard);
    card->Fields()[4]->SetValue("CVC-SECRET");
    card->Fields()[9]->SetValue("PIN-SECRET");
    TInfo2Item* pw = db->Passwords().AddEntry(icPassword);
    pw->SetPass("PW-SECRET");
    for (bool show : {false, true}) {
        db->LastShowEditPass = show;
        Modify(pw, [&](TfrmNewModPasswd& f) {
            EXPECT_EQ(f.edtPassword->PasswordCharXP(), show ? QChar(0) : QChar('*'));
            EXPECT_EQ(f.btnMaskField->property("Tag").toInt(), show ? 0 : 1);
            EXPECT_EQ(f.btnMaskTans->property("Tag").toInt(), show ? 0 : 1);
            f.btnCancel->click();
        });
        Modify(card, [&](TfrmNewModPasswd& f) {
            for (TPasswordEditXP* masked : {f.edtCardCode, f.edtCardPIN})
                EXPECT_EQ(masked->PasswordCharXP(), show ? QChar(0) : QChar('*'));
            for (QLineEdit* edit : f.findChildren<QLineEdit*>())
                EXPECT_FALSE(edit->text().contains("SECRET")) << edit->objectName().toStdString();
            for (QPlainTextEdit* memo : f.findChildren<QPlainTextEdit*>())
                EXPECT_FALSE(memo->toPlainText().contains("SECRET"));
            for (QComboBox* combo : f.findChildren<QComboBox*>())
                EXPECT_FALSE(combo->currentText().contains("SECRET"));
            for (QLabel* label : f.findChildren<QLabel*>())
                EXPECT_FALSE(label->text().contains("SECRET"));
            f.btnCancel->click();
        });
    }
}

TEST_F(EditorTest, RebuildStartsFromAnEmptyPage)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    Modify(e, [&](TfrmNewModPasswd& f) {
        const int rows = f.lbGeneral->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size();
        f.BuildGeneralPage(f.FTempItem);
        EXPECT_EQ(f.lbGeneral->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size(), rows);
        EXPECT_EQ(f.findChildren<QLineEdit*>("edtURL").size(), 1);
        f.btnCancel->click();
    });
}
