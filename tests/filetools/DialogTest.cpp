// The file tools window (offscreen): its runs, the self-decrypting programs it writes (run as
// real processes), retries, cancels and what stays on disk afterwards.
#include "FileToolsTestEnv.h"

#include "../support/PumpEvents.h"
#include "../tools/ModalHelper.h"

#include "filetools/flProcessExtFiles.h"
#include "model/FileFunctions.h"
#include "services/XPStdCtrls.h"
#include "tools/flRandomPass.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace ftest;

namespace {

// Drives the file tools window by its own widgets and then checks the card it ends on and the
// files left on disk. A test calls Prepare with a mode and a list whose first entry is the folder,
// fills the password fields and clicks btnOK; the run reports back by switching PageControl to
// tsComplete or tsError. WindowTest supplies a private folder and points TMPDIR at a second one,
// so leftovers of a run can be listed in both. Where boxes are expected, a CapturedMessages object
// has to exist before the click, because it answers them in place of a user. Programs written by
// the window are then started as real processes with RunStub.
class DialogTest : public WindowTest {
protected:
    // The encrypt card has a password field and its confirmation. Decryption reads edtPassword4
    // instead, and a retry after an error reads edtPassword3, so this helper serves encrypt runs
    // alone.
    static void SetPasswords(TfrmExternalFiles& f, const QString& a, const QString& b)
    {
        f.edtPassword1->SetText(a);
        f.edtPassword2->SetText(b);
    }
    // The visible card is the outcome of a run: tsEncrypt means it did not start, tsError that it
    // stopped on a file, tsComplete that it reached its end.
    static QWidget* Card(TfrmExternalFiles& f) { return f.PageControl->currentWidget(); }
    // Encrypts one file of the root through the window; the window stays for inspection.
    static void EncryptThroughWindow(TfrmExternalFiles& f, const QString& root, const QString& name,
                                     const QString& password, const QString& confirm, bool selfDecrypting)
    {
        // The first entry is the folder and the names after it are relative to it.
        f.Prepare(fl::ftmEncrypt, {root, name});
        SetPasswords(f, password, confirm);
        f.chkSelfExtract->setChecked(selfDecrypting);
        // click() does nothing on a disabled button, so passwords that break the card's rules
        // leave tsEncrypt showing and the caller's check of the card fails.
        f.btnOK->click();
    }
    // Nothing but the expected names in the run's folder: no temporary file left over.
    void ExpectOnlyEntries(const QStringList& names) { EXPECT_EQ(Entries(Dir.path()), names); }
};

TEST_F(DialogTest, SelfDecryptingProgramKeepsThePlaceholderAndCarriesTheMarkedPayload)
{
    // 100,000 is a multiple of 16 (6,250 blocks), the case in which padding adds a whole extra
    // block.
    const QByteArray content = MixedBytes(100000);
    WriteAll(Root() + QStringLiteral("a.txt"), content);
    // Without an answer function each box is answered with mrOk. The object is declared before the
    // window, so it is destroyed after it and the presenter outlives the run.
    CapturedMessages messages;
    TfrmExternalFiles f;
    EncryptThroughWindow(f, Dir.path(), QStringLiteral("a.txt"), QStringLiteral(" Tr0ub4dor&3 "),
                         QStringLiteral("Tr0ub4dor&3"), true);
    ASSERT_EQ(Card(f), f.tsComplete) << f.lblError->text().toStdString();
    EXPECT_EQ(f.lblComplete->text(), QStringLiteral("1 file has been successfully encrypted."));
    const QString program = Root() + QStringLiteral("a.txt.exe");
    ExpectOnlyEntries({QStringLiteral("a.txt"), QStringLiteral("a.txt.exe")});
    // The owner's execute bit is read from the file system itself; without it the program could
    // not be started.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Two records share the name TEMPLATE and differ in language: 1031 is the placeholder, which
    // has to stay byte for byte as in the built stub, and 0 is the payload the window adds.
    EXPECT_EQ(ResourceData(program, "TEMPLATE", 1031), ResourceData(QStringLiteral(FL_QUENBAR_PROGRAM), "TEMPLATE", 1031));
    EXPECT_EQ(ResourceData(program, "TEMPLATE", 1031).size(), 48);
    const QByteArray payload = ResourceData(program, "TEMPLATE", 0);
    // The inner encryption pads 100,000 bytes to 100,016, the marker adds 14 to make 100,030, and
    // the outer encryption pads that to 100,032, which is 16 * (6,250 + 2).
    EXPECT_EQ(payload.size(), 16 * (content.size() / 16 + 2));
    // Outer blanks of the password change nothing.
    const TKey256 key = fl::ExtFileKey(QStringLiteral("Tr0ub4dor&3"));
    // The payload is encrypted twice with the same key. Removing the outer layer gives the 14
    // marker bytes followed by the inner ciphertext, so the second decryption has to start at
    // offset 14.
    const QByteArray outer = AESCryptBytes(payload, key.data(), 32, etAES_ECB, false);
    EXPECT_EQ(outer.left(14), QByteArray(reinterpret_cast<const char*>(flcore::kPayloadMarker), 14));
    EXPECT_EQ(AESCryptBytes(outer.mid(14), key.data(), 32, etAES_ECB, false), content);
    // The image before the resources is the stub as built.
    const QByteArray stub = BuiltStub();
    EXPECT_EQ(ReadAll(program).left(qsizetype(ReadResources(QStringLiteral(FL_QUENBAR_PROGRAM)).ImageSize)),
              stub.left(qsizetype(ReadResources(QStringLiteral(FL_QUENBAR_PROGRAM)).ImageSize)));
}

TEST_F(DialogTest, SelfDecryptingProgramRunsAndRefusesWrongDamagedAndCutPayloads)
{
    // 70,001 is one byte more than 4,375 blocks, so this content ends in a partial block, unlike
    // the whole blocks of the test above.
    const QByteArray content = MixedBytes(70001);
    WriteAll(Root() + QStringLiteral("a.txt"), content);
    CapturedMessages messages;
    {
        TfrmExternalFiles f;
        EncryptThroughWindow(f, Dir.path(), QStringLiteral("a.txt"), QStringLiteral("right horse"),
                             QStringLiteral("right horse"), true);
        ASSERT_EQ(Card(f), f.tsComplete);
    }
    const QString program = Root() + QStringLiteral("a.txt.exe");
    // The program writes its output beside itself under its own name without .exe. Moving the
    // original away frees a.txt, because an existing output is not replaced in these runs.
    ASSERT_TRUE(QFile::rename(Root() + QStringLiteral("a.txt"), Root() + QStringLiteral("original")));

    // Refusals first, each on its own copy of the program.
    const QByteArray payload = ResourceData(program, "TEMPLATE", 0);
    // A byte flipped on the way: the program file itself is damaged.
    QByteArray damaged = ReadAll(program);
    // The payload is looked up as raw bytes in the program file. It is 70,032 bytes long here, so
    // the flipped byte lies 35,016 bytes into it, well behind the first block.
    const qsizetype at = damaged.indexOf(payload) + payload.size() / 2;
    damaged[at] = char(damaged[at] ^ 0x20);
    // Each row changes one thing against the good run: the password, the payload bytes or the
    // language. The cut to half plus 5 leaves 35,021 bytes, which is not a whole number of blocks,
    // yet it gives the same message as a wrong password.
    const struct {
        const char* Label;
        QByteArray Payload; // empty: the program as written
        // Takes the prepared damaged image in place of the program; no row sets this together with
        // a Payload.
        bool Damaged;
        // The line given on standard input, ended by a newline. The stub takes blanks as part of
        // the password while the window drops outer ones before it makes the key, so " right
        // horse" fails here.
        QByteArray Input;
        QByteArray Lang;
        // Looked for inside the error output, not compared with all of it. A payload of 10 bytes,
        // less than one block, is reported as a wrong format and not as a wrong password.
        QString Message;
    } refusals[] = {
        {"wrong password", {}, false, "wrong horse\n", "C", QStringLiteral("Wrong password or incorrect data format.")},
        {"outer blanks kept by the stub", {}, false, " right horse\n", "C",
         QStringLiteral("Wrong password or incorrect data format.")},
        {"flipped byte", {}, true, "right horse\n", "C", QStringLiteral("Wrong password or incorrect data format.")},
        {"cut short", payload.left(payload.size() / 2 + 5), false, "right horse\n", "C",
         QStringLiteral("Wrong password or incorrect data format.")},
        {"cut below a block", payload.left(10), false, "right horse\n", "C", QStringLiteral("Invalid file format.")},
        {"German", {}, false, "wrong horse\n", "de_DE.UTF-8",
         QStringLiteral("Falsches Kennwort oder fehlerhaftes Datenformat.")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.Label);
        // The name decides the output: b.bin.exe would write b.bin, a name nothing else in the
        // folder uses, so its presence would show that a refused payload was still written out.
        const QString copy = Root() + QStringLiteral("b.bin.exe");
        // QFile::copy does not overwrite, so a copy left by an earlier round would make the next
        // one fail.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(program, copy));
        if (!r.Payload.isEmpty()) ReplaceResource(copy, "TEMPLATE", 0, r.Payload);
        if (r.Damaged) WriteAll(copy, damaged);
        const StubRun run = RunStub(copy, r.Input, r.Lang);
        // 1 is the stub's success code and -1 is what RunStub returns when the process did not
        // start. Excluding both means the program really ran and refused.
        EXPECT_NE(run.ExitCode, 1);
        EXPECT_NE(run.ExitCode, -1);
        EXPECT_TRUE(run.StdErr.contains(r.Message)) << run.StdErr.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("b.bin")));
        QFile::remove(copy);
    }
    // Checked after all refusals, so a temporary file left by one of them would show up here as an
    // extra name.
    ExpectOnlyEntries({QStringLiteral("a.txt.exe"), QStringLiteral("original")});

    const StubRun ok = RunStub(program, "right horse\n");
    EXPECT_EQ(ok.ExitCode, 1) << ok.StdErr.toStdString();
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("a.txt")), content);
    // The mask 0x0077 covers Qt's permission bits for the group (0x0070) and for others (0x0007).
    // Zero means that the decrypted file is open to its owner alone.
    EXPECT_EQ(QFileInfo(Root() + QStringLiteral("a.txt")).permissions() & 0x0077, 0);
    EXPECT_TRUE(ok.StdOut.contains(Root() + QStringLiteral("a.txt")));

    // An existing output is left alone when nobody can be asked.
    WriteAll(Root() + QStringLiteral("a.txt"), "keep me");
    // RunStub removes DISPLAY and closes standard input after the password line, so there is
    // neither a window nor a further line to answer a question about overwriting.
    const StubRun again = RunStub(program, "right horse\n");
    EXPECT_NE(again.ExitCode, 1);
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("a.txt")), "keep me");
    ExpectOnlyEntries({QStringLiteral("a.txt"), QStringLiteral("a.txt.exe"), QStringLiteral("original")});
}

