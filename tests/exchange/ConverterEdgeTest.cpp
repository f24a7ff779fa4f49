/*
 * Feeds small hand-made inputs, and two fixtures, to the import converters and checks what they do
 * at the edges of their formats. A table drives the first test: each input is written to a
 * temporary file, converted, and either gives no bytes or an exchange document whose entries and
 * folders are counted. The second test looks at single readings such as group names and encodings,
 * and the last at outputs that can't be written. Results are judged through the exchange reader,
 * not by comparing raw text.
 */
#include "ExchangeCheck.h"
#include "TestSupport.h"

#include "exchange/Converters.h"

namespace {

enum class Outcome { Nothing, Document };

// One row of the table. The two counts are compared only when a document is expected; for
// Outcome::Nothing they are fillers.
struct Case {
    const char* name;
    TConvertProc convert;
    QByteArray input;
    Outcome outcome;
    int entries;  // entries in all groups, for a document
    int folders;  // groups below the top group
};

// Counts the folders at every depth below f but not f itself, so a document with only its top
// group gives 0.
int CountFolders(const check::Folder& f)
{
    int n = int(f.folders.size());
    for (const auto& sub : f.folders)
        n += CountFolders(sub);
    return n;
}

} // namespace

// How each reader treats files that are odd, empty or broken: a document (possibly with nothing in
// its top group) or no output at all, which the import reports as an invalid file.
TEST(ConverterEdges, OddAndBrokenFiles)
{
    LocaleScope locale("en-US");
    // The counts show how a reader coped. In the mSecure case the row with an empty group field
    // adds an entry but no second folder, giving 2 and 1. The group path ".a..b." drops its empty
    // parts and leaves a and b, giving 2 folders. XML that is cut off gives nothing, while
    // well-formed XML under an unexpected root gives an empty document. A birthday that can't be
    // read rejects the whole file, though the XML is well-formed.
    const Case cases[] = {
        {"empty CSV", ConvertFromAnyPassword, "", Outcome::Document, 0, 0},
        {"RoboForm header only", ConvertFromRoboForm, "Name,Url,MatchUrl,Login,Pwd,Note,Folder\n", Outcome::Document, 0, 0},
        {"SplashID header only", ConvertFromSplashID, "Type,Field 1\r\n", Outcome::Document, 0, 0},
        {"Keeper blank lines only", ConvertFromKeeper, "\n\r\n \n", Outcome::Document, 0, 0},
        {"mSecure empty line", ConvertFromMSecure, "G,Login,a,,u,n,p\r\n\r\n,Login,b,,u,n,p\r\n", Outcome::Document, 2, 1},
        {"Password Agent root Data", ConvertFromPasswordAgent,
         "<Data><item><title>x</title></item></Data>", Outcome::Document, 0, 0},
        {"Password Agent not XML", ConvertFromPasswordAgent, "title,user\nx,y\n", Outcome::Nothing, 0, 0},
        {"Password Safe cut off", ConvertFromPasswordSafe,
         "<passwordsafe><entry><title>x</title>", Outcome::Nothing, 0, 0},
        {"Password Safe other root", ConvertFromPasswordSafe, "<pwsafe><entry/></pwsafe>", Outcome::Document, 0, 0},
        {"Password Safe group with empty parts", ConvertFromPasswordSafe,
         "<passwordsafe><entry><group>.a..b.</group><title>x</title></entry></passwordsafe>", Outcome::Document, 1, 2},
        {"Sticky birthday not ISO 8601", ConvertFromStickyPassword,
         "<root><Database><Identities><Identity Name=\"i\"><RoleValues><RoleValue RoleType=\"6\" Name=\"20.07.1985\"/>"
         "</RoleValues></Identity></Identities></Database></root>",
         Outcome::Nothing, 0, 0},
        {"Sticky without Database", ConvertFromStickyPassword, "<root><Accounts/></root>", Outcome::Document, 0, 0},
        {"Sticky account names compare without case", ConvertFromStickyPassword,
         "<root><Database><Accounts><ACCOUNT Name=\"a\"/><account Name=\"b\"/></Accounts></Database></root>",
         Outcome::Document, 2, 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        // The cases share one file name, so each input has to be converted before the next is
        // written.
        const QByteArray out = RunConverter(c.convert, WriteTemp(dir, QStringLiteral("in"), c.input));
        if (c.outcome == Outcome::Nothing) {
            EXPECT_TRUE(out.isEmpty()) << c.name;
            // Zero bytes are the whole expected result here, so there is no document to read back.
            continue;
        }
        check::Folder content;
        // Output that can't be read ends the whole test, because the counts would mean nothing; a
        // wrong count only marks its own case and the loop goes on.
        ASSERT_TRUE(check::ReadExchange(out, content)) << c.name;
        EXPECT_EQ(content.totalEntries(), c.entries) << c.name;
        EXPECT_EQ(CountFolders(content), c.folders) << c.name;
    }
}

TEST(ConverterEdges, SpecificReadings)
{
    LocaleScope locale("en-US");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    check::Folder c;
    // An entry named like a folder is never taken for that folder.
    ASSERT_TRUE(check::ReadExchange(
        RunConverter(ConvertFromRoboForm, WriteTemp(dir, "r.csv", "h\nBanking,u,,l,p,,,\nCard,u,,l,p,,Banking,\n")), c));
    // Both must exist side by side: the entry at the top from the first row, and the folder that
    // the second row names as the place for "Card".
    ASSERT_NE(c.entry("Banking"), nullptr);
    ASSERT_NE(c.folder("Banking"), nullptr);
    EXPECT_NE(c.folder("Banking")->entry("Card"), nullptr);
    // The first spelling of a group name is the one kept.
    ASSERT_TRUE(check::ReadExchange(
        RunConverter(ConvertFromRoboForm,
                     WriteTemp(dir, "r2.csv", "h\na,u,,l,p,,/Banking/Cards,\nb,u,,l,p,,banking/CARDS,\n")),
        c));
    ASSERT_NE(c.folder("Banking"), nullptr);
    // "/Banking/Cards" and "banking/CARDS" lead to the same folder, so it holds both entries; the
    // leading slash adds no level.
    EXPECT_EQ(c.folder("Banking")->folder("Cards")->entries.size(), 2u);
    // A declared ANSI encoding is honoured.
    ASSERT_TRUE(check::ReadExchange(
        RunConverter(ConvertFromPasswordSafe,
                     WriteTemp(dir, "p.xml",
                               "<?xml version=\"1.0\" encoding=\"windows-1252\"?><passwordsafe><entry><title>M\xFC"
                               "ller \x80</title></entry></passwordsafe>")),
        c));
    // In windows-1252 the byte FC is "ü" and 80 is "€". The second tells this encoding from
    // Latin-1, where 80 is a control character.
    EXPECT_NE(c.entry(QString::fromUtf8("Müller €")), nullptr);
}

TEST(ConverterEdges, AnOutputThatFailsGetsNothingAndRaisesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QBuffer readOnly;
    // A QBuffer opened for reading only refuses every write, which stands for an output that
    // fails. The last call goes further and passes no device at all.
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_NO_THROW(ConvertFromKeeper(FixturePath("keeper.csv"), &readOnly));
    EXPECT_NO_THROW(ConvertFromPasswordSafe(FixturePath("passwordsafe.xml"), &readOnly));
    EXPECT_TRUE(readOnly.data().isEmpty());
    EXPECT_NO_THROW(ConvertFromKeeper(FixturePath("keeper.csv"), nullptr));
}
