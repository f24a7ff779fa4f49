// The client's generator dialog, offscreen: the standard page's matrix, the template choice at
// opening, the options that OK writes, templates in a real database, failures and passphrases.
#include "ModalHelper.h"

#include "model/flDictionary.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "services/XPStdCtrls.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "tools/flGeneratorHost.h"
#include "tools/flOptionsFile.h"
#include "tools/flRandomPass.h"
#include "tools/flSaveTemplate.h"
#include "tools/gsMatrixWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Stands in for the main program behind the dialog. The public fields are the answers a test sets
// beforehand, and Modified and Copied record what the dialog asked for. By default there is no
// database, and template changes are accepted.
class FakeHost : public IGeneratorHost {
public:
    TPassFile* Db = nullptr;
    bool Server = false;
    bool Accept = true;
    int Modified = 0;
    // Compared word for word with the message the dialog shows after a refusal.
    QString Response = QStringLiteral("The server refused the template.");
    TPolicyAnswer Policy = TPolicyAnswer::NoPolicy;
    QStringList Copied;

    TPassFile* ActiveDatabase() override { return Db; }
    bool IsServerDatabase() override { return Server; }
    void SetModified() override { ++Modified; }
    TPolicyAnswer CheckPasswordPolicy(const QString&, bool) override { return Policy; }
    void CopyFieldToClipboard(const QString& text) override { Copied << text; }
    bool AddGenTemplate(TGenTemplate*) override { return Accept; }
    bool DeleteGenTemplate(TGenTemplate*) override { return Accept; }
    QString LastServerResponse() override { return Response; }
};

// A fixed key, so that a file saved in a test can be loaded again with a second call.
TKey256 Key()
{
    TKey256 k;
    k.fill(7);
    return k;
}

// Gives each test fresh options, a fake host and a presenter that answers message dialogs without
// a window. Messages pile up in FMessages and get FAnswer as their result, so a test sets FAnswer
// before the step that asks and clears the list between steps.
class GeneratorDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenPasswordDictionary(QStringLiteral(FL_PASSWORDS_DIC)); }
    void SetUp() override
    {
        Options() = TOptionValues{};
        // This text is kept apart from TOptionValues, so resetting the options does not reset it.
        TfrmRandPass::AdvancedExclusionText() = kDefaultExcludeChars;
        SetGeneratorHost(&FHost);
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            FMessages << d.Text;
            return FAnswer;
        });
    }
    void TearDown() override
    {
        // The host and the presenter point into this fixture object, so both are taken out before
        // it is destroyed.
        SetGeneratorHost(nullptr);
        TTaskDialog::SetPresenter(nullptr);
        // Undoes the folder set by the passphrase test, whose temporary directory is gone by now.
        SetWordListFolder(QString());
    }
    // Opens the generator and runs body on it; the body closes it (or it is cancelled).
    bool Run(QString& password, TInfo2Item* entry, std::function<void(TfrmRandPass*)> body)
    {
        // Set up before ExecuteRandPass(), which does not return until the dialog is closed. An
        // ASSERT inside the body leaves only the body, not the test.
        WhenModal([body](QWidget* w) {
            auto* form = qobject_cast<TfrmRandPass*>(w);
            ASSERT_NE(form, nullptr);
            body(form);
        });
        // The password goes both ways: its text on entry can decide the template choice, and after
        // OK it holds the generated one. The result is true for OK.
        return ExecuteRandPass(nullptr, password, entry);
    }

    FakeHost FHost;
    QStringList FMessages;
    int FAnswer = mrOk;
};

// Sends moves along a fixed path, (5,7), (12,10), (19,13) and so on, wrapped to x 5..404 and y
// 7..126. Two successive points always differ, so no move repeats the position before it.
void MoveMouseOverMatrix(TfrmRandPass* form, int moves)
{
    for (int i = 0; i < moves; ++i) QTest::mouseMove(form->MatrixGenerator, QPoint(5 + (i * 7) % 400, 7 + (i * 3) % 120));
}

QString Text(TPasswordEditXP* edit)
{
    return edit->Text();
}