TEST_F(DialogTest, SingleArchiveRestoresNestedFoldersAndLeavesNoPlainZip)
{
    QDir().mkpath(Root() + QStringLiteral("docs/sub"));
    WriteAll(Root() + QStringLiteral("docs/sub/deep.txt"), "deep");
    WriteAll(Root() + QStringLiteral("top.txt"), MixedBytes(200000));
    CapturedMessages messages;
    // With more than one entry in the list the archive is named after the folder, and it is
    // written into that same folder.
    const QString archive = Root() + QDir(Dir.path()).dirName() + QStringLiteral(".frdz");
    {
        TfrmExternalFiles f;
        f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("docs"), QStringLiteral("top.txt")});
        // The window is not shown in this test, so isVisible() would be false for each child.
        // isHidden() tells whether the window hid the box itself.
        ASSERT_FALSE(f.chkSingleFile->isHidden());
        f.chkSingleFile->setChecked(true);
        // Wiping removes the originals after the run, which also frees their names for the
        // decryption below.
        f.chkWipeFiles->setChecked(true);
        SetPasswords(f, QStringLiteral("zip pass"), QStringLiteral("zip pass"));
        f.btnOK->click();
        ASSERT_EQ(Card(f), f.tsComplete) << f.lblError->text().toStdString();
        // Files are counted, not list entries or folders: docs/sub/deep.txt and top.txt make 2.
        EXPECT_EQ(f.FCount, 2);
    }
    // Originals and their emptied folders are gone; only the archive stays.
    ExpectOnlyEntries({QFileInfo(archive).fileName()});
    // The filter keeps names that contain frdz. An empty list shows that the intermediate zip,
    // which holds the files in plain form, did not stay in the temporary folder.
    EXPECT_EQ(Entries(Temp.path()).filter(QStringLiteral("frdz")), QStringList());

    TfrmExternalFiles d;
    // The archive is named relative to the folder, like any other entry, and its content unpacks
    // to the paths it had there, docs/sub included.
    d.Prepare(fl::ftmDecrypt, {Dir.path(), QFileInfo(archive).fileName()});
    d.edtPassword4->SetText(QStringLiteral("zip pass"));
    d.btnOK->click();
    ASSERT_EQ(Card(d), d.tsComplete) << d.lblError->text().toStdString();
    EXPECT_EQ(d.lblComplete->text(), QStringLiteral("2 files have been successfully decrypted."));
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("docs/sub/deep.txt")), "deep");
    // RandomBytes uses a fixed seed, so a second call to MixedBytes yields the same bytes and the
    // content need not be kept.
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("top.txt")), MixedBytes(200000));
    EXPECT_EQ(Entries(Temp.path()).filter(QStringLiteral("frdz")), QStringList());

    // A wrong password on an archive is a plain failure, and its plain zip is gone as well.
    TfrmExternalFiles w;
    w.Prepare(fl::ftmDecrypt, {Dir.path(), QFileInfo(archive).fileName()});
    w.edtPassword4->SetText(QStringLiteral("not it"));
    w.btnOK->click();
    ASSERT_EQ(Card(w), w.tsError);
    EXPECT_TRUE(w.lblError->text().startsWith(QStringLiteral("Decryption of \"%1\" failed.").arg(QFileInfo(archive).fileName())));
    // A failed archive shows no field for another password, unlike a single .frde file, which
    // offers a retry with a new one.
    EXPECT_TRUE(w.edtPassword3->isHidden());
    EXPECT_EQ(Entries(Temp.path()).filter(QStringLiteral("frdz")), QStringList());
}

