// Exec lines of desktop entries turned into argument lists, and the default application lookup.
#include "platform/flDesktopApps.h"
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The quoting rules alone: field codes pass through untouched for the caller.
TEST(DesktopApps, ExecLinesSplitByTheQuotingRules)
{
    struct Case {
        const char* exec;
        QStringList args;
    };
    // Runs of spaces and tabs separate arguments without producing empty ones, while a quoted
    // empty string does count as an argument. Quotes may open in the middle of an argument, so
    // --name="a b"c stays one. A backslash escapes only inside quotes, and an unclosed quote runs
    // to the end of the line.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog\t-a   -b  ", {"prog", "-a", "-b"}},
        {"\"/opt/My App/run\" --x", {"/opt/My App/run", "--x"}},
        {"prog \"\" last", {"prog", "", "last"}},
        {"prog --name=\"a b\"c", {"prog", "--name=a bc"}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME \\`id\\` \\\\\"", {"sh", "-c", "echo \"hi\" $HOME `id` \\"}},
        {"prog a\\b", {"prog", "a\\b"}},
        {"prog %f \"%u\" 100%%", {"prog", "%f", "%u", "100%%"}},
        {"prog \"open to the end", {"prog", "open to the end"}},
        {"prog \"ends in a backslash\\", {"prog", "ends in a backslash\\"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitExecLine(QString::fromLatin1(c.exec)), c.args) << c.exec;
}

TEST(DesktopApps, ExecLinesBecomeArgumentLists)
{
    // The space and the quotes in the name show that the file is put in after splitting. Put in
    // before, it would break into several arguments.
    const QString file = QStringLiteral("/tmp/my \"doc\".txt");
    struct Case {
        const char* exec;
        QStringList args;
    };
    // %U gives a file URL with the space as %20 and the quotes as %22, while %f and %F give the
    // plain path. %i and %c drop out, and a line without a file code gets the file appended. A
    // lone percent sign stays as it is, and an empty line gives an empty list, not the file alone.
    const Case cases[] = {
        {"gedit %U", {"gedit", "file:///tmp/my%20%22doc%22.txt"}},
        {"libreoffice --writer %f", {"libreoffice", "--writer", file}},
        {"\"/opt/My App/run\" --x %F", {"/opt/My App/run", "--x", file}},
        {"viewer --icon %i --name %c", {"viewer", "--icon", "--name", file}},
        {"tool 100%% %f", {"tool", "100%", file}},
        {"sh -c \"echo \\\"hi\\\"\"", {"sh", "-c", "echo \"hi\"", file}},
        {"run \"\" %i", {"run", "", file}},
        {"run 50% off", {"run", "50%", "off", file}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandExecLine(QString::fromLatin1(c.exec), file), c.args) << c.exec;
}

TEST(DesktopApps, DefaultFromTheUsersListThenTheDeclaredOnes)
{
    QTemporaryDir dir;
    // An unset variable comes back as a null array, which the restore at the end tells apart from
    // an empty one.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME"),
                     savedDirs = qgetenv("XDG_DATA_DIRS"), savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
    QDir().mkpath(dir.filePath("data/applications"));
    QDir().mkpath(dir.filePath("config"));
    WriteAll(dir.filePath("data/applications/a.desktop"),
             "[Desktop Entry]\nName=Alpha\nExec=alpha %f\nMimeType=text/plain;\n");
    WriteAll(dir.filePath("data/applications/b.desktop"),
             "[Desktop Entry]\nName=Beta\nExec=beta --open %u\nMimeType=text/plain;text/html;\n");
    WriteAll(dir.filePath("data/applications/hidden.desktop"),
             "[Desktop Entry]\nName=Gone\nExec=gone %f\nHidden=true\nMimeType=text/plain;\n");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    // The MIME database itself lives in the system data folders.
    qputenv("XDG_DATA_DIRS", "/usr/share");
    // This folder is not created, so the machine's own configuration lists cannot decide the
    // result.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath("none")));

    // Two visible entries declare text/plain, but without a list in the user's configuration that
    // gives no default.
    EXPECT_FALSE(DefaultAppForFile("/x/notes.txt").IsValid());
    WriteAll(dir.filePath("config/mimeapps.list"),
             "[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\ntext/plain=missing.desktop;b.desktop;\n");
    // The first default names an entry that has no file, so the lookup moves on to b.desktop.
    const TDesktopApp app = DefaultAppForFile("/x/notes.txt");
    EXPECT_EQ(app.Program, "beta");
    EXPECT_EQ(app.Arguments, QStringList({"--open", "file:///x/notes.txt"}));
    QStringList names;
    // Applications installed under /usr/share may be listed too, so only entries from the
    // temporary folder are compared.
    for (const TDesktopApp& a : AppsForFile("/x/notes.txt"))
        if (a.DesktopFile.startsWith(dir.path()))
            names << a.Name;
    // The default comes first and is listed once, although it also declares the type. The entry
    // with Hidden=true is left out.
    EXPECT_EQ(names, QStringList({"Beta", "Alpha"}));

    for (const auto& [name, value] : {std::pair{"XDG_DATA_HOME", savedData}, std::pair{"XDG_CONFIG_HOME", savedConfig},
                                      std::pair{"XDG_DATA_DIRS", savedDirs}, std::pair{"XDG_CONFIG_DIRS", savedConfigDirs}})
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
}
