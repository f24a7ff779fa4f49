// The security check: which rows are rated in the three scopes, the scores without a
// dictionary, breach lookups against a range server on loopback with an injected clock, the
// weak-only filter and editing a result.
#include "../fakes/FakeHttpServer.h"
#include "ToolTestEnv.h"
#include "model/flDictionary.h"
#include "platform/flFloatFormat.h"
#include "services/flProgress.h"
#include "shell/flEditingSeams.h"
#include "tooldialogs/flSecurityCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeView>

namespace {

// Uppercase hex of the SHA-1 over the UTF-8 bytes, 40 digits long. The breach test cuts it into a
// 5-digit prefix for the path and a 35-digit rest for the reply. toHex() gives lowercase, so
// without toUpper() the fake server would not recognise the requested path.
QByteArray Sha1Hex(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
}

// Every test starts with the entries made in SetUp(). Tests that need a table of their own call
// db->Passwords().Clear() first and from then on leave p1, c1, x and inner alone, because these
// pointers refer to the entries just cleared.
class SecurityCheckTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // The breach service is state shared by the whole process, so it is kept here before a
        // test can replace it and is put back in TearDown().
        SavedService = BreachedPasswordService();
        // Each read of the clock moves it on by 250, so a pause of 3000 passes after about a dozen
        // reads and not in real time. The lambda holds this fixture, which is why TearDown() has
        // to remove it.
        TfrmSecurityCheck::ClockProbe() = [this] { return Clock += 250; };
        p1 = Pw("p1 password", "password");
        c1 = Pw("c1 custom", "Tr0ub4dor&3", icCustom);
        Pw("cc card", "1234", icCreditCard);
        Entry("e empty");
        // A second password that has not been given keeps this entry out of the results, although
        // its password "abc" would be rated.
        Pw("s second", "abc")->SetHash("not-given");
        x = Pw("x expired", "abc");
        // Day 1000 lies far in the past, so the entry counts as expired and appears only when
        // chkExcludeExpired is off.
        x->SetEDate(1000);
        TInfo2Item* sub = Folder("Sub");
        // Lies one level down: the whole-database scope reaches it, while the selected-entries
        // list shows it only with chkRecursive on.
        inner = Pw("inner", "abc", icPassword, &sub->SubItems());
    }
    void TearDown() override
    {
        SetBreachedPasswordService(SavedService);
        TfrmSecurityCheck::ClockProbe() = {};
        TfrmSecurityCheck::PwnedPauseMs() = 3000;
        // The editor stubs capture local variables of their test by reference, so they must not
        // outlive it.
        SetEntryEditors({});
        ToolTest::TearDown();
    }
    TInfo2Item* Pw(const QString& name, const QString& pass, TInfoClass kind = icPassword, TInfo2Items* list = nullptr)
    {
        TInfo2Item* e = Entry(name, list, kind);
        e->SetPass(pass);
        return e;
    }
    // Runs the wizard to its results.
    void Analyze(TfrmSecurityCheck& form)
    {
        // Page 1 shows the results, where btnNext reads "Finish". Going back first lets a test
        // change an option and call Analyze() again on the same form.
        if (form.Pages->currentIndex() == 1)
            form.btnBackClick();
        form.btnNextClick();
    }
    // One string per row, such as "p1 password:38", with " hidden" added when the model's flag is
    // set. Rows the filter hides are included, and whether the view hides them too is checked
    // separately with isRowHidden().
    static QStringList Rows(const TfrmSecurityCheck& form)
    {
        QStringList out;
        for (int r = 0; r < form.ResultsModel->Count(); ++r) {
            const TSecurityRow& row = form.ResultsModel->Row(r);
            out << row.Entry->ID() + ":" + QString::number(row.Score) + (row.Hidden ? " hidden" : "");
        }
        return out;
    }
    TBreachedPasswordService SavedService;
    // Starts at 0 in each test, since a new fixture object is built for every one.
    uint32_t Clock = 0;
    TInfo2Item* p1 = nullptr;
    TInfo2Item* c1 = nullptr;
    TInfo2Item* x = nullptr;
    TInfo2Item* inner = nullptr;
};