TEST_F(DialogTest, WrongFrdePasswordOffersRetryAndKeepsTheOlderOutput)
{
    WriteAll(Root() + QStringLiteral("x.txt"), "new content");
    // Yes to each question, so the existing x.txt may be overwritten. That it survives the wrong
    // password is then due to the order of work, not to a refusal.
    CapturedMessages messages([](TTaskDialog&) { return int(mrYes); });
    {
        TfrmExternalFiles f;
        EncryptThroughWindow(f, Dir.path(), QStringLiteral("x.txt"), QStringLiteral("right"), QStringLiteral("right"), false);
        ASSERT_EQ(Card(f), f.tsComplete);
    }
    // Put in place after the encryption, so the target of the decryption already exists with other
    // content.
    WriteAll(Root() + QStringLiteral("x.txt"), "older");
    TfrmExternalFiles d;
    d.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("x.txt.frde")});
    d.edtPassword4->SetText(QStringLiteral(" wrong "));
    d.btnOK->click();
    ASSERT_EQ(Card(d), d.tsError);
    EXPECT_EQ(d.lblError->text(), QStringLiteral("File \"x.txt.frde\" is either corrupted or encrypted with a different "
                                                 "password. To try a different password, change it and click Retry."));
    EXPECT_FALSE(d.edtPassword3->isHidden());
    // The retry field takes over the password as it was typed, outer blanks included, so the user
    // can correct it instead of starting anew.
    EXPECT_EQ(d.edtPassword3->Text(), QStringLiteral(" wrong "));
    // The overwrite was agreed to, yet the old content is still there: the target is replaced only
    // once the decryption has succeeded.
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("x.txt")), "older");
    ExpectOnlyEntries({QStringLiteral("x.txt"), QStringLiteral("x.txt.frde")});

    d.edtPassword3->SetText(QStringLiteral("right"));
    d.btnOK->click(); // Retry
    ASSERT_EQ(Card(d), d.tsComplete);
    // The failed first attempt is not counted, so one file gives 1 after the retry.
    EXPECT_EQ(d.FCount, 1);
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("x.txt")), "new content");
    EXPECT_EQ(QFileInfo(Root() + QStringLiteral("x.txt")).permissions() & 0x0077, 0);
}

