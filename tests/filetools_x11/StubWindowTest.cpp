// The self-decrypting program's window: a password typed through XTest decrypts, Cancel ends
// with 2 and writes nothing.
#include "filetools/flExtFileFormats.h"
#include "platform/flOverlay.h"
#include "platform/flX11Foreground.h"
#include "platform/flX11Typing.h"
#include "stub/flQuenbarFormat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace {

class StubWindowTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Program;
    QProcess Stub;
    const QByteArray Content = QByteArray("secret letter\n").repeated(500);

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        // A self-decrypting program as the file tools program writes it.
        Program = Dir.filePath(QStringLiteral("letter.txt.exe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FL_QUENBAR_PROGRAM), Program));
        const QByteArray payload = fl::MakeStubPayload(Content, fl::ExtFileKey(QStringLiteral("typed Pa55")));
        std::string error;
        ASSERT_TRUE(flcore::UpdateOverlayResource(QFile::encodeName(Program).toStdString(), flcore::kRtRcData,
                                                  flcore::kPayloadResourceName, flcore::kPayloadLanguage,
                                                  reinterpret_cast<const uint8_t*>(payload.constData()),
                                                  std::size_t(payload.size()), error))
            << error;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        // A sanitizer report must never look like the stub's success code 1.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:exitcode=86"));
        Stub.setProcessEnvironment(env);
        Stub.start(Program, {});
        ASSERT_TRUE(Stub.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (Stub.state() != QProcess::NotRunning) {
            Stub.kill();
            Stub.waitForFinished(5000);
        }
    }

    // The first window of the stub, waited for.
    uint32_t WaitForWindow(fl::TX11Typer& typer, uint32_t other = 0)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            const uint32_t w = typer.FindWindowOfProcess(Stub.processId());
            if (w && w != other) return w;
            QThread::msleep(50);
        }
        return 0;
    }

    // The stub's dialog, found and given the focus: the window exists before it is mapped, and
    // only a mapped window takes the focus.
    uint32_t Dialog = 0;
    void ActivateDialog(fl::TX11Typer& typer)
    {
        ASSERT_TRUE(typer.Available()) << typer.Reason().toStdString();
        Dialog = WaitForWindow(typer);
        ASSERT_NE(Dialog, 0u);
        QElapsedTimer t;
        t.start();
        bool focused = false;
        while (!(focused = typer.ActivateWindow(Dialog)) && t.elapsed() < 15000) QThread::msleep(20);
        ASSERT_TRUE(focused) << "the dialog never took the focus";
    }

    // Polls until the condition holds or a generous limit passes.
    static bool WaitFor(const std::function<bool()>& done, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QThread::msleep(20);
        }
        return true;
    }
};

TEST_F(StubWindowTest, TypedPasswordDecryptsAndTheSuccessBoxEndsWithOne)
{
    fl::TX11Typer typer;
    ActivateDialog(typer);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(typer.TypeText(QStringLiteral("typed Pa55"))) << typer.Reason().toStdString();
    ASSERT_TRUE(typer.PressKeysym(0xff0d)); // Return: OK
    // The file is written, then the success box comes up; Return closes it and the program ends
    // with 1.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Dir.filePath(QStringLiteral("letter.txt"))); }));
    // The box takes the focus itself once it is mapped.
    ASSERT_TRUE(WaitFor([&] {
        const uint32_t focus = fl::X11ForegroundWindow();
        return focus != 0 && focus != Dialog;
    })) << "the success box never took the focus";
    ASSERT_TRUE(typer.PressKeysym(0xff0d));
    ASSERT_TRUE(Stub.waitForFinished(15000));
    EXPECT_EQ(Stub.exitCode(), 1) << Stub.readAllStandardError().toStdString();
    QFile out(Dir.filePath(QStringLiteral("letter.txt")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), Content);
}

TEST_F(StubWindowTest, CancelEndsWithTwoAndWritesNothing)
{
    fl::TX11Typer typer;
    ActivateDialog(typer);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(typer.TypeText(QStringLiteral("not it")));
    ASSERT_TRUE(typer.PressKeysym(0xff1b)); // Esc: Cancel
    ASSERT_TRUE(Stub.waitForFinished(15000));
    EXPECT_EQ(Stub.exitCode(), 2) << Stub.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("letter.txt.exe")}));
}

} // namespace