TEST_F(GeneratorDialogTest, MatrixMovesAddTheLengthOfTickedClassesThenStop)
{
    // Upper case and numbers only: no dictionary word can turn OK off by chance.
    Options().PwdGeneratorTab = rpStandard;
    Options().LengthPwdGenerator = 9;
    Options().LowerPwdGenerator = false;
    Options().SpecialPwdGenerator = false;
    QString password;
    QString shown;
    ASSERT_TRUE(Run(password, nullptr, [&](TfrmRandPass* f) {
        EXPECT_EQ(f->PageControl1->currentIndex(), int(rpStandard));
        EXPECT_FALSE(f->chkSP->isEnabled()); // no database
        EXPECT_EQ(f->MaxCharEd->value(), 9);
        EXPECT_FALSE(f->btnOK->isEnabled());
        // Far more moves than the nine characters asked for, so the size check below also shows
        // that the text stops growing at the set length.
        MoveMouseOverMatrix(f, 80);
        shown = Text(f->edtPassword);
        EXPECT_EQ(shown.size(), 9);
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](QChar c) { return c.isUpper() || c.isDigit(); }));
        // Unticking a class starts over.
        f->chkBoxNumbers->click();
        EXPECT_EQ(f->edtPassword->TextLength(), 0);
        MoveMouseOverMatrix(f, 80);
        shown = Text(f->edtPassword);
        EXPECT_TRUE(f->btnOK->isEnabled());
        f->btnOK->click();
    }));
    EXPECT_EQ(password, shown);
    ASSERT_EQ(password.size(), 9);
    for (QChar c : password) EXPECT_TRUE(c.isUpper() && c != QLatin1Char('I') && c != QLatin1Char('O')) << password.toStdString();
    EXPECT_EQ(Options().PwdGeneratorTab, int(rpStandard));
    EXPECT_FALSE(Options().NumberPwdGenerator);
    EXPECT_EQ(Options().LengthPwdGenerator, 9);
}