TEST_F(DialogTest, CancelDuringALargeFileLeavesNoOutputAndTheOlderTarget)
{
    // At 6 MiB the file is large enough for at least three progress steps, which the cancel below
    // depends on.
    WriteAll(Root() + QStringLiteral("big.bin"), MixedBytes(6 << 20));
    WriteAll(Root() + QStringLiteral("a.txt"), "a");
    WriteAll(Root() + QStringLiteral("big.bin.frde"), "older");
    CapturedMessages messages([](TTaskDialog&) { return int(mrYes); });
    // Both ways of writing are cancelled: one output per file, and a single archive with its
    // intermediate zip.
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single archive" : "one file");
        TfrmExternalFiles f;
        // The list is worked from its end, so big.bin comes first and the cancel strikes before
        // a.txt has been encrypted. That is why no a.txt.frde is expected below.
        f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt"), QStringLiteral("big.bin")});
        if (single) f.chkSingleFile->setChecked(true);
        SetPasswords(f, QStringLiteral("pw"), QStringLiteral("pw"));
        int steps = 0;
        // Called from inside the run, while btnOK->click() has not yet returned. Clicking Cancel
        // here therefore hits a file that is partly processed.
        f.OnProgressStep = [&] {
            if (++steps == 3) f.btnCancel->click();
        };
        f.btnOK->click();
        EXPECT_TRUE(f.FAbort);
        // Fewer than 3 steps would mean that Cancel was not clicked and the checks below prove
        // nothing.
        EXPECT_GE(steps, 3);
        ExpectOnlyEntries({QStringLiteral("a.txt"), QStringLiteral("big.bin"), QStringLiteral("big.bin.frde")});
        // Overwriting was answered with Yes, but a cancelled run must not have touched the older
        // target.
        EXPECT_EQ(ReadAll(Root() + QStringLiteral("big.bin.frde")), "older");
        EXPECT_EQ(Entries(Temp.path()).filter(QStringLiteral("frdz")), QStringList());
    }
}

