#pragma once
// Shared pieces of the file tools suites: a private folder, files with given content, the stub
// run as a process, and message boxes captured instead of shown.
#include "../support/FileBytes.h"
#include "filetools/flExtFileFormats.h"
#include "filetools/flProcessExtFiles.h"
#include "platform/flOverlay.h"
#include "services/flTaskDialog.h"
#include "stub/flQuenbarFormat.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

// Readable failure output for Qt strings and lists.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }

namespace ftest {

// The file tools window's suites: a private folder and temporary folder, the stub taken from the
// build, and no programs found beside the window.
class WindowTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QTemporaryDir Temp;
    QByteArray OldTmp;
    QString Root() const { return Dir.path() + QLatin1Char('/'); }

    void SetUp() override
    {
        OldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(Temp.path()));
        TfrmExternalFiles::SetStubSource(QStringLiteral(FL_FILETOOLS_PROGRAM));
        TfrmExternalFiles::SetProgramFolder(Dir.path() + QStringLiteral("/no-programs"));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", OldTmp);
        TfrmExternalFiles::SetSaveDialog({});
    }
};

// A sparse file of that size (its blocks are not written).
inline void MakeSparseFile(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(f.resize(size));
}

inline QByteArray RandomBytes(qsizetype n, quint32 seed = 7)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qsizetype i = 0; i < n; ++i) b[i] = char(g.generate() & 0xFF);
    return b;
}

// Half text, half random: compresses like a mix of documents and pictures.
inline QByteArray MixedBytes(qsizetype n)
{
    QByteArray text;
    while (text.size() < n / 2) text += "The quick brown fox jumps over the lazy dog. 0123456789\n";
    text.truncate(n / 2);
    return text + RandomBytes(n - n / 2);
}

// The stub as the build made it (with its placeholder).
inline QByteArray BuiltStub()
{
    return ReadAll(QStringLiteral(FL_QUENBAR_PROGRAM));
}

// Every message box of a scope: captured, answered with answer (or per call).
class CapturedMessages {
public:
    explicit CapturedMessages(std::function<int(TTaskDialog&)> answer = {}) : FAnswer(std::move(answer))
    {
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Texts << d.Text;
            return FAnswer ? FAnswer(d) : int(mrOk);
        });
    }
    ~CapturedMessages() { TTaskDialog::SetPresenter(nullptr); }
    QStringList Texts;

private:
    std::function<int(TTaskDialog&)> FAnswer;
};

struct StubRun {
    int ExitCode = -1;
    QString StdErr;
    QString StdOut;
};

// Runs a self-decrypting program without a display, the password on standard input.
// lang is LANG; lcAll, when given, is LC_ALL (which the stub reads before LANG).
inline StubRun RunStub(const QString& program, const QByteArray& input, const QByteArray& lang = "C",
                       const QByteArray& lcAll = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    env.remove(QStringLiteral("LC_ALL"));
    if (!lcAll.isEmpty()) env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lcAll));
    env.remove(QStringLiteral("LC_MESSAGES"));
    // A sanitizer report must never look like the stub's success code 1.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:exitcode=86"));
    p.setProcessEnvironment(env);
    p.start(program, {});
    StubRun r;
    if (!p.waitForStarted(10000)) return r;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.StdErr = QString::fromUtf8(p.readAllStandardError());
    r.StdOut = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// The resources of a program file.
inline flcore::TOverlay ReadResources(const QString& program)
{
    flcore::TOverlay overlay;
    QFile f(program);
    if (f.open(QIODevice::ReadOnly)) flcore::ReadOverlay(f.handle(), overlay);
    return overlay;
}

inline QByteArray ResourceData(const QString& program, const char* name, uint32_t language)
{
    QFile f(program);
    if (!f.open(QIODevice::ReadOnly)) return {};
    flcore::TOverlay overlay;
    if (flcore::ReadOverlay(f.handle(), overlay) != flcore::TOverlayStatus::Ok) return {};
    const auto* r = flcore::FindOverlayRecord(overlay, flcore::kRtRcData, name, language);
    std::vector<uint8_t> data;
    if (!r || !flcore::ReadOverlayData(f.handle(), *r, data)) return {};
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// Rewrites a resource's data (to damage a payload the way a broken copy would).
inline void ReplaceResource(const QString& program, const char* name, uint32_t language, const QByteArray& data)
{
    std::string error;
    ASSERT_TRUE(flcore::UpdateOverlayResource(QFile::encodeName(program).toStdString(), flcore::kRtRcData, name,
                                              language, reinterpret_cast<const uint8_t*>(data.constData()),
                                              std::size_t(data.size()), error))
        << error;
}

// Names left in a folder, sorted.
inline QStringList Entries(const QString& folder)
{
    QStringList names;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                          QDir::Name))
        names << fi.fileName();
    return names;
}

} // namespace ftest
