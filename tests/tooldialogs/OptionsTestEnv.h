/*
 * Gives the options dialog tests a fixture that swaps process-wide state for test values and puts
 * it back afterwards. SetUp saves the custom browsers and the two picker probes, installs its own
 * colour picker and starts the data module last; TearDown reverses this before the base class
 * cleans up. SavedText and RegistryText turn stored settings into text, and ControlState does the
 * same for a control, so tests can compare plain strings.
 */
#pragma once
// A fresh user with the data module started, the local policy off and the pickers of the options
// dialog answered by the test.
#include "../shell/ShellTestEnv.h"

#include "services/WarningStorage.h"
#include "services/flLocalPolicy.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "shell/keyboard/VirtualKbd.h"
#include "tooldialogs/flAutostart.h"
#include "tooldialogs/flCustomBrowsers.h"
#include "tooldialogs/flHotKeyEdit.h"
#include "tooldialogs/flOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>

class OptionsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        SavedBrowsers = SettingsContainer().CustomBrowsers;
        SavedFolderPicker = TfrmOptions::FolderPickerProbe();
        SavedColorPicker = TfrmOptions::ColorPickerProbe();
        // Reads PickedColor when the picker is called, so a test may set the colour after SetUp.
        // The lambda holds this, so TearDown must replace it before the fixture goes.
        TfrmOptions::ColorPickerProbe() = [this](QWidget*, const QColor&) { return PickedColor; };
        SetProgramFileName(Home.filePath(QStringLiteral("bin/FerrolockKeep")));
        StartDataModule();
    }
    void TearDown() override
    {
        TfrmOptions::FolderPickerProbe() = SavedFolderPicker;
        TfrmOptions::ColorPickerProbe() = SavedColorPicker;
        TTaskDialog::SetPresenter(nullptr);
        SettingsContainer().CustomBrowsers = SavedBrowsers;
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        SetProgramFileName(QString());
        ShellTest::TearDown();
    }
    // The text of the options file as SaveSettings leaves it.
    QString SavedText(TFLIniFile& ini)
    {
        SaveSettings(ini);
        return QString::fromUtf8(ini.Bytes());
    }
    static QString RegistryText()
    {
        QFile f(TFLRegistry::DefaultFileName());
        // A file that cannot be opened gives the same empty text as an empty file.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QColor PickedColor;
    QStringList SavedBrowsers;
    std::function<QString(QWidget*, const QString&)> SavedFolderPicker;
    std::function<QColor(QWidget*, const QColor&)> SavedColorPicker;
};

// What a control shows, as one text: compares a dialog with another.
inline QString ControlState(QWidget* w)
{
    // The first cast that fits decides, so the order matters for a class derived from another one
    // listed here.
    if (auto* hk = qobject_cast<THotKey*>(w)) return QString::number(hk->HotKey());
    if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* r = qobject_cast<QRadioButton*>(w)) return r->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Seconds since midnight: 01:30 gives "5400".
    if (auto* t = qobject_cast<QTimeEdit*>(w)) return QString::number(QTime(0, 0).secsTo(t->time()));
    if (auto* s = qobject_cast<QSpinBox*>(w)) return QString::number(s->value());
    if (auto* s = qobject_cast<QSlider*>(w)) return QString::number(s->value());
    if (auto* c = qobject_cast<QComboBox*>(w)) return QString::number(c->currentIndex()) + QLatin1Char(':') + c->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    // Two controls of unlisted types compare as equal.
    return QStringLiteral("?");
}