TEST_F(DialogTest, PasswordRulesOfTheEncryptCard)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "a");
    CapturedMessages messages;
    TfrmExternalFiles f;
    f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt")});
    // Outer blanks are ignored in the comparison, so "same " matches "same", but case counts. A
    // password of blanks alone is treated as empty, and a missing confirmation is refused.
    const struct {
        const char* A;
        const char* B;
        bool Ok;
    } cases[] = {{"same ", "same", true}, {"Same", "same", false}, {"  ", "  ", false}, {"x", "", false}};
    for (const auto& c : cases) {
        SetPasswords(f, QString::fromUtf8(c.A), QString::fromUtf8(c.B));
        EXPECT_EQ(f.btnOK->isEnabled(), c.Ok) << c.A << "/" << c.B;
    }
    // A password the code page cannot hold is refused before anything is written.
    SetPasswords(f, QStringLiteral("\u043A\u043B\u044E\u0447"), QStringLiteral("\u043A\u043B\u044E\u0447"));
    // The two fields are equal, so the button is enabled and the click reaches the check of the
    // characters. Disabled, it would do nothing and no message would appear.
    f.btnOK->click();
    EXPECT_EQ(Card(f), f.tsEncrypt);
    // An ASSERT, because the next line reads element 0 and must not do so on an empty list.
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_TRUE(messages.Texts[0].contains(QStringLiteral("cannot hold")));
    ExpectOnlyEntries({QStringLiteral("a.txt")});
}

