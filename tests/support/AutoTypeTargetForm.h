#pragma once
// The sign-in form of the auto-type tests (tests/fakes/autotype_target) in a process of its own;
// FL_AUTOTYPE_TARGET names the program. Arguments: its window title; "--no-ping" for a window that
// takes no _NET_WM_PING.
#include "platform/flWait.h"
#include "platform/flX11Windows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QStringList>

#include <functional>

class TargetForm {
public:
    explicit TargetForm(const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral(FL_AUTOTYPE_TARGET), arguments);
        FProcess.waitForStarted(5000);
        // A sanitized program on a busy core takes a while to show its window.
        fl::WaitPumping([this] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; }, 30000);
        const QByteArray line = FProcess.readLine().trimmed();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 4 && parts[0] == "ready") {
            Window = uint32_t(parts[1].toULongLong());
            ThirdField = QPoint(parts[2].toInt(), parts[3].toInt());
        }
    }
    ~TargetForm()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    TargetForm(const TargetForm&) = delete;
    TargetForm& operator=(const TargetForm&) = delete;
    // Gives the form the keyboard focus (no window manager on the test server).
    void Activate()
    {
        fl::X11RequestActivation(Window);
        fl::SleepPumping(300, nullptr, 10);
    }
    // What the fields hold; the form ends.
    QJsonObject Report()
    {
        const QJsonObject report = QJsonDocument::fromJson(Ask("quit\n")).object();
        FProcess.waitForFinished(3000);
        return report;
    }
    // The report once it shows what the typing is expected to leave (the keys reach the form in
    // its own time), or as it stands when that does not come.
    QJsonObject ReportWhen(const std::function<bool(const QJsonObject&)>& arrived, int timeoutMs = 20000)
    {
        fl::WaitPumping(
            [&] {
                return arrived(QJsonDocument::fromJson(Ask("peek\n")).object())
                       || FProcess.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return Report();
    }
    // The form takes no events for a while from now, as a busy program.
    void Stall(int milliseconds) { Ask("stall " + QByteArray::number(milliseconds) + '\n'); }
    // The form takes no events from now until Resume(), as a busy program.
    void Hold() { Ask("stall\n"); }
    void Resume() { Ask("resume\n"); }
    // Once the user name field holds that many characters, the form gives the keyboard focus to
    // the window (a user's click elsewhere while auto-type runs).
    void HandOverFocusAt(int characters, uint32_t window)
    {
        Ask("handover " + QByteArray::number(window) + ' ' + QByteArray::number(characters) + '\n');
    }
    // Once the fields hold that many characters in all, the form names itself the active window on
    // the root window (a window manager that announces the switch late).
    void NameActiveAt(int characters) { Ask("activeat " + QByteArray::number(characters) + '\n'); }
    // The form takes the keyboard focus that long from now, as a program the user clicks into.
    void TakeFocusAfter(int milliseconds) { Ask("focusafter " + QByteArray::number(milliseconds) + '\n'); }
    uint32_t Window = 0;
    QPoint ThirdField;

private:
    // Sends a command and reads its one line of answer.
    QByteArray Ask(const QByteArray& command)
    {
        FProcess.write(command);
        FProcess.waitForBytesWritten(2000);
        fl::WaitPumping([this] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; }, 30000);
        return FProcess.readLine();
    }
    QProcess FProcess;
};