TEST_F(SecurityCheckTest, ScoresWithoutADictionary)
{
    // The scores below hold only without a dictionary, so a test that opens one has to close it
    // again before it ends.
    ASSERT_FALSE(PasswordDictionaryAvailable());
    struct Case {
        const char* Password;
        int Score;
        // 38 matches the plain entropy of eight lowercase letters: 8 x log2(26) = 37.6, rounded.
        // Eleven characters out of 94 give 11 x 6.55 = 72.1, hence 72. "abc" would carry 14.1 bits
        // but scores 1, so its score is not simply its entropy.
        TPasswordStrength Strength;
    } cases[] = {{"password", 38, psWeak}, {"Tr0ub4dor&3", 72, psStrong}, {"abc", 1, psVeryWeak}};
    db->Passwords().Clear();
    for (const Case& c : cases)
        Pw(c.Password, c.Password);
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    // Keeps the test off the network. It also keeps the scores those of the estimate, since a
    // password found in a breach is set to 1.
    form.chkPowned->setChecked(false);
    Analyze(form);
    ASSERT_EQ(form.ResultsModel->Count(), 3);
    for (int r = 0; r < 3; ++r) {
        const TSecurityRow& row = form.ResultsModel->Row(r);
        EXPECT_EQ(row.Score, cases[r].Score) << cases[r].Password;
        // Score and class agree here because no breach lookup ran; a breach hit lowers the score
        // and leaves the class as it was.
        EXPECT_EQ(row.Strength, StrengthOfScore(cases[r].Score)) << cases[r].Password;
        EXPECT_EQ(row.Length, int(strlen(cases[r].Password)));
    }
    // Fixed classes beside the computed ones above: the loop alone would still pass if
    // StrengthOfScore() moved its limits.
    EXPECT_EQ(form.ResultsModel->Row(0).Strength, psWeak);
    EXPECT_EQ(form.ResultsModel->Row(1).Strength, psStrong);
    EXPECT_EQ(form.ResultsModel->CellText(1, TSecurityResultsModel::colStrength),
              TdmStorage::PasswordStrengthToString(psStrong));
    EXPECT_TRUE(form.ResultsModel->CellText(0, TSecurityResultsModel::colEntropy).endsWith(" bits"));
    EXPECT_EQ(form.ResultsModel->CellText(0, TSecurityResultsModel::colDictionary), "0.00 %");
}

