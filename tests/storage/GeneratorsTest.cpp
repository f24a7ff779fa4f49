// The primary-password generator's conversion and table file, and the key-file generator driven
// by mouse moves over its matrix.
#include "StorageTestEnv.h"

#include "model/XMLIniFiles.h"
#include "platform/flRandom.h"
#include "services/XPStdCtrls.h"
#include "services/flUtilities.h"
#include "tools/flEasyPwdGenerator.h"
#include "tools/flExtKeyGenerator.h"
#include "tools/gsMatrixWnd.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <sys/stat.h>

namespace {

// Every draw of the cryptographic source gives the same byte, so the choices are known.
void FixedSource(uint8_t byte)
{
    // The lambda outlives this call, so the byte is captured by value. It stays the source until
    // SetRandomSource gets nullptr, as in TearDown.
    fl::SetRandomSource([byte](void* buffer, std::size_t size) { std::memset(buffer, byte, size); });
}

} // namespace

// The random source, the leet table and the pause limit belong to the whole process, so what one
// test sets would reach the next; TearDown puts all three back even after a failed assertion. The
// tests fix the source to know the drawn choices in advance and pass nullptr when they want real
// ones. The forms are used directly, through their named widgets or their handlers.
class GeneratorsTest : public StorageTest {
protected:
    void TearDown() override
    {
        fl::SetRandomSource(nullptr);
        CurrentLeetTable() = BuiltInLeetTable();
        TfrmExtKeyGenerator::PauseLimit() = 50;
        StorageTest::TearDown();
    }
};

TEST_F(GeneratorsTest, PhraseToPasswordByStyle)
{
    // Each word gives at most one character, its first. In the first row M, f and P stay as typed
    // and are marked O, while a, c and e become 4, [ and 3 from the first symbol column and are
    // marked 1. Style 2 takes the second column and marks it 2; style 3 keeps the characters as
    // typed.
    const struct {
        const char* Phrase;
        int Style;
        const char* Password;
        const char* Template;
    } cases[] = {
        {"My friend Paul always comes early", 1, "MfP4[3", "OOO111"},
        {"My friend Paul always comes early", 2, "MfP@<&", "OOO222"},
        {"My friend Paul always comes early", 3, "MfPace", "OOOOOO"},
        {"7 dwarfs, 3 bears", 1, "7)38", "O1O1"},
        {"7 dwarfs, 3 bears", 3, "7d3b", "OOOO"},
        {"  two   blanks \r\n and\tlines  ", 3, "tba", "OOO"}, // a tab does not split a word
        {"\xC3\xA9t\xC3\xA9 !bang ?x Zoo", 1, "2", "1"},       // accented and punctuation give nothing
        {"Ice ice", 2, "11", "22"},
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        QString password, templ;
        PhraseToPassword(QString::fromUtf8(c.Phrase), c.Style, password, templ);
        EXPECT_EQ(password, QString::fromUtf8(c.Password)) << c.Phrase << " / " << c.Style;
        EXPECT_EQ(templ, QString::fromUtf8(c.Template)) << c.Phrase << " / " << c.Style;
    }
}

TEST_F(GeneratorsTest, StyleZeroDrawsEitherChoiceAndNeverKeepsALetterAsTyped)
{
    const QString phrase = "My 1st dog Rex was born in Paris at 7 am";
    QString password, templ;
    FixedSource(0); // first choice each time
    PhraseToPassword(phrase, 0, password, templ);
    // The words give M, 1, d, R, w, b, i, P, a, 7 and a. The first choice is the first symbol
    // where the letter has one, marked 1, and the capital otherwise, marked G: d becomes ) and w
    // becomes W.
    EXPECT_EQ(password, "M1)2W8!P474");
    EXPECT_EQ(templ, "GO11G11G1O1"); // O only for the digits
    FixedSource(0x01); // second choice each time
    PhraseToPassword(phrase, 0, password, templ);
    // The second choice is the second symbol, marked 2, or the small letter, marked k: i becomes
    // 1, while d has no second symbol and gives d.
    EXPECT_EQ(password, "m1drwb1p@7@");
    EXPECT_EQ(templ, "kOkkkk2k2O2");
    fl::SetRandomSource(nullptr);
    for (int i = 0; i < 20; ++i) {
        PhraseToPassword(phrase, 0, password, templ);
        EXPECT_EQ(password.size(), 11);
        EXPECT_EQ(templ.count('O'), 2) << templ.toStdString();
    }
}

