// The copied value on a real X server, seen by another client (xclip): the secret hint is
// offered, the PRIMARY selection is left as it was, and content that another program put on the
// clipboard meanwhile survives the clearing timer.
#include "platform/flWait.h"
#include "services/flOptions.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

void PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    fl::WaitPumping(done, timeoutMs);
}

// Runs xclip to the end while this client keeps answering selection requests.
QString ReadWithXclip(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), arguments);
    PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
        return QStringLiteral("<timed out>");
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// xclip in the foreground owning a selection with the text until it is killed or loses it.
std::unique_ptr<QProcess> OwnWithXclip(const QString& selection, const QString& text)
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection, QStringLiteral("-i"),
                                       QStringLiteral("-quiet")});
    p->write(text.toUtf8());
    p->closeWriteChannel();
    return p;
}

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "needs xclip (scripts/install-deps.sh)";
        Options() = TOptionValues();
        ResetCopyAttempts();
        ClipboardCopyHooks().Notification = [](const QString&) {};
        ClipboardCopyHooks().Sound = [] {};
    }
    void TearDown() override
    {
        ClearClipboardOnExit();
        for (auto& p : Owners) {
            p->kill();
            p->waitForFinished(1000);
        }
        ClipboardCopyHooks() = TClipboardCopyHooks();
        Options() = TOptionValues();
    }
    QProcess* Own(const QString& selection, const QString& text)
    {
        Owners.push_back(OwnWithXclip(selection, text));
        return Owners.back().get();
    }
    std::vector<std::unique_ptr<QProcess>> Owners;
};

TEST_F(ClipboardX11, SecretHintIsOfferedAndPrimaryStaysUntouched)
{
    Own(QStringLiteral("primary"), QStringLiteral("primary-before"));
    const QStringList readPrimary{QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")};
    QString primary;
    PumpUntil([&] { return (primary = ReadWithXclip(readPrimary)) == QStringLiteral("primary-before"); }, 3000);
    ASSERT_EQ(primary.toStdString(), "primary-before");

    CopyFieldToClipboard(nullptr, cfkText, QStringLiteral("s3cret-x11"));
    ASSERT_TRUE(ClipboardHoldsOurText());
    const QStringList clip{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};
    EXPECT_EQ(ReadWithXclip(clip).toStdString(), "s3cret-x11");
    const QStringList targets = ReadWithXclip(clip + QStringList{QStringLiteral("-t"), QStringLiteral("TARGETS")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(targets.contains(QStringLiteral("x-kde-passwordManagerHint"))) << targets.join(' ').toStdString();
    EXPECT_EQ(ReadWithXclip(clip + QStringList{QStringLiteral("-t"), QStringLiteral("x-kde-passwordManagerHint")})
                  .toStdString(),
              "secret");
    // The selection a middle click pastes still holds what it held.
    EXPECT_EQ(ReadWithXclip(readPrimary).toStdString(), "primary-before");

    ClearClipboardOnExit();
    EXPECT_FALSE(ClipboardHoldsOurText());
    EXPECT_EQ(ReadWithXclip(readPrimary).toStdString(), "primary-before");
}

TEST_F(ClipboardX11, TimerClearsOurValueButLeavesAnotherProgramsContent)
{
    Options().ClipDel = 1;
    const QStringList clip{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};

    // Nobody touches it: after the delay nothing is left.
    CopyFieldToClipboard(nullptr, cfkText, QStringLiteral("first-secret"));
    EXPECT_EQ(ReadWithXclip(clip).toStdString(), "first-secret");
    // Here and below the clearing timer runs out once the test has seen what it needs, not a second later.
    if (ClipboardTimer()->isActive()) ClipboardTimer()->start(10);
    PumpUntil([] { return !ClipboardTimer()->isActive(); }, 3000);
    EXPECT_FALSE(ClipboardHoldsOurText());
    EXPECT_TRUE(ReadWithXclip(clip).isEmpty());

    // Another program takes the clipboard before the timer fires.
    CopyFieldToClipboard(nullptr, cfkText, QStringLiteral("second-secret"));
    ASSERT_TRUE(ClipboardTimer()->isActive());
    Own(QStringLiteral("clipboard"), QStringLiteral("someone else's text"));
    PumpUntil([] { return !ClipboardHoldsOurText(); }, 3000);
    ASSERT_FALSE(ClipboardHoldsOurText());
    if (ClipboardTimer()->isActive()) ClipboardTimer()->start(10);
    PumpUntil([] { return !ClipboardTimer()->isActive(); }, 3000);
    EXPECT_FALSE(ClipboardTimer()->isActive());
    EXPECT_EQ(ReadWithXclip(clip).toStdString(), "someone else's text");
}

} // namespace