TEST_F(GeneratorDialogTest, TemplateChoiceAtOpening)
{
    // The list starts with three built-in choices, 0 to 2, so the one template of this database is
    // choice 3 and the count is 4.
    TPassFile db;
    TGenTemplate* t = db.GenTemplates().Add();
    t->ID = QStringLiteral("id-1");
    t->TemplateName = QStringLiteral("Short");
    t->MaxLength = 7;
    FHost.Db = &db;
    TInfo2Item entry;
    // One way of opening the dialog and the choice it must start with. "short" finds "Short", so
    // case does not count in the lookup. In the last row the entry's own template is missing and
    // the last used one steps in.
    struct Case {
        const char* Name;
        QString Password;
        QString LastRnd;
        TInfo2Item* Entry;
        int RndType;
        QString RndCustom;
        int Expected;
    } cases[] = {
        {"no entry, no password", {}, {}, nullptr, 0, {}, 1},
        {"no entry, a password", QStringLiteral("Secret1!"), {}, nullptr, 0, {}, 2},
        {"no entry, last template", {}, QStringLiteral("short"), nullptr, 0, {}, 3},
        {"no entry, last template gone", {}, QStringLiteral("Gone"), nullptr, 0, {}, 1},
        {"entry with a built-in choice", {}, {}, &entry, 0, {}, 0},
        {"entry with a saved template", {}, {}, &entry, 3, QStringLiteral("Short"), 3},
        {"entry whose template is gone", {}, QStringLiteral("Short"), &entry, 5, QStringLiteral("Gone"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Options().LastRndTemplate = c.LastRnd;
        // One entry object serves all rows, so both of its fields are set anew each time.
        entry.SetRndType(c.RndType);
        entry.SetRndCustom(c.RndCustom);
        QString password = c.Password;
        Run(password, c.Entry, [&](TfrmRandPass* f) {
            EXPECT_EQ(f->cbTemplate->currentIndex(), c.Expected);
            EXPECT_EQ(f->cbTemplate->count(), 4);
            EXPECT_EQ(f->btnOK->text(), c.Entry ? QStringLiteral("OK") : QStringLiteral("Copy to Clipboard"));
            // The template's length of 7 shows that the choice was also applied to the controls,
            // not just selected in the list.
            if (c.Expected == 3) {
                EXPECT_EQ(f->seMaxLength2->value(), 7);
            }
            f->btnCancel->click();
        });
    }
}

TEST_F(GeneratorDialogTest, ModeOneHidesTheAdvancedPage)
{
    Options().Mode = 1;
    // The stored tab names a page that mode 1 hides, so the dialog must fall back to the standard
    // page.
    Options().PwdGeneratorTab = rpAdvanced;
    QString password;
    Run(password, nullptr, [](TfrmRandPass* f) {
        EXPECT_FALSE(f->PageControl1->isTabVisible(rpAdvanced));
        EXPECT_EQ(f->PageControl1->currentIndex(), int(rpStandard));
        f->btnCancel->click();
    });
    // The stored tab is not set again. That the advanced page opens now also shows that Cancel in
    // the first run left the option as it was.
    Options().Mode = 0;
    Run(password, nullptr, [](TfrmRandPass* f) {
        EXPECT_TRUE(f->PageControl1->isTabVisible(rpAdvanced));
        EXPECT_EQ(f->PageControl1->currentIndex(), int(rpAdvanced));
        f->btnCancel->click();
    });
}

TEST_F(GeneratorDialogTest, OkWritesTheActivePagesOptionsOnly)
{
    // A copy from before the first run, to compare with the options that must not change.
    const TOptionValues defaults;
    Options().PwdGeneratorTab = rpAdvanced;
    // Advanced page under a built-in choice other than 0: the advanced options stay.
    QString password;
    ASSERT_TRUE(Run(password, nullptr, [](TfrmRandPass* f) {
        // No entry, no password and no last template lead to choice 1, as in
        // TemplateChoiceAtOpening.
        ASSERT_EQ(f->cbTemplate->currentIndex(), 1);
        f->seMaxLength2->setValue(17);
        f->btnGenerate->click();
        EXPECT_EQ(f->edtPassword2->TextLength(), 17);
        f->btnOK->click();
    }));
    EXPECT_EQ(password.size(), 17);
    EXPECT_EQ(Options().LengthPwdGenerator2, defaults.LengthPwdGenerator2);
    EXPECT_EQ(Options().PwdGeneratorTab, int(rpAdvanced));
    EXPECT_EQ(Options().LastRndTemplate, QStringLiteral("Default settings for new passwords"));

    // Under choice 0 they are written, with the advanced exclusion text and the rounds.
    ASSERT_TRUE(Run(password, nullptr, [](TfrmRandPass* f) {
        // The password still holds the first run's 17 characters, so the choice is set here rather
        // than left to the opening rules. The handler is called by hand because setCurrentIndex()
        // does not emit activated. It comes before the other controls are set, as applying a
        // choice overwrites them.
        f->cbTemplate->setCurrentIndex(0);
        f->cbTemplateChange();
        f->seMaxLength2->setValue(13);
        f->chkExclude2->setChecked(true);
        f->edtExcludeBad2->setText(QStringLiteral("xyz"));
        f->chkNoConsequtive->setChecked(true);
        f->rbUseOnly->click();
        f->edtUseOnly->setText(QStringLiteral("abcdef"));
        f->RoundsClick(50);
        f->btnGenerate->click();
        f->btnOK->click();
    }));
    EXPECT_EQ(Options().LengthPwdGenerator2, 13);
    EXPECT_TRUE(Options().ExcludeBadPwdGenerator2);
    EXPECT_EQ(TfrmRandPass::AdvancedExclusionText(), QStringLiteral("xyz"));
    EXPECT_TRUE(Options().UseCharsPwdGenerator);
    EXPECT_EQ(Options().UseOnlyCharsPwdGenerator, QStringLiteral("abcdef"));
    EXPECT_EQ(Options().PwdGeneratorRounds, 50);
    // The exclusion "xyz" takes nothing away from "abcdef", so all six letters stay allowed.
    for (QChar c : password) EXPECT_TRUE(QStringLiteral("abcdef").contains(c));

    // The standard page writes its own options and none of the advanced ones.
    const int advancedLength = Options().LengthPwdGenerator2;
    ASSERT_TRUE(Run(password, nullptr, [](TfrmRandPass* f) {
        f->PageControl1->setCurrentIndex(rpStandard);
        f->MaxCharEd->setValue(6);
        // Changes a control on the page that is not active. The 13 stored by the run before must
        // survive OK.
        f->seMaxLength2->setValue(99);
        MoveMouseOverMatrix(f, 40);
        f->accept(); // OK itself may be off when the six characters hold a dictionary word
    }));
    EXPECT_EQ(password.size(), 6);
    EXPECT_EQ(Options().LengthPwdGenerator, 6);
    EXPECT_EQ(Options().LengthPwdGenerator2, advancedLength);
    EXPECT_EQ(Options().PwdGeneratorTab, int(rpStandard));
}

TEST_F(GeneratorDialogTest, TemplateZeroRoundTripsThroughTheOptionsFile)
{
    // The settings as the dialog held them at OK, kept outside the run to compare with those of
    // the second dialog.
    TGenSettings chosen;
    Options().PwdGeneratorTab = rpAdvanced;
    QString password;
    ASSERT_TRUE(Run(password, nullptr, [&](TfrmRandPass* f) {
        f->cbTemplate->setCurrentIndex(0);
        f->cbTemplateChange();
        f->chkAdditional->click();
        // Several characters: a single one misses the 1,000 draws of a character now and then.
        f->edtAdditional->setText(QStringLiteral("§€ÄÖÜäöü"));
        // Changing one weight makes the others rebalance, so the saved weights differ from the
        // defaults.
        f->trNumbers->setValue(70);
        f->chkForceAll->setChecked(true);
        f->chkCheckDictionary->setChecked(false);
        f->seMaxLength2->setValue(31);
        f->RoundsClick(5);
        f->btnGenerate->click();
        // An empty message list means that the generation went through.
        EXPECT_EQ(FMessages, QStringList());
        chosen = f->AdvancedSettings();
        f->btnOK->click();
    }));
    EXPECT_EQ(Options().LastRndTemplate, QStringLiteral("Custom password settings"));
    TFLIniFile ini;
    SaveSettings(ini);
    const QByteArray bytes = ini.Bytes();
    EXPECT_TRUE(bytes.contains("[PwdGen]"));
    EXPECT_TRUE(bytes.contains("LengthPwdGenerator2=31"));
    // Back to the defaults, so that whatever the second dialog shows must have come from the file.
    Options() = TOptionValues{};
    TFLIniFile back;
    back.SetBytes(bytes);
    LoadSettings(back);
    // The password is not empty this time, yet the dialog opens with choice 0 and not 2: a stored
    // last template goes before the password.
    Run(password, nullptr, [&](TfrmRandPass* f) {
        EXPECT_EQ(f->cbTemplate->currentIndex(), 0);
        TGenSettings now = f->AdvancedSettings();
        // The advanced exclusion text lives for the run only, not in the file; applying a
        // choice ends with a rebalance of the weights without a sender.
        now.ExcludeText = chosen.ExcludeText;
        RebalanceWeights(chosen.Classes, chosen.Weights, -1);
        EXPECT_EQ(now, chosen);
        f->btnCancel->click();
    });
}

// Takes a template from the controls into the database, through a file and back into the controls.
// The first database lives in an inner block, so nothing but the file links it to the second one.
TEST_F(GeneratorDialogTest, SavedTemplateLandsInTheDatabaseAndComesBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.frld"));
    TGenSettings saved;
    {
        TPassFile db;
        FHost.Db = &db;
        QString password;
        Run(password, nullptr, [&](TfrmRandPass* f) {
            EXPECT_TRUE(f->btnSaveTemplate->isEnabled());
            EXPECT_FALSE(f->btnDeleteTemplate->isEnabled());
            f->chkSpecial->click();
            f->chkAdditional->click();
            f->edtAdditional->setText(QStringLiteral("äö"));
            f->chkNoConsequtive->setChecked(true);
            f->seMaxLength2->setValue(12);
            f->RoundsClick(20);
            saved = f->AdvancedSettings();
            // Armed before the click, because the click on Save does not return until the inner
            // dialog is closed. It therefore runs nested inside the body of the outer dialog.
            WhenModal([](QWidget* w) {
                auto* s = qobject_cast<TfrmSaveTemplate*>(w);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->cbTemplate->currentText(), QString());
                EXPECT_FALSE(s->btnOK->isEnabled());
                // The spaces at both ends are dropped when the name is stored; the checks below
                // expect "Web sites".
                s->cbTemplate->setEditText(QStringLiteral("  Web sites  "));
                EXPECT_TRUE(s->btnOK->isEnabled());
                s->btnOK->click();
            });
            f->btnSaveTemplate->click();
            EXPECT_EQ(f->cbTemplate->currentText(), QStringLiteral("Web sites"));
            EXPECT_TRUE(f->btnDeleteTemplate->isEnabled());
            // Cancel does not take the template back: it went into the database when the inner
            // dialog was accepted.
            f->btnCancel->click();
        });
        ASSERT_EQ(db.GenTemplates().Count(), 1);
        EXPECT_EQ(db.GenTemplates()[0]->TemplateName, QStringLiteral("Web sites"));
        EXPECT_FALSE(db.GenTemplates()[0]->ID.isEmpty());
        // One change in a local database marks it modified once.
        // ServerRefusalAndDeleteConfirmation covers the refused case.
        EXPECT_EQ(FHost.Modified, 1);
        db.SaveToFile(path, true, Key());
    }
    TPassFile loaded;
    loaded.LoadFromFile(path, Key());
    ASSERT_EQ(loaded.GenTemplates().Count(), 1);
    // The host holds a plain pointer that still names the first database, so it is changed before
    // the dialog opens again.
    FHost.Db = &loaded;
    Options().LastRndTemplate = QStringLiteral("Web sites");
    QString password;
    Run(password, nullptr, [&](TfrmRandPass* f) {
        EXPECT_EQ(f->cbTemplate->currentText(), QStringLiteral("Web sites"));
        EXPECT_EQ(f->AdvancedSettings(), saved);
        // Back to a built-in choice and to the template again: every control as saved.
        f->cbTemplate->setCurrentIndex(1);
        f->cbTemplateChange();
        // Makes sure that the built-in choice really changed the controls. Otherwise the
        // comparison after going back to the template would prove nothing.
        EXPECT_NE(f->AdvancedSettings(), saved);
        f->cbTemplate->setCurrentIndex(3);
        f->cbTemplateChange();
        EXPECT_EQ(f->AdvancedSettings(), saved);
        f->btnCancel->click();
    });
}

TEST_F(GeneratorDialogTest, ServerRefusalAndDeleteConfirmation)
{
    TPassFile db;
    FHost.Db = &db;
    // A server database whose server says no to both adding and deleting, until the loop below
    // changes Accept.
    FHost.Server = true;
    FHost.Accept = false;
    QString password;
    Run(password, nullptr, [&](TfrmRandPass* f) {
        WhenModal([](QWidget* w) {
            auto* s = qobject_cast<TfrmSaveTemplate*>(w);
            ASSERT_NE(s, nullptr);
            s->cbTemplate->setEditText(QStringLiteral("Shared"));
            s->btnOK->click();
        });
        f->btnSaveTemplate->click();
        f->btnCancel->click();
    });
    // The local template stays; the server's text is shown; nothing is marked modified.
    ASSERT_EQ(db.GenTemplates().Count(), 1);
    EXPECT_EQ(FMessages, QStringList{FHost.Response});
    EXPECT_EQ(FHost.Modified, 0);

    FMessages.clear();
    Options().LastRndTemplate = QStringLiteral("Shared");
    // Each row gives the server's answer, the user's answer and the number of templates left: the
    // user declines, the server refuses, both agree. The row that really deletes comes last
    // because each row needs the template to be there at the start.
    for (auto [accept, answer, left] : {std::tuple{true, int(mrNo), 1}, std::tuple{false, int(mrYes), 1},
                                        std::tuple{true, int(mrYes), 0}}) {
        FHost.Accept = accept;
        FAnswer = answer;
        FMessages.clear();
        Run(password, nullptr, [&](TfrmRandPass* f) {
            // Holds in every round because Cancel leaves LastRndTemplate alone.
            ASSERT_EQ(f->cbTemplate->currentIndex(), 3);
            f->btnDeleteTemplate->click();
            // Three built-in choices plus what is left in the database. Once the selected template
            // is gone, the dialog falls back to choice 0.
            EXPECT_EQ(f->cbTemplate->count(), 3 + left);
            if (left == 0) {
                EXPECT_EQ(f->cbTemplate->currentIndex(), 0);
            }
            f->btnCancel->click();
        });
        EXPECT_EQ(db.GenTemplates().Count(), left);
        ASSERT_FALSE(FMessages.isEmpty());
        EXPECT_EQ(FMessages[0], QStringLiteral("Are you sure you want to delete the selected template?"));
        if (!accept && answer == mrYes) {
            // value(1) gives an empty string when there is no second message, so a missing one
            // fails the check instead of reading past the list.
            EXPECT_EQ(FMessages.value(1), FHost.Response);
        }
    }
    // Counts the whole test: the refused save, the declined delete and the refused delete add
    // nothing, the last delete adds one.
    EXPECT_EQ(FHost.Modified, 1);
}

TEST_F(GeneratorDialogTest, GenerationFailureShowsReasonAndKeepsThePassword)
{
    QString password;
    Run(password, nullptr, [&](TfrmRandPass* f) {
        f->btnGenerate->click();
        QString first = Text(f->edtPassword2);
        ASSERT_EQ(first.size(), 24);
        // Set changes the open dialog and the rows build on each other: the second still uses the
        // "use only" mode and the exclusion of the first. "a1" loses its 1 to the exclusion and
        // leaves one character; three blanks count as no characters at all.
        struct Case {
            std::function<void()> Set;
            const char* Reason;
        } cases[] = {
            {[f] {
                 f->rbUseOnly->click();
                 f->edtUseOnly->setText(QStringLiteral("a1"));
                 f->chkExclude2->setChecked(true);
                 f->edtExcludeBad2->setText(kDefaultExcludeChars);
             },
             "Please define at least two different characters."},
            {[f] { f->edtUseOnly->setText(QStringLiteral("   ")); }, "No characters defined."},
            {[f] {
                 f->rbUseWeight->click();
                 for (QCheckBox* c : f->FWeightChecks) c->setChecked(false);
             },
             "Please select at least one character group."},
        };
        for (const Case& c : cases) {
            FMessages.clear();
            c.Set();
            f->btnGenerate->click();
            EXPECT_EQ(FMessages, QStringList{QStringLiteral("Could not generate password under the current conditions.\n") +
                                             QString::fromLatin1(c.Reason)});
            // A failed generation must leave the text from the first click in place and the button
            // ready for the next row.
            EXPECT_EQ(Text(f->edtPassword2), first);
            EXPECT_TRUE(f->btnGenerate->isEnabled());
        }
        f->btnCancel->click();
    });
}

TEST_F(GeneratorDialogTest, DictionaryWordAndPolicyOnTheStandardPage)
{
    TPassFile db;
    db.PolicyForce = false;
    db.PolicyMinLength = 8;
    // Together the two bits ask for lower case and numbers, as the ticked and locked boxes below
    // show. Upper case is not asked for and stays unticked.
    db.PolicySelectedGroups = 4 | 1;
    FHost.Db = &db;
    Options().PwdGeneratorTab = rpStandard;
    QString password = QStringLiteral("abc");
    Run(password, nullptr, [&](TfrmRandPass* f) {
        EXPECT_TRUE(f->chkSP->isEnabled());
        EXPECT_FALSE(f->chkSP->isChecked());
        f->edtPassword->SetText(QStringLiteral("password"));
        // Without the policy the dictionary decides, and "password" is a listed word.
        EXPECT_FALSE(f->btnOK->isEnabled());
        f->chkSP->click();
        // The policy sets length and classes; a word the policy accepts may go.
        EXPECT_EQ(f->MaxCharEd->minimum(), 8);
        EXPECT_TRUE(f->chkLowercase->isChecked() && !f->chkLowercase->isEnabled());
        EXPECT_TRUE(f->chkBoxNumbers->isChecked() && !f->chkBoxNumbers->isEnabled());
        EXPECT_FALSE(f->chkUpperCase->isChecked());
        // Set before the text, because the dialog asks the host when the text changes. From here
        // the policy's answer alone decides: the dictionary word passes, and the random-looking
        // text after it is turned down.
        FHost.Policy = TPolicyAnswer::Passes;
        f->edtPassword->SetText(QStringLiteral("password"));
        EXPECT_TRUE(f->btnOK->isEnabled());
        FHost.Policy = TPolicyAnswer::Fails;
        f->edtPassword->SetText(QStringLiteral("x7k2m9q4"));
        EXPECT_FALSE(f->btnOK->isEnabled());
        f->btnCancel->click();
    });
}

TEST_F(GeneratorDialogTest, PassphraseFromAFixtureList)
{
    QTemporaryDir dir;
    SetWordListFolder(dir.path());
    auto write = [&](const char* name, const QByteArray& text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Language 1 reads the English file and 2 the German one. Nothing is written for language 0,
    // which gives the test its missing list.
    write("words_en.txt", "apple\nbanana\ncherry\n");
    write("words_de.txt", "");
    Options().PwdGeneratorTab = rpPassphrase;
    // Four words from a list of three, so words have to repeat and the draw must allow that.
    Options().WordsPwdGenerator = 4;
    QString password;
    ASSERT_TRUE(Run(password, nullptr, [&](TfrmRandPass* f) {
        EXPECT_FALSE(f->btnOK->isEnabled());
        f->cbLanguage->setCurrentIndex(1);
        // Joiner is what really stands between the words: an empty separator turns into a space.
        struct Case {
            QString Separator;
            bool Capitalize;
            QString Joiner;
        } cases[] = {{QStringLiteral("+"), false, QStringLiteral("+")}, {QString(), true, QStringLiteral(" ")}};
        for (const Case& c : cases) {
            f->edtWordSep->setText(c.Separator);
            f->chkCapitalize->setChecked(c.Capitalize);
            f->btnGenPhraseClick();
            const QStringList words = f->memPassphrase->toPlainText().split(c.Joiner);
            ASSERT_EQ(words.size(), 4) << f->memPassphrase->toPlainText().toStdString();
            // Lowered before the lookup, so one check serves both rows; the first letter is then
            // checked on its own.
            for (const QString& w : words) {
                EXPECT_TRUE(QStringList({"apple", "banana", "cherry"}).contains(w.toLower())) << w.toStdString();
                EXPECT_EQ(w[0].isUpper(), c.Capitalize);
            }
        }
        // An empty list: an error, and the memo keeps its text.
        const QString kept = f->memPassphrase->toPlainText();
        f->cbLanguage->setCurrentIndex(2);
        f->btnGenPhraseClick();
        // The same text that MakePassphrase() throws for an empty list; the dialog shows it as a
        // message.
        EXPECT_EQ(FMessages, QStringList{QStringLiteral("List index out of bounds (0)")});
        EXPECT_EQ(f->memPassphrase->toPlainText(), kept);
        // A missing list likewise.
        f->cbLanguage->setCurrentIndex(0);
        f->btnGenPhraseClick();
        EXPECT_EQ(FMessages.size(), 2);
        EXPECT_EQ(f->memPassphrase->toPlainText(), kept);
        // The two failures left the last good phrase in the memo, so OK stays available.
        EXPECT_TRUE(f->btnOK->isEnabled());
        f->btnCopyPhrase->click();
        f->btnOK->click();
    }));
    // One entry, from the copy button; OK added none. It equals the returned password, so the
    // copied phrase and the accepted one are the same.
    EXPECT_EQ(FHost.Copied, QStringList{password});
    EXPECT_EQ(Options().PwdGeneratorTab, int(rpPassphrase));
    // The empty separator is stored as typed, not as the space it stands for.
    EXPECT_EQ(Options().SeparatorPwdGenerator, QString());
    EXPECT_TRUE(Options().CapitalizePwdGenerator);
}

TEST_F(GeneratorDialogTest, WeightBoxesRebalance)
{
    QString password;
    Run(password, nullptr, [](TfrmRandPass* f) {
        // Default choice: four classes at 20 each; one set to 40 leaves the others to share 60.
        f->trLower->setValue(40);
        EXPECT_EQ(f->trLower->value(), 40);
        // The sum is checked rather than the single values, so the split of the 60 among the three
        // is left open.
        EXPECT_EQ(f->trUpper->value() + f->trNumbers->value() + f->trSpecial->value(), 60);
        EXPECT_FALSE(f->trAdditional->isEnabled());
        f->chkAdditional->click();
        EXPECT_TRUE(f->trAdditional->isEnabled());
        int sum = 0;
        for (QSpinBox* b : f->FWeights) sum += b->value();
        // Five shares rounded one by one need not add up to exactly 100.
        EXPECT_NEAR(sum, 100, 2);
        f->btnCancel->click();
    });
}

} // namespace