TEST_F(GeneratorsTest, LeetFileKeepsEditsRestoreAndReadsMissingKeysAsBuiltIn)
{
    // A file with one key changed, one emptied and one of several characters; the rest missing.
    {
        TXMLCfgFile f(LeetFileName());
        f.WriteString("LEETS", "A1", "  *  ");
        f.WriteString("LEETS", "E2", "");
        f.WriteString("LEETS", "M1", "mm");
        f.Save();
    }
    {
        // Creating the form loads the file into the current table, which t refers to. Letters
        // count from A at 0, so t[4] is E and t[12] is M. Blanks around a symbol are dropped, an
        // empty value means no symbol, and mm is cut to its first character.
        TfrmEasyPwdGenerator form;
        const TLeetTable& t = CurrentLeetTable();
        EXPECT_EQ(t[0].Leet1, QChar('*'));
        EXPECT_EQ(t[0].Leet2, QChar('@')); // missing: built-in
        EXPECT_TRUE(t[4].Leet2.isNull());
        EXPECT_EQ(t[12].Leet1, QChar('m'));
        // Grid cell of B's Leet 1 (row 1, column 1), and of Z's Leet 2 (row 12, column 5).
        QTableWidget* grid = form.findChild<QTableWidget*>("Grid");
        EXPECT_EQ(grid->item(1, 1)->text(), "8");
        grid->item(1, 1)->setText(" bq ");
        EXPECT_EQ(grid->item(1, 1)->text(), "b");
        // The 26 letters share 13 rows in two halves: Z is number 25, so it is in row 25 - 13 =
        // 12.
        grid->item(12, 5)->setText("Z!");
        EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    }
    {
        TfrmEasyPwdGenerator form; // reopened: the edits came back through the file
        EXPECT_EQ(CurrentLeetTable()[1].Leet1, QChar('b'));
        EXPECT_EQ(CurrentLeetTable()[25].Leet2, QChar('Z'));
        QTest::mouseClick(form.findChild<QPushButton*>("btnRestoreLEET"), Qt::LeftButton);
        EXPECT_EQ(form.findChild<QTableWidget*>("Grid")->item(1, 1)->text(), "8");
    }
    // Read only after the form is gone, because closing it is what writes the table. The default ?
    // tells a missing key from one stored empty.
    TXMLCfgFile f(LeetFileName());
    EXPECT_EQ(f.ReadString("LEETS", "B1", "?"), "8"); // the restored table was saved on close
    EXPECT_EQ(f.ReadString("LEETS", "A1", "?"), "4");
    EXPECT_EQ(f.ReadString("LEETS", "F1", "?"), ""); // no symbol reads back as none
}

