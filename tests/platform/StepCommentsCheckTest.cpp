#include "tests/support/SourceCheck.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString Script = QStringLiteral(FL_TEST_DATA_DIR "/../../scripts/check-step-comments.sh");

int RunCheck(const QString& root, QString& output) { return RunSourceCheck(Script, root, output); }

} // namespace

// The source tree itself holds no comment that is only a step number.
TEST(StepComments, TheSourceTreePasses)
{
    QString output;
    EXPECT_EQ(RunCheck(QStringLiteral(FL_TEST_DATA_DIR "/../.."), output), 0) << output.toStdString();
}

// A comment that is a step number of a list the reader does not have is refused by line; a comment
// in words, a number that is no step and a list under its own heading pass.
TEST(StepComments, RefusesStepNumbersAndKeepsListsUnderTheirHeading)
{
    struct TCase {
        const char* File;
        const char* Body;     // lines inside a function
        int RefusedLine;      // line of the body the check names; 0 when it passes
    };
    const TCase cases[] = {
        {"views/a.cpp", "    // 3.\n    Save();", 1},
        {"views/b.cpp", "    // 2. and 14.\n    Save();", 1},
        {"shell/c.cpp", "    // 1. The pending form stays when the database does not take it.", 1},
        {"editor/d.cpp", "    // 4) The view asks and stores.", 1},
        {"storage/e.cpp", "    Load(); // 5.", 1},
        {"server/f.cpp", "    /* 6. */\n    Load();", 1},
        {"services/g.cpp", "    Load();\n    // Undone in step 3 when the answer is refused.", 2},
        {"tooldialogs/h.cpp", "    // Steps 1 to 4 stop at the first error.", 1},
        // A heading followed by an item that is not its first one is no list.
        {"exchange/i.cpp", "    // Sign-in.\n    // 3.\n    Login();", 2},
        {"views/j.cpp", "    // The pending form stays when the database does not take it.\n    Keep();", 0},
        {"views/k.cpp", "    // Waits 10 s, 1.5 times the interval, for version 2.1 of the reply.", 0},
        {"views/l.cpp",
         "    // Saving runs in three steps:\n"
         "    //   1. the data goes to a temporary file beside the target;\n"
         "    //   2. the temporary file replaces the target;\n"
         "    //   3. the folder is synced.\n"
         "    Save();",
         0},
        {"views/m.cpp", "    const char* url = \"https://host/2. x\";", 0},
    };
    // One tree of the refused comments, one of the comments that pass: each refused one is named
    // with its line.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "passing");
        QTemporaryDir tree;
        QFile cmake(tree.filePath(QStringLiteral("CMakeLists.txt")));
        ASSERT_TRUE(cmake.open(QIODevice::WriteOnly));
        cmake.write("set(FL_SUBSYSTEMS services shell server exchange views editor storage tooldialogs)\n");
        cmake.close();
        for (const TCase& c : cases) {
            if ((c.RefusedLine != 0) != refused) continue;
            const QString path = tree.filePath(QString::fromLatin1(c.File));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile source(path);
            ASSERT_TRUE(source.open(QIODevice::WriteOnly));
            source.write(QByteArray("void F()\n{\n") + c.Body + "\n}\n");
            source.close();
        }
        QString output;
        EXPECT_EQ(RunCheck(tree.path(), output), refused ? 1 : 0) << output.toStdString();
        for (const TCase& c : cases) {
            if (c.RefusedLine == 0) {
                EXPECT_FALSE(output.contains(QString::fromLatin1(c.File) + QLatin1Char(':'))) << c.File;
                continue;
            }
            if (!refused) continue;
            const QString where = QStringLiteral("%1:%2:").arg(QString::fromLatin1(c.File)).arg(c.RefusedLine + 2);
            EXPECT_TRUE(output.contains(where)) << where.toStdString() << "\n" << output.toStdString();
        }
    }
}
