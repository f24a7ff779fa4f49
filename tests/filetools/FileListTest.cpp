// The command line, the list file and the list of files the program works on.
#include "FileToolsTestEnv.h"

#include "filetools/flFileList.h"
#include "platform/flExceptions.h"

#include <QDir>


using namespace ftest;
using namespace fl;

namespace {

// Checks the steps that turn a command line into work: the mode is read from the arguments, the
// list file is decoded into lines, and BuildFileList expands those lines into a TFileListState.
// The mode matters throughout, as it decides which names are taken and how many extra bytes each
// file adds to TotalSize. CheckSizeLimit then compares that total with the limit of the mode and
// throws when it is exceeded. The BuildListTest cases work on a small tree created anew for each
// test.
TEST(FileListTest, ModeComesFromAnExactSwitchOrAnEncryptedFileName)
{
    // Switches are matched with their case, so -ENCRYPT gives no mode, while the extensions .frde
    // and .frdz count in any case. An encrypted first name is enough for decryption, even when a
    // plain name follows.
    const struct {
        QStringList Args;
        TFileToolsMode Mode;
    } cases[] = {
        {{QStringLiteral("-encrypt"), QStringLiteral("l")}, ftmEncrypt},
        {{QStringLiteral("-decrypt"), QStringLiteral("l")}, ftmDecrypt},
        {{QStringLiteral("-erase"), QStringLiteral("l")}, ftmErase},
        {{QStringLiteral("-ENCRYPT"), QStringLiteral("l")}, ftmNone},
        {{QStringLiteral("/x/a.FRDE")}, ftmDecrypt},
        {{QStringLiteral("/x/a.frdz"), QStringLiteral("b.txt")}, ftmDecrypt},
        {{QStringLiteral("/x/a.txt")}, ftmNone},
        {{}, ftmNone},
    };
    for (const auto& c : cases) EXPECT_EQ(ModeFromArguments(c.Args), c.Mode) << c.Args.join(' ').toStdString();
}

TEST(FileListTest, ListFileEncodings)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("list"));
    // The umlaut, the sharp s and the euro sign are encoded differently in each form below, so a
    // wrong guess at the encoding changes the text.
    const QString expected = QStringLiteral("/data/Gr\u00FC\u00DFe\u20AC");
    // The UTF-16 length adds 7 units for the line break and b.txt, times 2 bytes. The ANSI bytes
    // are not valid UTF-8, which tells them apart without a BOM. Their literal is split before the
    // e, since the compiler would otherwise read that letter as part of the hex escape.
    const struct {
        const char* Label;
        QByteArray Bytes;
    } cases[] = {
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + expected.toUtf8() + "\r\nb.txt\r\n"},
        {"UTF-8 without BOM", expected.toUtf8() + "\nb.txt\n\n"},
        {"UTF-16LE with BOM", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(
                                  (expected + QStringLiteral("\r\nb.txt")).utf16()), (expected.size() + 7) * 2)},
        {"ANSI", QByteArray("/data/Gr\xFC\xDF" "e\x80\nb.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        WriteAll(name, c.Bytes);
        // Both kinds of line ends give the same two entries, and the empty line at the end of the
        // second case adds none.
        EXPECT_EQ(ReadListFile(name), QStringList({expected, QStringLiteral("b.txt")}));
    }
}

// A tree with known sizes: a.txt has 4 bytes, c.FRDZ 1, d.txt 2 and e.txt 1. The totals expected
// below are sums of these plus an allowance for each file, so a changed size or a new file here
// changes them too.
class BuildListTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Root() const { return Dir.path() + QLatin1Char('/'); }
    void SetUp() override
    {
        QDir().mkpath(Root() + QStringLiteral("docs/sub/deeper"));
        WriteAll(Root() + QStringLiteral("a.txt"), "aaaa");
        WriteAll(Root() + QStringLiteral("b.frde"), QByteArray(32, 'b'));
        WriteAll(Root() + QStringLiteral("docs/c.FRDZ"), "c");
        WriteAll(Root() + QStringLiteral("docs/sub/d.txt"), "dd");
        WriteAll(Root() + QStringLiteral("docs/sub/deeper/e.txt"), "e");
        // The link points to a file that is also named directly. If the scan followed links, a.txt
        // would be listed and counted twice.
        QFile::link(Root() + QStringLiteral("a.txt"), Root() + QStringLiteral("docs/link.txt"));
    }
};

TEST_F(BuildListTest, FoldersExpandWithoutLinksAndSizesCarryTheModesAllowance)
{
    TFileListState s;
    // The entry that does not exist is passed over without an exception; only a missing root
    // throws.
    BuildFileList({Dir.path(), QStringLiteral("a.txt"), QStringLiteral("docs"), QStringLiteral("missing")}, ftmEncrypt, s);
    EXPECT_EQ(s.FRoot, Root());
    // Sorted before comparing, as the order of the files is not what is tested here.
    QStringList files = s.FFileList;
    files.sort();
    EXPECT_EQ(files, QStringList({Root() + QStringLiteral("a.txt"), Root() + QStringLiteral("docs/c.FRDZ"),
                                  Root() + QStringLiteral("docs/sub/d.txt"), Root() + QStringLiteral("docs/sub/deeper/e.txt")}));
    // Compared unsorted: a folder stands before its subfolders, and each path ends in a slash.
    EXPECT_EQ(s.FDirList, QStringList({Root() + QStringLiteral("docs/"), Root() + QStringLiteral("docs/sub/"),
                                       Root() + QStringLiteral("docs/sub/deeper/")}));
    // 8 bytes of content and 65,535 for each of the 4 files, 262,148 in all.
    EXPECT_EQ(s.TotalSize, 4 + 1 + 2 + 1 + 4 * 65535);
    EXPECT_EQ(s.FZipName, QDir(Dir.path()).dirName());

    // Erasing: the named file carries 1,024, the files found in the folder 65,535 each.
    BuildFileList({Dir.path(), QStringLiteral("a.txt"), QStringLiteral("docs")}, ftmErase, s);
    // The same state object is filled again and the earlier total is not carried over: 8 + 1,024 +
    // 196,605 = 197,637.
    EXPECT_EQ(s.TotalSize, 4 + 1 + 2 + 1 + 1024 + 3 * 65535);

    // Decrypt mode takes only encrypted names, in any case.
    BuildFileList({Dir.path(), QStringLiteral("a.txt"), QStringLiteral("b.frde"), QStringLiteral("docs")}, ftmDecrypt, s);
    files = s.FFileList;
    files.sort();
    EXPECT_EQ(files, QStringList({Root() + QStringLiteral("b.frde"), Root() + QStringLiteral("docs/c.FRDZ")}));
}

