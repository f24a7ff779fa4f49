// The start options chosen in the dialog hold in the next run of the client: a second client
// process started on the written options file starts minimized, which it records as the state
// at its end.
#include "OptionsTestEnv.h"

#include "platform/flWait.h"
#include "services/flMutex.h"

#include <QFileInfo>
#include <QProcess>

namespace {

class OptionsStart : public OptionsTest {
protected:
    // Runs the client until it is up, ends it as the session's end would, and loads what it wrote.
    TOptionValues RunClient()
    {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(FL_CLIENT_PROGRAM), QStringList());
        EXPECT_TRUE(client.waitForStarted(10000));
        const QString socket = InstanceSocketPath();
        fl::WaitPumping([&] { return QFileInfo::exists(socket) || client.state() == QProcess::NotRunning; }, 120000);
        EXPECT_TRUE(QFileInfo::exists(socket)) << client.readAllStandardError().toStdString();
        // A later start's "-lock" is answered by the main window once it stands; locking leaves
        // the recorded state alone.
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(QStringLiteral(FL_CLIENT_PROGRAM), {QStringLiteral("-lock")});
        EXPECT_TRUE(later.waitForFinished(120000));
        client.terminate();
        EXPECT_TRUE(client.waitForFinished(60000));
        TOptionValues written;
        TFLIniFile ini(Dm->IniFileObject()->FileName());
        LoadSettings(ini, written);
        return written;
    }
    void Choose(int startState)
    {
        TfrmOptions form;
        form.LoadFromSettings();
        form.cbStartState->setCurrentIndex(startState);
        form.SaveToSettings();
        TFLIniFile& ini = *Dm->IniFileObject();
        SaveSettings(ini);
        ini.UpdateFile();
    }
};

} // namespace

TEST_F(OptionsStart, SecondClientStartsAsChosen)
{
    Choose(1); // minimized
    EXPECT_EQ(RunClient().LastState, 1);
    Choose(0); // normal window
    EXPECT_EQ(RunClient().LastState, 0);
}
