#pragma once
// A fresh user for each test: home, data, config and runtime folders in a temporary folder, and
// the option variables back at their defaults.
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flUtilities.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = Home.filePath(QString::fromLatin1(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(var, QFile::encodeName(path));
        }
        TFLRegistry::SetDefaultFileName(QString());
        Options() = TOptionValues();
        InitDataFolder();
        InitDocumentsFolder();
        SetViewFactory({});
        SetManagerFactory({});
    }
    void TearDown() override
    {
        SetViewFactory({});
        SetManagerFactory({});
        Options() = TOptionValues();
    }
    // Closes the next message box (offscreen nobody clicks) and remembers its text.
    void AnswerNextMessageBox()
    {
        QTimer::singleShot(50, &Guard, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                BoxText = w->findChild<QWidget*>(QStringLiteral("qt_msgbox_label"))
                              ? w->findChild<QWidget*>(QStringLiteral("qt_msgbox_label"))->property("text").toString()
                              : QString();
                w->close();
            } else {
                AnswerNextMessageBox();
            }
        });
    }
    QString Env(const char* var) const { return Home.filePath(QString::fromLatin1(var)); }

    QTemporaryDir Home;
    QObject Guard; // pending answers end with the test
    QString BoxText;
};
