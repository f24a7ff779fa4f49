#pragma once
// Runs a probe test of the current test program in a child process under given locale variables
// and returns the bytes it wrote. The probe is a DISABLED_ test that only acts when
// FL_LOCALE_PROBE_OUT names its output file, so formatting can be compared across real locales.
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace fltest {

// Runs the probe under the given locale variables (LC_ALL, LC_TIME, LANG, ...); a variable given an
// empty value is removed from the child's environment.
inline QByteArray RunLocaleProbeWith(const QString& probeTest, const QList<QPair<QString, QString>>& variables)
{
    QString where;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("probe.bin"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& v : variables) {
        if (v.second.isEmpty()) env.remove(v.first);
        else env.insert(v.first, v.second);
        where += v.first + QLatin1Char('=') + v.second + QLatin1Char(' ');
    }
    env.insert(QStringLiteral("FL_LOCALE_PROBE_OUT"), out);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + probeTest});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        ADD_FAILURE() << "probe failed under " << where.toStdString() << ": "
                      << child.readAllStandardOutput().toStdString() << child.readAllStandardError().toStdString();
        return {};
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "probe wrote nothing under " << where.toStdString();
        return {};
    }
    return f.readAll();
}

inline QByteArray RunLocaleProbe(const QString& probeTest, const QString& lcAll)
{
    return RunLocaleProbeWith(probeTest, {{QStringLiteral("LC_ALL"), lcAll}, {QStringLiteral("LANG"), lcAll}});
}

// First line of every probe's output: the numeric locale the child really ran with, so the
// parent can tell a German run from a silent fallback to "C".
inline QByteArray LocaleProbeHeader()
{
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    return QByteArray(numeric ? numeric : "?") + ' ' + QLocale::system().decimalPoint().toUtf8() + '\n';
}

// Writes data to the probe file when running as a probe; false when not a probe run.
inline bool WriteLocaleProbe(const QByteArray& data)
{
    const QByteArray path = qgetenv("FL_LOCALE_PROBE_OUT");
    if (path.isEmpty()) return false;
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(LocaleProbeHeader() + data);
    return true;
}

// Runs the probe under "C" and "de_DE.UTF-8" and checks that the locale took hold in the German
// child and that both children wrote the same bytes after their headers.
inline void ExpectSameBytesUnderLocales(const QString& probeTest, QByteArray* body = nullptr)
{
    const QByteArray c = RunLocaleProbe(probeTest, QStringLiteral("C"));
    const QByteArray de = RunLocaleProbe(probeTest, QStringLiteral("de_DE.UTF-8"));
    ASSERT_FALSE(c.isEmpty());
    ASSERT_FALSE(de.isEmpty());
    const qsizetype cNl = c.indexOf('\n'), deNl = de.indexOf('\n');
    EXPECT_EQ(c.left(cNl), QByteArray("C ."));
    // A missing locale falls back to "C": scripts/install-deps.sh generates de_DE.UTF-8.
    EXPECT_EQ(de.left(deNl), QByteArray("de_DE.UTF-8 ,")) << "locale de_DE.UTF-8 not installed?";
    EXPECT_EQ(c.mid(cNl + 1), de.mid(deNl + 1));
    if (body) *body = c.mid(cNl + 1);
}

} // namespace fltest