// One dictionary reader for the whole analysis; every row rated as the estimate rates it alone.
TEST_F(SecurityCheckTest, WithTheDictionaryRowsScoreAsTheEstimate)
{
    OpenPasswordDictionary(QStringLiteral(FL_PASSWORDS_DIC));
    // Opening a path that does not exist leaves no dictionary available, which
    // ScoresWithoutADictionary depends on. As a destructor it also runs when an ASSERT returns
    // early, and since the guard is declared before the form, the form is gone by then.
    struct TCloseDictionary {
        ~TCloseDictionary() { OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic")); }
    } close;
    ASSERT_TRUE(PasswordDictionaryAvailable());
    const char* const passwords[] = {"password",   "password1",   "Password123!", "dragonfly", "abcd",
                                     "Tr0ub4dor&3", "xq7#Lm2!pZ", "iloveyou2024", "p\u00E4sswort",
                                     "monkeymonkey"};
    db->Passwords().Clear();
    for (const char* p : passwords)
        Pw(QString::fromUtf8(p), QString::fromUtf8(p));
    // 128 characters with the word at the very end, so a long password with a late match is
    // compared as well. It is the extra row in the count below.
    Pw("long", QString(120, QLatin1Char('a')) + QStringLiteral("password"));
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    form.chkPowned->setChecked(false);
    Analyze(form);
    ASSERT_EQ(form.ResultsModel->Count(), int(std::size(passwords)) + 1);
    int partial = 0, whole = 0;
    for (int r = 0; r < form.ResultsModel->Count(); ++r) {
        const TSecurityRow& row = form.ResultsModel->Row(r);
        const QString pass = row.Entry->GetPass();
        double bits = 0, match = 0;
        TPasswordStrength strength = psWeak;
        const int score = EstimatePasswordQuality(pass, bits, match, strength);
        EXPECT_EQ(row.Score, score) << pass.toStdString();
        // The row stores whole bits, rounded half to even, whereas Match is kept unrounded and
        // compared as a double.
        EXPECT_EQ(row.Bits, fl::RoundHalfEven(bits)) << pass.toStdString();
        EXPECT_DOUBLE_EQ(row.Match, match) << pass.toStdString();
        EXPECT_EQ(row.Strength, strength) << pass.toStdString();
        // These two counters keep the comparison from passing emptily: with a dictionary that
        // matched nothing, every row would still equal its estimate. A share strictly between 0
        // and 100 is a partial match, and 100 is a password covered completely.
        partial += match > 0 && match < 100;
        whole += match == 100 && pass.size() > 3;
    }
    EXPECT_GT(partial, 0) << "no password with a dictionary part";
    EXPECT_GT(whole, 0) << "no dictionary word";
}

// Many rows are rated several at a time and in chunks; a password met again takes its first
// rating. The rows keep the database's order and each equals the estimate of its password.
TEST_F(SecurityCheckTest, ManyRowsKeepTheirOrderAndEachScoresAsTheEstimate)
{
    OpenPasswordDictionary(QStringLiteral(FL_PASSWORDS_DIC));
    struct TCloseDictionary {
        ~TCloseDictionary() { OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic")); }
    } close;
    ASSERT_TRUE(PasswordDictionaryAvailable());
    const QStringList stems = {"dragon", "Sunshine", "qwerty", "x9#Lp", "monkey", "Tr0ub4dor&"};
    db->Passwords().Clear();
    const int count = 1500;
    // The stem repeats every 6 entries and the number every 170, so the pair repeats every 510:
    // entries 0000, 0510 and 1020 all have "dragon0". The 1500 rows thus hold 510 distinct
    // passwords, and the rest exercise the reuse of a first rating.
    for (int i = 0; i < count; ++i)
        Pw(QStringLiteral("Entry %1").arg(i, 4, 10, QLatin1Char('0')), stems[i % stems.size()] + QString::number(i % 170));
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    form.chkPowned->setChecked(false);
    Analyze(form);
    ASSERT_EQ(form.ResultsModel->Count(), count);
    // Count() is the number of rows the model stores, rowCount() the number it offers to the view.
    // They must agree once the chunks are done.
    EXPECT_EQ(form.ResultsModel->rowCount(), count) << "every row shown";
    QHash<QString, int> scores;
    for (int r = 0; r < count; ++r) {
        const TSecurityRow& row = form.ResultsModel->Row(r);
        // The zero-padded number in the name equals the row index, so a row out of place shows at
        // once. ASSERT stops there, as every later comparison would be off as well.
        ASSERT_EQ(row.Entry->ID(), QStringLiteral("Entry %1").arg(r, 4, 10, QLatin1Char('0')));
        const QString pass = row.Entry->GetPass();
        double bits = 0, match = 0;
        TPasswordStrength strength = psWeak;
        const int score = EstimatePasswordQuality(pass, bits, match, strength);
        EXPECT_EQ(row.Score, score) << pass.toStdString();
        EXPECT_EQ(row.Bits, fl::RoundHalfEven(bits)) << pass.toStdString();
        EXPECT_DOUBLE_EQ(row.Match, match) << pass.toStdString();
        EXPECT_EQ(row.Strength, strength) << pass.toStdString();
        EXPECT_EQ(row.Length, int(pass.size()));
        scores.insert(pass, score);
    }
    // The map holds one score per distinct password. At least one of them must be 1, or the
    // dictionary had no effect on this set.
    EXPECT_GT(std::count_if(scores.begin(), scores.end(), [](int s) { return s == 1; }), 0) << "no dictionary hit";
}

// The check rates as the password fields do, also where the entropy falls exactly on a half:
// there both the shown bits and the score go to the even neighbour.
TEST_F(SecurityCheckTest, RowsRateAsThePasswordFieldsIncludingHalves)
{
    // Lower, upper, punctuation and other characters: 212 symbols, 32768 characters of them
    // carry exactly 253228.5 bits.
    QString tie;
    // 8192 rounds of four characters make the 32768. The digit-free mix matters: adding a digit
    // would enlarge the symbol set and the sum would no longer end in .5.
    for (int i = 0; i < 8192; ++i)
        tie += QStringLiteral("aA!\u00E9");
    struct Case {
        QString Password;
        int Bits;
        int Score;
    } cases[] = {
        {QStringLiteral("abc123"), 31, 31},
        {QStringLiteral("Tr0ub4dor&3"), 72, 72},
        {QStringLiteral("\u00E9\u00E9\u00E9\u00E9\u00E9"), 35, 35},
        {tie, 253228, 253228},
    };
    double tieBits = 0;
    PasswordEntropyBits(tie, tieBits);
    // Compared exactly and not approximately: a hair off the half would round the same way under
    // any rule and the case would prove nothing. Half to even gives 253228, rounding half up would
    // give 253229.
    ASSERT_EQ(tieBits, 253228.5) << "the table's tie is no tie";
    db->Passwords().Clear();
    for (const Case& c : cases)
        Pw(QString::number(c.Password.size()), c.Password);
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    form.chkPowned->setChecked(false);
    Analyze(form);
    ASSERT_EQ(form.ResultsModel->Count(), int(std::size(cases)));
    for (int r = 0; r < form.ResultsModel->Count(); ++r) {
        const TSecurityRow& row = form.ResultsModel->Row(r);
        const Case& c = cases[r];
        double bits = 0, match = 0;
        TPasswordStrength strength = psWeak;
        const int score = EstimatePasswordQuality(c.Password, bits, match, strength);
        // The fixed number catches a change in the estimate itself; the next line catches a row
        // that departs from the estimate.
        EXPECT_EQ(score, c.Score) << r;
        EXPECT_EQ(row.Score, score) << r;
        EXPECT_EQ(row.Bits, c.Bits) << r;
        EXPECT_EQ(row.Strength, strength) << r;
        // The expected text goes through the same language table and plural choice as the cell, so
        // the test does not depend on the wording.
        EXPECT_EQ(form.ResultsModel->CellText(r, TSecurityResultsModel::colEntropy),
                  ChooseCountForms(LangText("TfrmSecurityCheck", "txtBits"), {c.Bits}).arg(c.Bits))
            << r;
    }
}

TEST_F(SecurityCheckTest, EligibleRowsInAllThreeScopes)
{
    TfrmSecurityCheck form;
    // Takes the entries and the starting options from the view. The checks that follow pin the
    // defaults: whole database, breach lookup on, expired entries left out.
    form.LoadFromView(&view, &db->Passwords());
    EXPECT_EQ(form.property("HelpKeyword").toString(), "password-analyzer");
    EXPECT_TRUE(form.rbPrintAll->isChecked());
    EXPECT_FALSE(form.cbGroup->isEnabled());
    EXPECT_TRUE(form.chkPowned->isChecked());
    EXPECT_TRUE(form.chkExcludeExpired->isChecked());
    form.chkPowned->setChecked(false);
    Analyze(form);
    EXPECT_EQ(form.btnNext->text(), "Finish");
    EXPECT_TRUE(form.vtResults->isColumnHidden(TSecurityResultsModel::colBreaches));
    EXPECT_TRUE(form.lblAnalyzed->isVisibleTo(&form));
    EXPECT_FALSE(form.lblWait->isVisibleTo(&form));
    // Credit card, empty password, second password not given and the expired entry: not rated.
    EXPECT_EQ(Rows(form), QStringList({"p1 password:38", "c1 custom:72", "inner:1"}));
    // The second run on the same form must start from an empty result list. The expired entry then
    // appears at its place in the database, ahead of the subfolder's entry.
    form.chkExcludeExpired->setChecked(false);
    Analyze(form);
    EXPECT_EQ(Rows(form), QStringList({"p1 password:38", "c1 custom:72", "x expired:1", "inner:1"}));
    // Row 2 is "x expired", which is drawn in the palette's disabled text colour.
    EXPECT_EQ(form.ResultsModel->data(form.ResultsModel->index(2, 1), Qt::ForegroundRole).value<QColor>(),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));

    // Selected entries: the list shows what may be read (the card too), sorted by description.
    form.btnBackClick();
    form.rbPrintSelected->setChecked(true);
    // setChecked() does not emit clicked(), so the handler is called by hand, here and after the
    // later changes of scope.
    form.rbPrintAllClick();
    EXPECT_TRUE(form.cbGroup->isEnabled());
    QStringList listed;
    for (TInfo2Item* e : form.EntriesModel->Entries())
        listed << e->ID();
    EXPECT_EQ(listed, QStringList({"c1 custom", "cc card", "p1 password", "x expired"}));
    // Adds "inner" from the subfolder to the four listed entries, which makes five.
    form.chkRecursive->setChecked(true);
    form.cbGroupChange();
    EXPECT_EQ(form.EntriesModel->Entries().size(), 5u);
    // Row 0 is c1 because the list is sorted by description. Four entries stay ticked, but the
    // credit card is listed without being rated, so three results remain, in the list's order and
    // not the database's.
    form.EntriesModel->SetChecked(0, false); // c1
    form.btnNextClick();
    EXPECT_EQ(Rows(form), QStringList({"inner:1", "p1 password:38", "x expired:1"}));
    // The rows stand for copies; the database keeps its own entries.
    EXPECT_NE(form.ResultsModel->Row(1).Entry, p1);
    // The fingerprint is the same for copy and original, so it still tells which database entry a
    // row stands for.
    EXPECT_EQ(form.ResultsModel->Row(1).Entry->FingerPrint(), p1->FingerPrint());

    // The active view's list, in its order.
    form.btnBackClick();
    // An order that is neither the database's nor alphabetical, so the results can only match if
    // the view's own order is kept.
    view.ListEntries = {c1, inner, p1};
    form.rbCurrentView->setChecked(true);
    form.rbPrintAllClick();
    EXPECT_FALSE(form.vtEntries->isEnabled());
    EXPECT_EQ(form.EntriesModel->rowCount(), 0);
    form.btnNextClick();
    EXPECT_EQ(Rows(form), QStringList({"c1 custom:72", "inner:1", "p1 password:38"}));
}

TEST_F(SecurityCheckTest, BreachLookupsAgainstALoopbackRangeServer)
{
    db->Passwords().Clear();
    Pw("A", "password");
    Pw("B", "Tr0ub4dor&3");
    Pw("C", "password");
    // The injected clock at the moment each request reaches the server, used below to measure the
    // pause between lookups.
    QList<uint32_t> arrivals;
    fltest::FakeHttpServer server([&](const fltest::FakeHttpRequest& request) {
        arrivals << Clock;
        fltest::FakeHttpReply reply;
        const QByteArray hit = Sha1Hex("password");
        // A range reply holds lines of the form "rest of the hash:count". The first line belongs
        // to another hash and must be passed over; the second gives "password" a count of 5. Any
        // other prefix gets status 500, which makes the lookup for B fail.
        if (request.Path == "/range/" + hit.left(5))
            reply.Body = "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n" + hit.mid(5) + ":5\r\n";
        else
            reply.Status = 500;
        return reply;
    });
    ASSERT_TRUE(server.Start());
    TBreachedPasswordService service;
    service.Scheme = "http";
    service.Host = server.Authority();
    SetBreachedPasswordService(service);

    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    // chkPowned is on by default, so this run does the lookups without further setup.
    Analyze(form);
    EXPECT_FALSE(form.vtResults->isColumnHidden(TSecurityResultsModel::colBreaches));
    // One lookup per distinct password, each only the 5-digit prefix.
    ASSERT_EQ(server.Requests.size(), 2);
    EXPECT_EQ(server.Requests[0].Path, "/range/" + Sha1Hex("password").left(5));
    EXPECT_EQ(server.Requests[1].Path, "/range/" + Sha1Hex("Tr0ub4dor&3").left(5));
    for (const auto& r : server.Requests)
        EXPECT_TRUE(r.Body.isEmpty());
    // Measured on the injected clock: the second request may leave only after the full pause of
    // 3000 has gone by.
    EXPECT_GT(arrivals[1] - arrivals[0], 3000u);
    // Found 5 times: score 1, the class of the estimate kept; a failed lookup shows -1 and
    // keeps the score.
    EXPECT_EQ(Rows(form), QStringList({"A:1", "B:72", "C:1"}));
    EXPECT_EQ(form.ResultsModel->Row(0).Breaches, 5);
    EXPECT_EQ(form.ResultsModel->Row(0).Strength, psWeak);
    EXPECT_EQ(form.ResultsModel->Row(1).Breaches, -1);
    EXPECT_EQ(form.ResultsModel->CellText(1, TSecurityResultsModel::colBreaches), "-1");
    EXPECT_EQ(form.ResultsModel->Row(2).Breaches, 5);

    // Cancel in the progress window during the pause stops at once.
    server.Requests.clear();
    int reads = 0;
    TfrmSecurityCheck::ClockProbe() = [&] {
        // The first lookup goes out, then the pause before the second one reads the clock. Raising
        // GAbort at the third read falls inside that pause, which would otherwise need about
        // twelve reads. One request and exactly three reads then show that nothing more was waited
        // for or sent, and only row A is listed.
        if (++reads == 3)
            GAbort = true;
        return Clock += 250;
    };
    Analyze(form);
    EXPECT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(Rows(form), QStringList({"A:1"}));
    EXPECT_EQ(form.ResultsModel->Row(0).Breaches, 5);
    // A cancelled run must clean up like a finished one: the form is usable again and the progress
    // window is gone.
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(ProgressWindow(), nullptr);
}

TEST_F(SecurityCheckTest, WeakOnlyFilterAndThe33Rule)
{
    // A password that scores exactly 33.
    QString at33;
    // Tries lengths 4 to 11 over four character sets. Seven lowercase letters carry 7 x 4.70 =
    // 32.9 bits, which rounds to 33. The inner break leaves only the loop over the sets; the
    // isEmpty() test in the outer condition ends the search.
    for (int n = 4; n < 12 && at33.isEmpty(); ++n)
        for (const QString& set : {QString("qwzkxmvbnhjl"), QString("Qz7"), QString("q7#"), QString("qz")}) {
            QString p;
            // Steps of 7 from position 3 spread the picks over the set. With the 12 letters the
            // positions run 3, 10, 5, 0, 7, 2, 9, which gives "kjmqbzh" without a repeated letter.
            for (int i = 0; i < n; ++i)
                p += set[(i * 7 + 3) % set.size()];
            double bits, match;
            TPasswordStrength s;
            if (EstimatePasswordQuality(p, bits, match, s) == 33) {
                at33 = p;
                break;
            }
        }
    ASSERT_FALSE(at33.isEmpty());
    db->Passwords().Clear();
    Pw("weak", "abc");
    Pw("edge", at33);
    Pw("fair", "password");
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    form.chkPowned->setChecked(false);
    // Set without a click, so the box's handler does not run and the filter is applied by the
    // analysis itself.
    form.chkShowWeak->setChecked(true);
    Analyze(form);
    // During an analysis a row is hidden above 33 ...
    EXPECT_EQ(Rows(form), QStringList({"weak:1", "edge:33", "fair:38 hidden"}));
    EXPECT_TRUE(form.vtResults->isRowHidden(2, {}));
    // ... a click on the box hides from 33 on.
    form.chkShowWeak->click();
    form.chkShowWeak->click();
    EXPECT_EQ(Rows(form), QStringList({"weak:1", "edge:33 hidden", "fair:38 hidden"}));
    form.chkShowWeak->click();
    EXPECT_EQ(Rows(form), QStringList({"weak:1", "edge:33", "fair:38"}));
    EXPECT_FALSE(form.vtResults->isRowHidden(2, {}));
}

TEST_F(SecurityCheckTest, EditInSelectedEntriesChangesTheDatabaseEntryAndRatesItAgain)
{
    TInfo2Item* edited = nullptr;
    TEntryEditors editors;
    // Stands in for the edit dialog: it notes which entry it was handed, changes the password and
    // returns true, as if the user had confirmed.
    editors.ModifyEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
        edited = item;
        item->SetPass("Tr0ub4dor&3");
        return true;
    };
    SetEntryEditors(editors);
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    form.rbPrintSelected->setChecked(true);
    form.rbPrintAllClick();
    form.chkPowned->setChecked(false);
    Analyze(form);
    ASSERT_EQ(Rows(form), QStringList({"c1 custom:72", "p1 password:38"}));
    // The edit acts on the current row, so acEdit is enabled only once one is set. Row 1 is p1 in
    // the sorted list.
    form.vtResults->setCurrentIndex(form.ResultsModel->index(1, 1));
    ASSERT_TRUE(form.acEdit->isEnabled());
    const int before = view.ModifiedCalls;
    form.acEditExecute();
    // The row holds a copy, yet the editor must receive the database's own entry, or the change
    // would be lost with the copy.
    EXPECT_EQ(edited, p1);
    EXPECT_EQ(p1->GetPass(), "Tr0ub4dor&3");
    EXPECT_EQ(Rows(form), QStringList({"c1 custom:72", "p1 password:72"}));
    EXPECT_EQ(view.ModifiedCalls, before + 1);
}