// The buttons of the bottom row stand apart as the style spaces buttons, none touching the next.
TEST_F(DialogTest, TheBottomButtonsKeepTheirSpacing)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "a");
    TfrmExternalFiles f;
    f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt")});
    // Positions are settled only when the window is shown and its events have been processed;
    // before that the buttons' coordinates mean nothing.
    f.show();
    QApplication::processEvents();
    // A style may return 0 or a negative value when it has no spacing of its own to give, so 6
    // pixels is the least accepted: -1 becomes 6, and 9 stays 9.
    const int spacing = std::max(f.style()->combinedLayoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                                  Qt::Horizontal, nullptr, &f), 6);
    for (QWidget* card : {f.tsEncrypt, f.tsError}) {
        f.PageControl->setCurrentWidget(card);
        // No run takes place here, so the test itself sets the Continue button as the error card
        // needs it. The row then has three buttons instead of two.
        f.btnContinue->setVisible(card == f.tsError);
        QApplication::processEvents();
        QList<QPushButton*> shown;
        // The order of this list has to be the order on screen from left to right, since the loop
        // below measures from each button to the next.
        for (QPushButton* b : {f.btnOK, f.btnContinue, f.btnCancel})
            if (b->isVisible()) shown << b;
        // With fewer than two buttons the loop below would compare nothing and pass.
        ASSERT_GE(shown.size(), 2);
        // The gap is the left edge of a button less the right edge of the one before: 10 + 80 and
        // a next x of 96 give 6. Touching buttons give 0.
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_GE(shown[i]->x() - (shown[i - 1]->x() + shown[i - 1]->width()), spacing)
                << shown[i - 1]->objectName().toStdString() << " / " << shown[i]->objectName().toStdString();
    }
    f.hide();
}

TEST_F(DialogTest, OverwriteAnswersAndEraseRun)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "a");
    WriteAll(Root() + QStringLiteral("b.txt"), "b");
    WriteAll(Root() + QStringLiteral("a.txt.frde"), "old a");
    WriteAll(Root() + QStringLiteral("b.txt.frde"), "old b");
    // No to All: the save dialog for every existing target; closing it skips the file.
    QStringList asked;
    // The dialog is replaced for the whole class and the lambda refers to a local list, so it must
    // not be used after this test; TearDown clears it.
    TfrmExternalFiles::SetSaveDialog([&](QWidget*, const QString& target) {
        asked << QFileInfo(target).fileName();
        // An empty name stands for a closed dialog. Thus b.txt goes to b-new.frde and a.txt is
        // skipped.
        return target.startsWith(Root() + QStringLiteral("b")) ? Root() + QStringLiteral("b-new.frde") : QString();
    });
    CapturedMessages messages([](TTaskDialog&) { return 13; });
    TfrmExternalFiles f;
    f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    SetPasswords(f, QStringLiteral("pw"), QStringLiteral("pw"));
    f.btnOK->click();
    ASSERT_EQ(Card(f), f.tsComplete);
    // Two targets exist but one box appears: the answer 13 settles the question for the rest of
    // the run, and each target then goes to the save dialog.
    EXPECT_EQ(messages.Texts.size(), 1);
    // b comes before a because the list is worked from its end.
    EXPECT_EQ(asked, QStringList({QStringLiteral("b.txt.frde"), QStringLiteral("a.txt.frde")}));
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("a.txt.frde")), "old a");
    // FFileList2 holds the outputs really written, under the name chosen in the dialog; the
    // skipped a.txt leaves no entry.
    EXPECT_EQ(f.FFileList2, QStringList({Root() + QStringLiteral("b-new.frde")}));

    TfrmExternalFiles e;
    QDir().mkpath(Root() + QStringLiteral("folder/empty"));
    WriteAll(Root() + QStringLiteral("folder/f.txt"), "f");
    e.Prepare(fl::ftmErase, {Dir.path(), QStringLiteral("a.txt"), QStringLiteral("folder")});
    EXPECT_EQ(e.reErase->toPlainText().split(QLatin1Char('\n')).size(), 2);
    e.btnOK->click();
    ASSERT_EQ(Card(e), e.tsComplete);
    // The count takes a.txt and folder/f.txt. The folder and its empty subfolder are removed as
    // well but not counted.
    EXPECT_EQ(e.lblComplete->text(), QStringLiteral("2 files have been successfully erased."));
    ExpectOnlyEntries({QStringLiteral("a.txt.frde"), QStringLiteral("b-new.frde"), QStringLiteral("b.txt"),
                       QStringLiteral("b.txt.frde")});
}

} // namespace

