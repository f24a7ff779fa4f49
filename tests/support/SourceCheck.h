#pragma once
// Runs one of the source checks of scripts/ over a tree and keeps what it printed.
#include <gtest/gtest.h>
#include <QProcess>
#include <QString>

// The check's exit code (-1 when it crashed); output gets its printed lines.
inline int RunSourceCheck(const QString& script, const QString& root, QString& output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {script, root});
    EXPECT_TRUE(p.waitForFinished(-1));
    output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
