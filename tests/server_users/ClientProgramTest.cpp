// The command-driven client program that stands for one user of a shared server database.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

// Runs the client executable as a child process and checks how it treats its command line: the
// help output has to name its commands, and a start with a user alone has to end with exit code 2.
TEST(ClientProgramTest, HelpListsTheCommands)
{
    QProcess p;
    p.start(QStringLiteral(FL_TEST_CLIENT), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Splitting at white space compares whole words, so "unlock" cannot stand in for "lock".
    const QStringList words =
        QString::fromUtf8(p.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")));
    for (const char* command : {"entry", "folder", "update", "rename", "move", "trash", "restore", "delete", "lock",
                                "unlock", "sync", "dump", "quit"})
        EXPECT_TRUE(words.contains(QLatin1String(command))) << command;
}

TEST(ClientProgramTest, RefusesToStartWithoutServerUserAndDatabase)
{
    QProcess p;
    p.start(QStringLiteral(FL_TEST_CLIENT), {QStringLiteral("--user"), QStringLiteral("anna")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
}
