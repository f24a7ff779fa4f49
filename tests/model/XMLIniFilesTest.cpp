/*
 * Exercises TXMLCfgFile, a section and key store kept as an XML file, against real files in a
 * temporary folder. Most tests open a configuration in an inner block, write to it and let the
 * destructor save it, then compare the file's bytes or open it again. Modified decides whether
 * that save happens, so several tests check what does and does not set it. The date and number
 * tests change the process-wide default locale, which the fixture puts back afterwards.
 */
#include "model/XMLIniFiles.h"
#include "platform/flExceptions.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own fixture object and so its own empty folder, which QTemporaryDir removes
// with its files at the end.
class XmlCfg : public ::testing::Test {
protected:
    QString Path(const char* name) const { return FDir.filePath(QString::fromUtf8(name)); }
    static QByteArray Content(const QString& path)
    {
        QFile f(path);
        // The marker text keeps a file that can't be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Put(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        // A failed assertion leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Runs even when an assertion has ended the test early, so a German or US default locale can't
    // leak into the next test.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(XmlCfg, MissingFileReadsDefaultsAndSavingCreatesIt)
{
    const QString path = Path("mode.cfg");
    {
        // Opening a path with no file is not an error: reads give the caller's default until
        // something is written.
        TXMLCfgFile cfg(path);
        EXPECT_EQ(cfg.ReadString(QStringLiteral("Commands"), QStringLiteral("actOpen"), QStringLiteral("dflt")),
                  QStringLiteral("dflt"));
        EXPECT_EQ(cfg.ReadInteger(QStringLiteral("Commands"), QStringLiteral("actOpen"), 7), 7);
        cfg.WriteBool(QStringLiteral("Commands"), QStringLiteral("actOpen"), true);
        cfg.Save();
    }
    // Pins the whole layout: declaration, root name, two-space indents, line feeds and a final
    // line break. A bool is stored as 1.
    EXPECT_EQ(Content(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<Configuration>\n"
                                        "  <Commands>\n"
                                        "    <actOpen>1</actOpen>\n"
                                        "  </Commands>\n"
                                        "</Configuration>\n"));
    TXMLCfgFile again(path);
    EXPECT_TRUE(again.ReadBool(QStringLiteral("Commands"), QStringLiteral("actOpen"), false));
}

TEST_F(XmlCfg, TypedValues)
{
    const QString path = Path("leets.cfg");
    // A comma locale must not change the stored number.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // There is no call to Save here. The end of the block destroys cfg, and that writes the
        // file which the checks below read.
        TXMLCfgFile cfg(path);
        cfg.WriteFloat(QStringLiteral("N"), QStringLiteral("half"), 1.5);
        // The value is compared for exact equality further down, so the text must carry enough
        // digits to restore the same double.
        cfg.WriteFloat(QStringLiteral("N"), QStringLiteral("third"), 1.0 / 3);
        cfg.WriteInteger(QStringLiteral("N"), QStringLiteral("int"), -42);
        cfg.WriteString(QStringLiteral("N"), QStringLiteral("markup"), QStringLiteral("<a & \"b\">"));
        cfg.WriteString(QStringLiteral("N"), QStringLiteral("text"), QStringLiteral("abc"));
        cfg.WriteString(QStringLiteral("N"), QStringLiteral("b256"), QStringLiteral("256"));
        cfg.WriteString(QStringLiteral("N"), QStringLiteral("b257"), QStringLiteral("257"));
        cfg.WriteString(QStringLiteral("N"), QStringLiteral("comma"), QStringLiteral("1,5"));
        cfg.WriteString(QStringLiteral("N"), QStringLiteral("empty"), QString());
    }
    EXPECT_TRUE(Content(path).contains("<half>1.5</half>"));
    EXPECT_TRUE(Content(path).contains("<int>-42</int>"));

    TXMLCfgFile cfg(path);
    const QString n = QStringLiteral("N");
    EXPECT_EQ(cfg.ReadFloat(n, QStringLiteral("half"), 0), 1.5);
    EXPECT_EQ(cfg.ReadFloat(n, QStringLiteral("third"), 0), 1.0 / 3);
    // "1,5" is not accepted as a number even while the German locale is active, so the default
    // 9.25 comes back.
    EXPECT_EQ(cfg.ReadFloat(n, QStringLiteral("comma"), 9.25), 9.25);
    EXPECT_EQ(cfg.ReadInteger(n, QStringLiteral("int"), 0), -42);
    EXPECT_EQ(cfg.ReadInteger(n, QStringLiteral("text"), 5), 5);
    EXPECT_EQ(cfg.ReadString(n, QStringLiteral("markup"), QString()), QStringLiteral("<a & \"b\">"));
    // A key stored with an empty value counts as present, so the default is not used.
    EXPECT_EQ(cfg.ReadString(n, QStringLiteral("empty"), QStringLiteral("dflt")), QString());
    // Only the low byte of the number counts.
    EXPECT_FALSE(cfg.ReadBool(n, QStringLiteral("b256"), true));
    // 256 is 0x100 with low byte 0, hence false; 257 is 0x101 with low byte 1, hence true.
    EXPECT_TRUE(cfg.ReadBool(n, QStringLiteral("b257"), false));
    // Text that is no number gives the default. Asking with both defaults shows that the result
    // isn't a fixed value.
    EXPECT_TRUE(cfg.ReadBool(n, QStringLiteral("text"), true));
    EXPECT_FALSE(cfg.ReadBool(n, QStringLiteral("text"), false));
}

TEST_F(XmlCfg, DateTimesInTheUsersLocale)
{
    // Day and month are both below 13, so a reader that swapped them would return 2 March instead
    // of failing, and the comparison would catch it.
    const TDateTime when = fl::EncodeDateTime(2031, 2, 3, 4, 5, 6);
    const TDateTime fallback = fl::EncodeDate(2000, 1, 1);
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // The same file serves each locale in turn, and every pass overwrites both keys before
        // reading them.
        TXMLCfgFile cfg(Path("dates.cfg"));
        cfg.WriteDateTime(QStringLiteral("D"), QStringLiteral("t"), when);
        EXPECT_EQ(cfg.ReadDateTime(QStringLiteral("D"), QStringLiteral("t"), fallback), when);
        cfg.WriteString(QStringLiteral("D"), QStringLiteral("bad"), QStringLiteral("yesterday"));
        EXPECT_EQ(cfg.ReadDateTime(QStringLiteral("D"), QStringLiteral("bad"), fallback), fallback);
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TXMLCfgFile cfg(Path("dates2.cfg"));
    cfg.WriteDateTime(QStringLiteral("D"), QStringLiteral("t"), when);
    // The date is stored in the form of the locale that was active when writing, here day first
    // with dots.
    EXPECT_EQ(cfg.ReadString(QStringLiteral("D"), QStringLiteral("t"), QString()), QStringLiteral("03.02.2031 04:05:06"));
    // Read back after the user chose another language: the date is not lost.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(cfg.ReadDateTime(QStringLiteral("D"), QStringLiteral("t"), fallback), when);
}

TEST_F(XmlCfg, NamesAreCleanedAndInvalidNamesFailSilently)
{
    const QString path = Path("names.cfg");
    TXMLCfgFile cfg(path);
    cfg.WriteString(QStringLiteral("My Section"), QStringLiteral("Auto Lock"), QStringLiteral("v"));
    // All three spellings clean to My_Section, and "Auto Lock" and "Auto.Lock" both to Auto_Lock.
    // Names that differ only in such characters therefore share one entry.
    for (const char* section : {"My Section", "My_Section", "My-Section"})
        EXPECT_EQ(cfg.ReadString(QString::fromUtf8(section), QStringLiteral("Auto.Lock"), QString()), QStringLiteral("v"))
            << section;
    EXPECT_EQ(TXMLCfgFile::CleanName(QStringLiteral("a\u00E9b c")), QStringLiteral("a_b_c"));
    // Saving resets Modified, which the check after the invalid writes depends on.
    cfg.Save();
    EXPECT_FALSE(cfg.Modified());

    // After cleaning these start with a digit or are empty: not element names.
    cfg.WriteString(QStringLiteral("1st"), QStringLiteral("key"), QStringLiteral("x"));
    cfg.WriteString(QStringLiteral("Sec"), QStringLiteral("9key"), QStringLiteral("x"));
    cfg.WriteString(QString(), QStringLiteral("key"), QStringLiteral("x"));
    EXPECT_FALSE(cfg.Modified());
    // Reading under an invalid name gives the default, just as for a missing key.
    EXPECT_EQ(cfg.ReadString(QStringLiteral("1st"), QStringLiteral("key"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(cfg.ReadInteger(QStringLiteral("Sec"), QStringLiteral("9key"), 3), 3);
    // A leading "_" is a valid name.
    cfg.WriteString(QStringLiteral(" x"), QStringLiteral("-y"), QStringLiteral("ok"));
    EXPECT_EQ(cfg.ReadString(QStringLiteral("_x"), QStringLiteral("_y"), QString()), QStringLiteral("ok"));
}

TEST_F(XmlCfg, DeleteKeyAndClear)
{
    const QString path = Path("del.cfg");
    {
        TXMLCfgFile cfg(path);
        cfg.WriteString(QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("1"));
        cfg.WriteString(QStringLiteral("A"), QStringLiteral("k2"), QStringLiteral("2"));
    }
    const QByteArray before = Content(path);
    {
        TXMLCfgFile cfg(path);
        // Deleting from a missing section, or a missing key in an existing section, changes
        // nothing and must not mark the file as modified.
        cfg.DeleteKey(QStringLiteral("B"), QStringLiteral("k1"));
        cfg.DeleteKey(QStringLiteral("A"), QStringLiteral("k3"));
        EXPECT_FALSE(cfg.Modified());
        cfg.DeleteKey(QStringLiteral("A"), QStringLiteral("k1"));
        EXPECT_TRUE(cfg.Modified());
        EXPECT_EQ(cfg.ReadString(QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("gone")), QStringLiteral("gone"));
        EXPECT_EQ(cfg.ReadString(QStringLiteral("A"), QStringLiteral("k2"), QString()), QStringLiteral("2"));
    }
    // Different bytes show that the destructor wrote the deletion to disk.
    EXPECT_NE(Content(path), before);
    {
        TXMLCfgFile cfg(path);
        // Clear drops the sections but keeps the root element, so the saved file has just an empty
        // Configuration.
        cfg.Clear();
        EXPECT_EQ(cfg.ReadString(QStringLiteral("A"), QStringLiteral("k2"), QStringLiteral("none")), QStringLiteral("none"));
    }
    EXPECT_EQ(Content(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration/>\n"));
}

TEST_F(XmlCfg, ReadingNeverRewritesTheFile)
{
    // Formatting of its own, another root name and a foreign encoding name: all left alone.
    const QString path = Path("own.cfg");
    const QByteArray original = "<?xml version=\"1.0\"?><Settings><S><k>5</k></S></Settings>";
    Put(path, original);
    {
        TXMLCfgFile cfg(path);
        // The value is found although the root is called Settings, so the root's name plays no
        // part in lookups.
        EXPECT_EQ(cfg.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 0), 5);
        // Writing an equal value doesn't set Modified. Otherwise the destructor would save and
        // replace the file's own formatting.
        cfg.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 5); // the same value
    }
    EXPECT_EQ(Content(path), original);
}

TEST_F(XmlCfg, DamagedFileBecomesEmptyConfiguration)
{
    const QString path = Path("damaged.cfg");
    Put(path, "not <xml at all");
    {
        TXMLCfgFile cfg(path);
        // Content that can't be parsed doesn't throw but acts like an empty configuration. The
        // damaged bytes stay on disk as long as nothing is written.
        EXPECT_EQ(cfg.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    }
    EXPECT_EQ(Content(path), QByteArray("not <xml at all"));
    {
        TXMLCfgFile cfg(path);
        // The first real change replaces the damaged content with a new document.
        cfg.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    }
    TXMLCfgFile cfg(path);
    EXPECT_EQ(cfg.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("v"));
}

TEST_F(XmlCfg, LoadKeepsFileNameAndSaveErrorsReachTheCaller)
{
    const QString first = Path("first.cfg");
    const QString second = Path("second.cfg");
    Put(second, "<Configuration><S><k>2</k></S></Configuration>");
    {
        TXMLCfgFile cfg(first);
        // LoadFromFile takes over the content of second, but FileName still points to first. The
        // later save therefore goes to first, and second keeps its 2.
        cfg.LoadFromFile(second);
        EXPECT_EQ(cfg.FileName, first);
        EXPECT_EQ(cfg.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 0), 2);
        cfg.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 3);
    }
    EXPECT_TRUE(Content(first).contains("<k>3</k>"));
    EXPECT_TRUE(Content(second).contains("<k>2</k>"));

    // Created on the heap so that the test decides when the destructor runs. The folder doesn't
    // exist, yet constructing and writing succeed, and the error first appears on saving.
    TXMLCfgFile* cfg = new TXMLCfgFile(Path("no/such/folder/x.cfg"));
    cfg->WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_THROW(cfg->Save(), Exception);
    delete cfg; // the destructor swallows the same error
}