namespace {

TEST_F(DialogTest, GenerateFillsBothPasswordsAndTicksStore)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "a");
    TfrmExternalFiles f;
    f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt")});
    bool opened = false;
    // Registered before the click, because bbnGenPass opens a modal form and click() returns only
    // when that form has closed.
    WhenModal([&](QWidget* w) {
        auto* form = qobject_cast<TfrmRandPass*>(w);
        // A failed ASSERT leaves only this lambda, not the test. The flag set afterwards lets the
        // test body notice that the expected form did not come up.
        ASSERT_NE(form, nullptr);
        opened = true;
        EXPECT_EQ(form->Build(), TRandPassBuild::FileTools);
        // A fixed text replaces whatever the form generated, so that the two fields of the window
        // can be compared with a known value.
        form->edtPassword->SetText(QStringLiteral("Gen3rated-Pass"));
        form->btnOK->click();
    });
    f.bbnGenPass->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(f.edtPassword1->Text(), QStringLiteral("Gen3rated-Pass"));
    EXPECT_EQ(f.edtPassword2->Text(), QStringLiteral("Gen3rated-Pass"));
    EXPECT_TRUE(f.chkStoreWithFL->isChecked());
}

} // namespace

namespace {

TEST_F(DialogTest, ContinueSkipsTheFailedFileAndFinishesTheOthers)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteAll(Root() + QString::fromLatin1(name), name);
    // c.txt comes first (the list runs from its end) and cannot be written: its target is a folder.
    QDir().mkpath(Root() + QStringLiteral("c.txt.frde"));
    // Yes to any overwrite question, so the folder in the way of c.txt.frde leads to a failed
    // write and not to a skipped file.
    CapturedMessages messages([](TTaskDialog&) { return int(mrYes); });
    TfrmExternalFiles f;
    f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    SetPasswords(f, QStringLiteral("pw"), QStringLiteral("pw"));
    f.btnOK->click();
    ASSERT_EQ(Card(f), f.tsError);
    EXPECT_TRUE(f.lblError->text().startsWith(QStringLiteral("Encryption of \"c.txt\" failed.")))
        << f.lblError->text().toStdString();
    EXPECT_FALSE(f.btnContinue->isHidden());
    EXPECT_TRUE(f.btnContinue->isEnabled());
    // btnOK is the same button on both cards; after a failure its click repeats the failed file,
    // while btnContinue gives it up.
    EXPECT_EQ(f.btnOK->text(), QStringLiteral("Retry"));
    f.btnContinue->click();
    ASSERT_EQ(Card(f), f.tsComplete);
    // The dropped c.txt does not count, so a.txt and b.txt make 2. The c.txt.frde in the list
    // below is still the folder made above.
    EXPECT_EQ(f.FCount, 2);
    EXPECT_EQ(f.lblComplete->text(), QStringLiteral("2 files have been successfully encrypted."));
    ExpectOnlyEntries({QStringLiteral("a.txt"), QStringLiteral("a.txt.frde"), QStringLiteral("b.txt"),
                       QStringLiteral("b.txt.frde"), QStringLiteral("c.txt"), QStringLiteral("c.txt.frde")});
}

