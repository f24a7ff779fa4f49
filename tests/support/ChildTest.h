#pragma once
// Runs one test of a test program in a child process (a fresh process for what may end or hang
// one: the web engine, a root run) and checks that it ran, was not skipped and passed.
#include "platform/flWait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

// Events are processed while the child runs, so a peer served by this process keeps answering.
inline void ExpectChildTestPasses(const QString& program, const QString& filter, const QProcessEnvironment& env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted(10000));
    fl::WaitPumping([&] { return child.state() == QProcess::NotRunning; }, 240000);
    const QByteArray out = child.readAll();
    ASSERT_EQ(child.state(), QProcess::NotRunning) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
}