TEST_F(GeneratorsTest, PrimaryPasswordDialogEnablesAndReturnsThePassword)
{
    TfrmEasyPwdGenerator form;
    auto* generate = form.findChild<QPushButton*>("btnGenerate");
    auto* ok = form.findChild<QPushButton*>("btnOk");
    EXPECT_FALSE(generate->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    form.findChild<QComboBox*>("cbTemplateStyle")->setCurrentIndex(3);
    form.findChild<QLineEdit*>("edtPhrase")->setText("!! ??");
    QTest::mouseClick(generate, Qt::LeftButton);
    EXPECT_FALSE(ok->isEnabled()); // an empty result changes nothing
    form.findChild<QLineEdit*>("edtPhrase")->setText("Seven old men ate pie");
    QTest::mouseClick(generate, Qt::LeftButton);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(form.edtPassword->Text(), "Somap");
    EXPECT_EQ(form.edtTemplate->text(), "OOOOO");
    EXPECT_FALSE(form.lblSecsToCrack->text().isEmpty());
}

// The buffers the protected edits free while the form goes away, as the free probe sees them.
std::vector<std::pair<const char16_t*, std::vector<char16_t>>> GFreedBuffers;
void RecordFreedBuffer(const char16_t* buffer, qsizetype capacity)
{
    // The contents are copied because the memory is gone after the probe returns. The address is
    // kept only to be compared, and the whole capacity is taken so that characters past the
    // current text are seen too.
    GFreedBuffers.emplace_back(buffer, std::vector<char16_t>(buffer, buffer + capacity));
}

TEST_F(GeneratorsTest, TheGeneratedPasswordLivesInTheProtectedEditAndIsWipedThere)
{
    auto* form = new TfrmEasyPwdGenerator;
    auto* password = form->findChild<TPasswordEditXP*>("edtPassword");
    ASSERT_NE(password, nullptr) << "the generated password sits in a plain edit";
    EXPECT_TRUE(password->ReadOnly());
    EXPECT_EQ(password->PasswordCharXP(), QLatin1Char('*'));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the dialog's border is fixed";

    form->findChild<QComboBox*>("cbTemplateStyle")->setCurrentIndex(3);
    form->findChild<QLineEdit*>("edtPhrase")->setText("Seven old men ate pie");
    form->btnGenerateClick();
    EXPECT_EQ(password->Text(), "Somap");
    EXPECT_TRUE(form->btnOk->isEnabled());
    EXPECT_FALSE(form->lblSecsToCrack->text().isEmpty());
    // Read-only: typing leaves the password as generated.
    password->setFocus();
    QTest::keyClicks(password, "xyz");
    QTest::keyClick(password, Qt::Key_Backspace);
    EXPECT_EQ(password->Text(), "Somap");

    const char16_t* live = password->BufferForTest();
    // Makes sure this buffer really holds the password; without that, finding zeros later would
    // prove nothing.
    ASSERT_EQ(QStringView(live, 5), u"Somap");
    // Set just before the delete and taken off right after, so the list holds what the form's end
    // freed and nothing else.
    TPasswordEditXP::SetFreeProbeForTest(RecordFreedBuffer);
    GFreedBuffers.clear();
    delete form;
    TPasswordEditXP::SetFreeProbeForTest(nullptr);
    const auto freed = std::find_if(GFreedBuffers.begin(), GFreedBuffers.end(),
                                    [live](const auto& b) { return b.first == live; });
    ASSERT_NE(freed, GFreedBuffers.end());
    EXPECT_TRUE(std::all_of(freed->second.begin(), freed->second.end(), [](char16_t c) { return c == 0; }));
    GFreedBuffers.clear();
}

class KeyGeneratorTest : public GeneratorsTest {
protected:
    // The remainders make the position change with every step, so each one is a real move: step 49
    // goes to (54, 24), step 50 to (5, 25).
    void Move(TfrmExtKeyGenerator& form, int times)
    {
        for (int i = 0; i < times; ++i)
            QTest::mouseMove(form.MatrixGenerator, QPoint(5 + i % 50, 5 + i % 30));
    }
};

TEST_F(KeyGeneratorTest, TheKeyComesAtTheHundredAndFirstMoveAndIsSavedAsHex)
{
    TfrmExtKeyGenerator::PauseLimit() = 1;
    FixedSource(0xA5);
    TfrmExtKeyGenerator form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.edtSaveFile->setText(Home.filePath("k.flk"));
    // The handler is called directly, so the count is exact: 100 moves fill the bar and the
    // character list, and the key is still missing.
    for (int i = 0; i < 100; ++i) form.MatrixMouseMove();
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    EXPECT_EQ(form.CollectedChars().size(), 100);
    for (QChar c : form.CollectedChars()) EXPECT_FALSE(DefaultBadChars().test(c.unicode())) << int(c.unicode());
    EXPECT_TRUE(form.Password->text().isEmpty());
    EXPECT_FALSE(form.btnSave->isEnabled());
    form.MatrixMouseMove();
    // Each drawn byte is A5, so 32 key bytes written as hex give A5 32 times, 64 characters.
    EXPECT_EQ(form.Password->text(), QString("A5").repeated(32));
    EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password); // masked until asked
    form.MatrixMouseMove(); // later moves change nothing
    EXPECT_EQ(form.Password->text().size(), 64);
    ASSERT_TRUE(form.btnSave->isEnabled());
    QTest::mouseClick(form.btnSave, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    QFile f(Home.filePath("k.flk"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QString("A5").repeated(32).toLatin1());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f.fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeyGeneratorTest, RealMovesOverTheMatrixAndTwoRunsDiffer)
{
    TfrmExtKeyGenerator::PauseLimit() = 1;
    QStringList keys;
    for (int run = 0; run < 2; ++run) {
        TfrmExtKeyGenerator form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // 101 is the lowest count that gives a key. No fixed source is set here, so the two runs
        // draw for real and must differ.
        Move(form, 101);
        keys << form.Password->text();
        EXPECT_EQ(keys.last().size(), 64);
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST_F(KeyGeneratorTest, BareNamesLandInTheProgramFolderAndExistingFilesAreAsked)
{
    TfrmExtKeyGenerator::PauseLimit() = 0;
    const QString inProgram = ProgramFolder() + "/g7-test-family.flk";
    QFile::remove(inProgram);
    {
        TfrmExtKeyGenerator form;
        form.edtSaveFile->setText("g7-test-family.key");
        for (int i = 0; i < 101; ++i) form.MatrixMouseMove();
        QTest::mouseClick(form.btnSave, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.edtSaveFile->text(), inProgram);
    }
    EXPECT_TRUE(QFile::exists(inProgram));
    QFile::remove(inProgram);

    const QString existing = Home.filePath("old.flk");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    TfrmExtKeyGenerator form;
    form.edtSaveFile->setText(existing);
    for (int i = 0; i < 101; ++i) form.MatrixMouseMove();
    // The reply must wait in Answers before the click, as the question is asked during it. With No
    // the dialog stays unaccepted and the old contents remain.
    Answers = {mrNo};
    QTest::mouseClick(form.btnSave, Qt::LeftButton);
    EXPECT_NE(form.result(), QDialog::Accepted);
    ASSERT_EQ(Told.size(), 1);
    EXPECT_TRUE(Told[0].startsWith("A file named " + existing));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST_F(KeyGeneratorTest, TheKeyFilesFilterForcesTheExtension)
{
    const struct {
        const char* Chosen;
        bool KeyFilter;
        const char* Shown;
    } cases[] = {
        {"/data/keys/team.key", true, "/data/keys/team.flk"},
        {"/data/keys/team", true, "/data/keys/team.flk"},
        {"/data/keys/team.key", false, "/data/keys/team.key"},
    };
    auto saved = TfrmExtKeyGenerator::SaveDialogProbe();
    for (const auto& c : cases) {
        // Stands in for the file dialog: returning true means a name was chosen. c is captured by
        // reference, which holds because the probe is called only within this pass of the loop.
        TfrmExtKeyGenerator::SaveDialogProbe() = [&c](QWidget*, QString& name, bool& keyFilter) {
            name = QString::fromLatin1(c.Chosen);
            keyFilter = c.KeyFilter;
            return true;
        };
        TfrmExtKeyGenerator form;
        form.edtSaveFileRightButtonClick();
        EXPECT_EQ(form.edtSaveFile->text(), MakeProgramRelativePath(QString::fromLatin1(c.Shown))) << c.Chosen;
    }
    // TearDown does not cover the probe, so the test puts the former one back.
    TfrmExtKeyGenerator::SaveDialogProbe() = saved;
}
