/*
 * Feeds damaged, random and extreme input to the converters and demands either no output or a
 * complete document. DocumentOrNothing runs one converter on a file and reads the output back with
 * the test-side reader, including the name of the top group. The parameterised test applies this
 * to every row of the format table, first with cut-off input, then with changed bytes, then with
 * random bytes. The last test builds single shapes by hand, such as very deep nesting and entity
 * chains, and checks each result directly.
 */
#include "ExchangeCheck.h"
#include "TestSupport.h"

#include "exchange/Converters.h"

#include <QFile>

#include <cctype>
#include <random>
#include <string>

namespace {

// The extension of fixture also decides which alphabet the random rounds use, and top is the group
// name the output must carry.
struct Format {
    const char* name;
    TConvertProc convert;
    const char* fixture;
    const char* top;
};

// The test is instantiated once per row, so a converter added here gets the whole set of damaged
// inputs.
const Format kFormats[] = {
    {"AnyPassword", ConvertFromAnyPassword, "anypassword.csv", "Imported from AnyPassword"},
    {"Dashlane", ConvertFromDashLane, "dashlane.csv", "Imported from dashlane"},
    {"Keeper", ConvertFromKeeper, "keeper.csv", "Imported from Keeper"},
    {"mSecure", ConvertFromMSecure, "msecure.csv", "Imported from mSecure"},
    {"RoboForm", ConvertFromRoboForm, "roboform.csv", "Imported from RoboForm"},
    {"SplashID", ConvertFromSplashID, "splashid.csv", "Imported from SplashId"},
    {"Password Agent", ConvertFromPasswordAgent, "passwordagent.xml", "Imported from Password Agent"},
    {"Password Safe", ConvertFromPasswordSafe, "passwordsafe.xml", "Imported from Password Safe"},
    {"Sticky Password", ConvertFromStickyPassword, "stickypassword.xml", "Imported from StickyPassword"},
};

// A file that cannot be opened gives an empty array; the caller asserts that it is not empty, as
// every loop would otherwise run on nothing.
QByteArray ReadFixture(const char* name)
{
    QFile f(FixturePath(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A conversion gives nothing at all or a whole document that the import reads.
::testing::AssertionResult DocumentOrNothing(const Format& format, const QString& path)
{
    const QByteArray out = RunConverter(format.convert, path);
    if (out.isEmpty())
        return ::testing::AssertionSuccess();
    check::Folder content;
    QString top, error;
    if (!check::ReadExchange(out, content, &top, &error))
        return ::testing::AssertionFailure() << "unreadable output: " << error.toStdString();
    if (top != QLatin1String(format.top))
        return ::testing::AssertionFailure() << "top group " << top.toStdString();
    return ::testing::AssertionSuccess();
}

// Mode 0 takes any byte, and modes 1 and 2 draw from the structure characters, so about two thirds
// of the inputs are made of delimiters, quotes and tag parts that get further into a parser than
// plain noise.
QByteArray RandomInput(std::mt19937& rng, const QByteArray& structure)
{
    std::uniform_int_distribution<int> len(0, 1500), byte(0, 255), mode(0, 2);
    const int n = len(rng);
    QByteArray data(n, '\0');
    const int m = mode(rng);
    for (int i = 0; i < n; ++i) {
        if (m == 0 || structure.isEmpty())
            data[i] = char(byte(rng)); // any byte
        else
            data[i] = structure.at(std::uniform_int_distribution<int>(0, int(structure.size()) - 1)(rng));
    }
    return data;
}

} // namespace

class HostileInput : public ::testing::TestWithParam<Format> {};

// Every converter, under the sanitizers: cut-off fixtures, fixtures with random bytes changed,
// and random bytes, each giving a whole document or nothing.
TEST_P(HostileInput, TruncatedMutatedAndRandomBytes)
{
    const Format& format = GetParam();
    LocaleScope locale("en-US");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 rng(20261213);
    const QByteArray csvChars = "a1 ,\",\"\r\n\r\n\"\"\\n/\t\xEF\xBB\xBF\xFC\x80";
    const QByteArray xmlChars = "<>/=\"' a&;!?[]-data item entry root Database Login title 0123456789:T+Z\n\xC3\xA9";
    const QByteArray fixture = ReadFixture(format.fixture);
    ASSERT_FALSE(fixture.isEmpty());
    const bool xml = QByteArray(format.fixture).endsWith(".xml");
    // Each of the first 120 bytes gets its own cut, since header and declaration lie there; from
    // 120 on the steps are 29 bytes: 120, 149, 178.
    for (int cut = 0; cut < fixture.size(); cut += cut < 120 ? 1 : 29) {
        const QString path = WriteTemp(dir, QStringLiteral("cut"), fixture.left(cut));
        ASSERT_TRUE(DocumentOrNothing(format, path)) << "prefix " << cut;
    }
    for (int round = 0; round < 50; ++round) {
        QByteArray mutated = fixture;
        const int changes = std::uniform_int_distribution<int>(1, 12)(rng);
        // Between 1 and 12 bytes are overwritten. The same position may be drawn twice, and the
        // length never changes.
        for (int k = 0; k < changes; ++k)
            mutated[std::uniform_int_distribution<int>(0, int(mutated.size()) - 1)(rng)] =
                char(std::uniform_int_distribution<int>(0, 255)(rng));
        const QString path = WriteTemp(dir, QStringLiteral("mut"), mutated);
        ASSERT_TRUE(DocumentOrNothing(format, path)) << "mutation round " << round;
    }
    for (int round = 0; round < 50; ++round) {
        const QString path = WriteTemp(dir, QStringLiteral("rnd"), RandomInput(rng, xml ? xmlChars : csvChars));
        ASSERT_TRUE(DocumentOrNothing(format, path)) << "random round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(AllConverters, HostileInput, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "Password Agent" becomes "PasswordAgent".
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(HostileShapes, PathologicalShapes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Nesting far deeper than any export: refused, nothing written.
    const QByteArray deep = "<?xml version=\"1.0\"?><data>" + QByteArray("<item>").repeated(100000);
    EXPECT_TRUE(RunConverter(ConvertFromPasswordAgent, WriteTemp(dir, "deep.xml", deep)).isEmpty());
    // Entity expansion is bounded by the parser.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    // Each entity holds ten references to the one before it. The chain ends at l, the eleventh
    // step, which would expand to ten to the power of eleven copies of the first text.
    for (int i = 1; i < 12; ++i)
        bomb += "<!ENTITY " + QByteArray(1, char('a' + i)) + " \"" +
                QByteArray("&" + QByteArray(1, char('a' + i - 1)) + ";").repeated(10) + "\">";
    bomb += "]><data><item><title>&l;</title></item></data>";
    const QByteArray bombOut = RunConverter(ConvertFromPasswordAgent, WriteTemp(dir, "bomb.xml", bomb));
    // Either outcome is accepted, refusal or a shortened value; only the size of the output is
    // limited.
    EXPECT_LT(bombOut.size(), 10 * 1024 * 1024);
    // A folder path of thousands of parts nests groups without exhausting the stack.
    QByteArray path;
    for (int i = 0; i < 3000; ++i)
        path += "/p";
    // One data row whose folder column holds 3000 parts, so the groups nest 3000 deep with a
    // single entry at the bottom.
    const QByteArray rows = "Name,Url,x,Login,Pwd,Note,Folder\nDeep,u,,l,p,n," + path + "\n";
    check::Folder c;
    ASSERT_TRUE(check::ReadExchange(RunConverter(ConvertFromRoboForm, WriteTemp(dir, "deep.csv", rows)), c));
    // A quote that never closes swallows the rest of the file into one value but still converts.
    const QByteArray open = "a,\"b\nc,d\ne,f\n";
    ASSERT_TRUE(check::ReadExchange(RunConverter(ConvertFromKeeper, WriteTemp(dir, "open.csv", open)), c));
    // The open quote turns all three lines into one record of two values, hence one entry.
    EXPECT_EQ(c.totalEntries(), 1);
    // A file that does not exist gives nothing.
    EXPECT_TRUE(RunConverter(ConvertFromKeeper, dir.filePath("missing.csv")).isEmpty());
    EXPECT_TRUE(RunConverter(ConvertFromPasswordSafe, dir.filePath("missing.xml")).isEmpty());
}