// A wrong password over several files: Continue drops the failed file and the run stops on the
// next one. What the user types then goes into the password field and replaces the wrong password
// there; a blank typed onto a button would press it.
TEST_F(DialogTest, AfterContinueTheTypedPasswordReplacesTheWrongOneAndReturnRetries)
{
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    for (const QString& name : names) WriteAll(Root() + name, name.toUtf8() + " content");
    CapturedMessages messages;
    {
        TfrmExternalFiles e;
        e.Prepare(fl::ftmEncrypt, QStringList{Dir.path()} + names);
        // The password contains blanks on purpose for what follows: typed while a button has the
        // focus, a blank would press that button.
        SetPasswords(e, QStringLiteral("De Pass 1"), QStringLiteral("De Pass 1"));
        e.btnOK->click();
        ASSERT_EQ(Card(e), e.tsComplete) << e.lblError->text().toStdString();
    }
    // With the originals gone there is no question about overwriting, and the contents checked at
    // the end can only come from the decryption.
    for (const QString& name : names) ASSERT_TRUE(QFile::remove(Root() + name));

    TfrmExternalFiles f;
    QStringList list{Dir.path()};
    for (const QString& name : names) list << name + QStringLiteral(".frde");
    f.Prepare(fl::ftmDecrypt, list);
    f.show();
    // Without an active window QApplication::focusWidget() is null, and the focus is what this
    // test is about.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, 60000));
    f.edtPassword4->SetText(QStringLiteral("wrong"));
    // Unlike click(), this sends mouse events to the button, so the focus can move as it does for
    // a user.
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    PumpUntil([&] { return Card(f) == f.tsError; }, 60000);
    ASSERT_EQ(Card(f), f.tsError);
    EXPECT_TRUE(f.lblError->text().startsWith(QStringLiteral("File \"c.txt.frde\" is either corrupted")));
    QTest::mouseClick(f.btnContinue, Qt::LeftButton);
    // The card is already tsError from c.txt.frde, so waiting for the card alone would end at
    // once. The name in the text shows that the run has reached the next file.
    PumpUntil([&] { return Card(f) == f.tsError && f.lblError->text().contains(QStringLiteral("b.txt.frde")); }, 60000);
    ASSERT_TRUE(f.lblError->text().startsWith(QStringLiteral("File \"b.txt.frde\" is either corrupted")))
        << f.lblError->text().toStdString();

    QWidget* typing = QApplication::focusWidget();
    ASSERT_NE(typing, nullptr);
    EXPECT_EQ(typing, f.edtPassword3) << typing->objectName().toStdString();
    // The keys go to the widget that has the focus and not to a field picked by the test. The old
    // text must be replaced: appended to it, "wrongDe Pass 1" would fail again.
    QTest::keyClicks(typing, QStringLiteral("De Pass 1"));
    QTest::keyClick(typing, Qt::Key_Return);
    // A closed window ends the wait too, so a key that pressed the wrong button fails the next
    // checks at once instead of after 60 seconds.
    PumpUntil([&] { return Card(f) == f.tsComplete || !f.isVisible(); }, 60000);
    ASSERT_EQ(Card(f), f.tsComplete) << f.lblError->text().toStdString();
    EXPECT_TRUE(f.isVisible());
    // Continue dropped c.txt.frde for good. The retry covers b and then a, so the count is 2 and c
    // stays encrypted.
    EXPECT_EQ(f.FCount, 2);
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("a.txt")), "a.txt content");
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("b.txt")), "b.txt content");
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("c.txt")));
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("c.txt.frde")));
}

} // namespace