// With "Display only vulnerable entries" the list follows an edit both ways, in the scope of the
// database's own entries and in that of copies, with the results on the screen: a row the edit
// makes strong leaves it, one the edit makes weak joins it.
TEST_F(SecurityCheckTest, WeakOnlyListFollowsAnEdit)
{
    // Read by the stub at each edit, so the test sets it just before every acEditExecute().
    QString next;
    TEntryEditors editors;
    editors.ModifyEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
        item->SetPass(next);
        return true;
    };
    SetEntryEditors(editors);
    for (bool selectedScope : {false, true}) {
        SCOPED_TRACE(selectedScope ? "selected entries" : "whole database");
        // The first pass ends with the two passwords swapped, so both are set afresh for the
        // second.
        p1->SetPass("abc");
        c1->SetPass("Tr0ub4dor&3");
        TfrmSecurityCheck form;
        form.LoadFromView(&view, &db->Passwords());
        if (selectedScope) {
            form.rbPrintSelected->setChecked(true);
            form.rbPrintAllClick();
        }
        form.chkPowned->setChecked(false);
        form.show();
        Analyze(form);
        form.chkShowWeak->click();
        // Rows are found by name because the scopes order them differently: p1 comes first in the
        // database, c1 in the sorted list. The indices stay usable through both edits, since the
        // filter hides rows and does not remove them.
        const auto rowOf = [&form](const QString& name) {
            for (int r = 0; r < form.ResultsModel->Count(); ++r)
                if (form.ResultsModel->Row(r).Entry->ID() == name) return r;
            return -1;
        };
        const int weak = rowOf("p1 password"), strong = rowOf("c1 custom");
        ASSERT_GE(weak, 0);
        ASSERT_GE(strong, 0);
        ASSERT_FALSE(form.vtResults->isRowHidden(weak, {}));
        ASSERT_TRUE(form.vtResults->isRowHidden(strong, {}));

        form.vtResults->setCurrentIndex(form.ResultsModel->index(weak, 1));
        next = "Tr0ub4dor&3";
        form.acEditExecute();
        EXPECT_EQ(p1->GetPass(), "Tr0ub4dor&3") << "the database's own entry edited";
        EXPECT_GT(form.ResultsModel->Row(weak).Score, 33);
        EXPECT_TRUE(form.vtResults->isRowHidden(weak, {})) << "re-rated above the threshold";

        // A hidden strong row made weak by an edit is listed again.
        form.vtResults->setRowHidden(strong, {}, false); // selectable: a hidden row cannot be current
        form.vtResults->setCurrentIndex(form.ResultsModel->index(strong, 1));
        // Hidden again before the edit, so that only the new rating can bring the row back.
        form.vtResults->setRowHidden(strong, {}, true);
        next = "abc";
        form.acEditExecute();
        EXPECT_FALSE(form.vtResults->isRowHidden(strong, {}));
        // Closing lays the edited list out once more, while the copies the rows stand for go.
    }
}

// The "!" columns are as narrow as their pictures (and the entry list's check box), so the
// descriptions beside them are not cut; the results keep their column order.
TEST_F(SecurityCheckTest, ImportanceColumnsLeaveRoomForTheDescription)
{
    TfrmSecurityCheck form;
    form.LoadFromView(&view, &db->Passwords());
    form.show();
    // The entry list gets the wider limit because its first column holds the check box as well as
    // the picture.
    EXPECT_LE(form.vtEntries->columnWidth(0), 64);
    EXPECT_LE(form.vtResults->columnWidth(0), 40);
    EXPECT_GE(form.vtEntries->columnWidth(1), 200);
    EXPECT_GE(form.vtResults->columnWidth(1), 200);
    EXPECT_EQ(form.vtResults->header()->visualIndex(TSecurityResultsModel::colLength), 2);
}

} // namespace