TEST_F(BuildListTest, ArchiveNameAndSingleOutputOffer)
{
    TFileListState s;
    BuildFileList({Dir.path(), QStringLiteral("a.txt")}, ftmEncrypt, s);
    // A single entry lends its full name, extension included; with several entries, or none, the
    // folder's name is used.
    EXPECT_EQ(s.FZipName, QStringLiteral("a.txt"));
    BuildFileList({Dir.path()}, ftmEncrypt, s);
    EXPECT_TRUE(s.FFileList.isEmpty());
    EXPECT_EQ(s.FZipName, QDir(Dir.path()).dirName());

    // One plain file gives nothing to combine. A folder does, even as the only entry, and so do
    // two files.
    EXPECT_FALSE(OffersSingleFile({Dir.path(), QStringLiteral("a.txt")}));
    EXPECT_TRUE(OffersSingleFile({Dir.path(), QStringLiteral("docs")}));
    EXPECT_TRUE(OffersSingleFile({Dir.path(), QStringLiteral("a.txt"), QStringLiteral("b.frde")}));
    EXPECT_FALSE(OffersSingleFile({Dir.path()}));

    try {
        BuildFileList({Root() + QStringLiteral("nowhere"), QStringLiteral("a.txt")}, ftmEncrypt, s);
        ADD_FAILURE() << "a missing root was taken";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid input file format.")));
    }
}

TEST_F(BuildListTest, SizeLimitsNameTheSizeAndTheLimit)
{
    // One sparse file of 300 MiB: over the encryption limit, under the erase limit.
    const QString big = Root() + QStringLiteral("big.bin");
    // Only the size matters to the list, so the file needs no real blocks on disk.
    MakeSparseFile(big, 300LL << 20);
    TFileListState s;
    BuildFileList({Dir.path(), QStringLiteral("big.bin")}, ftmEncrypt, s);
    try {
        CheckSizeLimit(ftmEncrypt, s.TotalSize);
        ADD_FAILURE() << "300 MiB passed the limit";
    } catch (const Exception& e) {
        // The allowance is part of the reported size: 314,572,800 + 65,535 bytes is 300.0625 MB,
        // shown as 300.06.
        EXPECT_EQ(e.Message(),
                  QStringLiteral("The total size of the selected files (300.06 MB) exceeds the limit of 256 MB."));
    }
    BuildFileList({Dir.path(), QStringLiteral("big.bin")}, ftmErase, s);
    EXPECT_NO_THROW(CheckSizeLimit(ftmErase, s.TotalSize));
    // Decryption accepts even 10 GiB, a total far above the encryption limit.
    EXPECT_NO_THROW(CheckSizeLimit(ftmDecrypt, 10LL << 30));
    EXPECT_THROW(CheckSizeLimit(ftmErase, kEraseLimit + 1), Exception);
}

TEST_F(BuildListTest, LimitsHoldToTheByteForNamedFilesAndFolderScans)
{
    // Only erasing tells named files from scanned ones; encryption adds 65,535 in both cases.
    const struct {
        TFileToolsMode Mode;
        bool InFolder;
        int64_t Allowance;
    } cases[] = {
        {ftmErase, false, 1024}, {ftmErase, true, 65535}, {ftmEncrypt, false, 65535}, {ftmEncrypt, true, 65535}};
    QDir().mkpath(Root() + QStringLiteral("scan"));
    for (const auto& c : cases) {
        const int64_t limit = c.Mode == ftmErase ? kEraseLimit : kEncryptLimit;
        const QString line = c.InFolder ? QStringLiteral("scan") : QStringLiteral("big.bin");
        const QString file = Root() + (c.InFolder ? QStringLiteral("scan/big.bin") : QStringLiteral("big.bin"));
        for (const int64_t over : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << (c.InFolder ? " folder" : " named") << " +" << over);
            QFile::remove(file);
            // The allowance is taken off first, so that the total lands exactly on the limit, or
            // one byte above it when over is 1.
            MakeSparseFile(file, limit - c.Allowance + over);
            TFileListState s;
            BuildFileList({Dir.path(), line}, c.Mode, s);
            ASSERT_EQ(s.FFileList, QStringList{file});
            EXPECT_EQ(s.TotalSize, limit + over);
            // The limit itself is still allowed; the first byte beyond it throws.
            if (over) EXPECT_THROW(CheckSizeLimit(c.Mode, s.TotalSize), Exception);
            else EXPECT_NO_THROW(CheckSizeLimit(c.Mode, s.TotalSize));
        }
        QFile::remove(file);
    }
}

} // namespace
