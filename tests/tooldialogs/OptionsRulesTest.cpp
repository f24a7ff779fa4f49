// The options dialog's rules: policy locks, start at log-in, the double-click table, the type
// boxes, the top-bar position rule, beginner mode, Restore defaults and the warning boxes.
#include "OptionsTestEnv.h"

#include "../tools/ModalHelper.h"
#include "services/flUtilities.h"
#include "tools/flDefaultSettings.h"
#include "tools/flOptionsEnvironment.h"
#include "views/topbar/flCustomizeToolbar.h"
#include "services/flDesktopEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QFontInfo>
#include <QScrollArea>
#include <QTreeWidget>

namespace {

class OptionsRules : public OptionsTest {};

QString Validate(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {file});
    if (!p.waitForFinished(60000)) return QStringLiteral("desktop-file-validate did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

// A policy file: the forced values show, locked, and OK stores them; the master-password group
// is locked whole.
TEST_F(OptionsRules, PolicyForcesAndLocks)
{
    TPolicyContainer policy;
    policy.Active = true;
    policy.Token = ExpectedPolicyToken();
    policy.OptionsPolicy->UpdateMode = 2;
    policy.OptionsPolicy->ClipDel = 30;
    policy.OptionsPolicy->DefDomain = QStringLiteral("CORP");
    policy.OptionsPolicy->StoreMRU = 2;
    LocalPolicy().Assign(policy);
    SaveLocalPolicy(DataFolder());
    LocalPolicy().Assign(TPolicyContainer());
    ASSERT_TRUE(QFileInfo::exists(LocalPolicyFileName(DataFolder())));
    LoadLocalPolicy(DataFolder(), ExpectedPolicyToken());
    ASSERT_TRUE(LocalPolicy().Active);
    ApplyOptionsPolicy(LocalOptionsPolicy());
    Options().DefDomain = QStringLiteral("HOME");

    TfrmOptions form;
    form.LoadFromSettings();
    form.show();
    EXPECT_EQ(form.cbUpdateMode->currentIndex(), 2);
    EXPECT_FALSE(form.cbUpdateMode->isEnabled());
    EXPECT_TRUE(form.chkDelFromClip->isChecked());
    EXPECT_EQ(QTime(0, 0).secsTo(form.dtDeleteClipbroad->time()), 30);
    EXPECT_FALSE(form.chkDelFromClip->isEnabled());
    EXPECT_FALSE(form.dtDeleteClipbroad->isEnabled());
    EXPECT_EQ(form.cbDefDomain->currentText(), QStringLiteral("CORP"));
    EXPECT_FALSE(form.cbDefDomain->isEnabled());
    EXPECT_FALSE(form.chkStoreMRU->isChecked());
    EXPECT_FALSE(form.chkStoreMRU->isEnabled());
    for (QWidget* w : form.grpMasterPassword->findChildren<QWidget*>())
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // A box that the enabling rules would switch on stays locked.
    form.chkDelFromClip->setChecked(false);
    form.chkDelFromClip->setChecked(true);
    EXPECT_FALSE(form.dtDeleteClipbroad->isEnabled());
    form.hide();
    form.SaveToSettings();
    EXPECT_EQ(Options().g_UpdateMode, 2);
    EXPECT_EQ(Options().ClipDel, 30);
    EXPECT_EQ(Options().DefDomain, QStringLiteral("CORP"));
    EXPECT_FALSE(Options().StoreMRU);
}

// Without a policy the master-password group is the user's: it is kept with the options, the
// next start reads it back, and no policy comes of it.
TEST_F(OptionsRules, MasterPasswordRulesWithoutPolicySurviveARestart)
{
    {
        TfrmOptions form;
        form.LoadFromSettings();
        form.nbPassMinLength->setValue(16);
        form.SaveToSettings();
    }
    TFLIniFile& ini = *Dm->IniFileObject();
    SaveSettings(ini);
    ini.UpdateFile();
    LocalPolicy().Assign(TPolicyContainer());
    StartDataModule();
    LoadLocalPolicy(DataFolder(), ExpectedPolicyToken());
    EXPECT_FALSE(LocalPolicy().Active);
    EXPECT_EQ(LocalPolicy().MasterPassword->MinLength, 16);
    EXPECT_FALSE(QFileInfo::exists(LocalPolicyFileName(DataFolder())));
    TfrmOptions form;
    form.LoadFromSettings();
    form.show();
    EXPECT_TRUE(form.nbPassMinLength->isEnabled());
    EXPECT_EQ(form.nbPassMinLength->value(), 16);
}

TEST_F(OptionsRules, StartAtLogInWithDelay)
{
    const QString program = Home.filePath(QStringLiteral("opt/My \"Keep\" 19/FerrolockKeep"));
    SetProgramFileName(program);
    {
        TfrmOptions form;
        form.LoadFromSettings();
        EXPECT_FALSE(form.ckbLaunchStartup->isChecked());
        EXPECT_FALSE(form.chkStartDelay->isEnabled());
        form.ckbLaunchStartup->setChecked(true);
        EXPECT_TRUE(form.chkStartDelay->isEnabled());
        EXPECT_FALSE(form.trStartDelay->isEnabled());
        form.chkStartDelay->setChecked(true);
        EXPECT_TRUE(form.trStartDelay->isEnabled());
        form.trStartDelay->setValue(45);
        EXPECT_EQ(form.lblStartDelay->text(), QStringLiteral("45 seconds"));
        form.SaveToSettings();
    }
    const QString file = AutostartFileName();
    EXPECT_EQ(file, Env("XDG_CONFIG_HOME") + QStringLiteral("/autostart/ferrolock-keep.desktop"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(Validate(file), QString());
    // The Exec line splits back into the program and the delay.
    QString exec;
    ASSERT_TRUE(ReadRunKey(exec));
    EXPECT_EQ(SplitDesktopExec(exec), (QStringList{program, QStringLiteral("-delay"), QStringLiteral("45")}));
    TfrmOptions again;
    again.LoadFromSettings();
    EXPECT_TRUE(again.ckbLaunchStartup->isChecked());
    EXPECT_TRUE(again.chkStartDelay->isChecked());
    EXPECT_EQ(again.trStartDelay->value(), 45);
}

TEST_F(OptionsRules, StartAtLogInWithoutDelayAndRemoval)
{
    {
        TfrmOptions form;
        form.LoadFromSettings();
        form.ckbLaunchStartup->setChecked(true);
        form.trStartDelay->setValue(100);
        form.SaveToSettings();
    }
    QString exec;
    ASSERT_TRUE(ReadRunKey(exec));
    EXPECT_FALSE(exec.contains(QLatin1String("-delay")));
    EXPECT_EQ(Validate(AutostartFileName()), QString());
    {
        TfrmOptions form;
        form.LoadFromSettings();
        EXPECT_TRUE(form.ckbLaunchStartup->isChecked());
        EXPECT_FALSE(form.chkStartDelay->isChecked());
        EXPECT_EQ(form.trStartDelay->value(), 30);
        form.ckbLaunchStartup->setChecked(false);
        form.SaveToSettings();
    }
    EXPECT_FALSE(QFileInfo::exists(AutostartFileName()));
}

// A portable run reads the entry but never writes or removes it.
TEST_F(OptionsRules, PortableRunLeavesTheEntryAlone)
{
    WriteRunKey(Home.filePath(QStringLiteral("bin/FerrolockKeep")), 20);
    QFile f(AutostartFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    SetPortable(true);
    {
        TfrmOptions form;
        form.LoadFromSettings();
        EXPECT_TRUE(form.ckbLaunchStartup->isChecked());
        EXPECT_EQ(form.trStartDelay->value(), 20);
        form.ckbLaunchStartup->setChecked(false);
        form.SaveToSettings();
    }
    SetPortable(false);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(RunKeyValue, DelayRule)
{
    struct TCase {
        const char* Value;
        bool Found;
        int Seconds;
    } cases[] = {
        {"\"/opt/k/FerrolockKeep\" -delay 45", true, 45},
        {"\"/opt/k/FerrolockKeep\" -delay x", true, 30},
        {"\"/opt/k/FerrolockKeep\" -delay 12 -lock", true, 12},
        {"\"/opt/k/FerrolockKeep\"", false, 0},
    };
    for (const TCase& c : cases) {
        int seconds = 0;
        EXPECT_EQ(RunKeyDelay(QString::fromLatin1(c.Value), seconds), c.Found) << c.Value;
        if (c.Found) {
            EXPECT_EQ(seconds, c.Seconds) << c.Value;
        }
    }
    EXPECT_EQ(QuoteExecArgument(QStringLiteral("/opt/a b/k%1")), QStringLiteral("\"/opt/a b/k%%1\""));
    EXPECT_EQ(QuoteExecArgument(QStringLiteral("/usr/bin/k")), QStringLiteral("/usr/bin/k"));
}

// The double-click table: an item that clashes with the other box is drawn grey, and the other
// box follows the one changed.
TEST_F(OptionsRules, DoubleClickActions)
{
    TfrmOptions form;
    form.LoadFromSettings();
    auto choose = [&](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        form.DblClickActionChange(box);
    };
    form.cbDblClickAction2->setCurrentIndex(6);
    choose(form.cbDblClickAction1, 1); // modify
    EXPECT_EQ(form.cbDblClickAction2->currentIndex(), 0);
    EXPECT_FALSE(form.cbDblClickAction2->isEnabled());
    choose(form.cbDblClickAction1, 7); // copy URL
    EXPECT_TRUE(form.cbDblClickAction2->isEnabled());
    struct TCase {
        int First, Second;
        int SecondAfter;
        bool Enabled;
    } cases[] = {
        {2, 5, 0, false}, {3, 3, 0, true}, {3, 4, 4, true}, {4, 2, 0, true}, {4, 3, 3, true},
        {5, 6, 0, true},  {6, 3, 3, true}, {7, 1, 1, true}, {0, 2, 2, true},
    };
    for (const TCase& c : cases) {
        choose(form.cbDblClickAction1, 0);
        form.cbDblClickAction2->setCurrentIndex(c.Second);
        choose(form.cbDblClickAction1, c.First);
        EXPECT_EQ(form.cbDblClickAction2->currentIndex(), c.SecondAfter) << c.First << "/" << c.Second;
        EXPECT_EQ(form.cbDblClickAction2->isEnabled(), c.Enabled) << c.First << "/" << c.Second;
    }
    // Grey items against what the other box holds.
    EXPECT_TRUE(TfrmOptions::DblClickItemGrey(6, 2));
    EXPECT_FALSE(TfrmOptions::DblClickItemGrey(6, 3));
    EXPECT_TRUE(TfrmOptions::DblClickItemGrey(3, 3));
    EXPECT_FALSE(TfrmOptions::DblClickItemGrey(3, 4));
    EXPECT_TRUE(TfrmOptions::DblClickItemGrey(4, 4));
    EXPECT_FALSE(TfrmOptions::DblClickItemGrey(0, 1));
    choose(form.cbDblClickAction2, 5);
    EXPECT_TRUE(form.cbDblClickAction1->itemData(6, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(form.cbDblClickAction1->itemData(3, Qt::ForegroundRole).isValid());
}

// Unchecking the last character type checks it again; the group count follows the types.
TEST_F(OptionsRules, TypeBoxes)
{
    TfrmOptions form;
    form.LoadFromSettings();
    form.upMinNumberGroups->setValue(4);
    for (QCheckBox* box : {form.chkboxLowercase, form.ChkBoxUppercase, form.chkBoxNumbers}) box->click();
    EXPECT_EQ(form.upMinNumberGroups->value(), 1);
    form.chkBoxSpecialChr->click();
    EXPECT_TRUE(form.chkBoxSpecialChr->isChecked());
    form.upMinNumberGroups->setValue(3);
    EXPECT_EQ(form.upMinNumberGroups->value(), 1);
    form.chkMasterPasswordMeetCompexity->setChecked(false);
    EXPECT_FALSE(form.chkBoxNumbers->isEnabled());
    EXPECT_FALSE(form.upMinNumberGroups->isEnabled());
}

TEST_F(OptionsRules, TopBarPositionRule)
{
    Options().TopBarMode = 1;
    Options().TopBarAutoHide = false;
    TfrmOptions form;
    form.LoadFromSettings();
    form.show();
    // At show time the rule leaves the docked bar's boxes as they were.
    EXPECT_FALSE(form.chkAutoHide->isChecked());
    EXPECT_FALSE(form.chkAlwaysTopLeft->isEnabled());
    form.rbFloating->click();
    EXPECT_TRUE(form.chkAlwaysTopLeft->isEnabled());
    EXPECT_FALSE(form.chkAutoHide->isChecked());
    EXPECT_FALSE(form.chkAutoHide->isEnabled());
    EXPECT_TRUE(form.chkAlwaysOnTop->isChecked());
    EXPECT_FALSE(form.chkAlwaysOnTop->isEnabled());
    form.rbBottomEdge->click();
    EXPECT_TRUE(form.chkAutoHide->isChecked());
    EXPECT_TRUE(form.chkAutoHide->isEnabled());
    EXPECT_TRUE(form.chkAlwaysOnTop->isEnabled());
    form.hide();
}

TEST_F(OptionsRules, NavigationTreeAndHelpKeywords)
{
    TfrmOptions form;
    ASSERT_EQ(form.vtLocations->topLevelItemCount(), kOptionCardCount);
    const char* texts[] = {"General", "Actions", "Hotkeys", "Top Bar", "Passwords", "Save",
                           "Clipboard", "Layout", "Network", "Browsers", "Warnings", "Search"};
    for (int i = 0; i < kOptionCardCount; ++i) {
        QTreeWidgetItem* node = form.vtLocations->topLevelItem(i);
        EXPECT_EQ(node->text(0), QString::fromLatin1(texts[i]));
        form.vtLocations->setCurrentItem(node);
        EXPECT_EQ(form.CardPanel->currentWidget()->objectName(), QString::fromLatin1(TfrmOptions::Cards()[i].Name));
        EXPECT_EQ(form.property("HelpKeyword").toString(), QString::fromLatin1(TfrmOptions::Cards()[i].HelpKeyword));
        EXPECT_TRUE(node->font(0).bold());
        EXPECT_EQ(node->data(0, Qt::UserRole + 1).toInt(), TfrmOptions::Cards()[i].Image);
    }
    EXPECT_FALSE(form.vtLocations->topLevelItem(0)->font(0).bold());
}

TEST_F(OptionsRules, BeginnerModeShowsThreeGroups)
{
    Options().Mode = 1;
    TfrmOptions form;
    form.LoadFromSettings();
    form.show();
    const double scale = form.logicalDpiX() / 96.0;
    EXPECT_LE(form.width(), qRound(540 * scale));
    EXPECT_LE(form.height(), qRound(640 * scale));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Options - Beginner Mode"));
    EXPECT_FALSE(form.CardPanel->isVisible());
    EXPECT_FALSE(form.vtLocations->isVisible());
    EXPECT_TRUE(form.pnlBeginner->isVisible());
    QStringList groups;
    for (QGroupBox* g : form.pnlBeginner->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        if (g->isVisible()) groups << g->objectName();
    EXPECT_EQ(groups, (QStringList{"grpUserInterface", "grpBrowser", "grpAddons"}));
    EXPECT_EQ(form.property("HelpKeyword").toString(), QStringLiteral("beginner-mode"));
    form.hide();
}

// Restore defaults reads "DefSettings.ini" into the options at once; Cancel keeps them there.
TEST_F(OptionsRules, RestoreDefaultsThenCancel)
{
    const QString programDir = Home.filePath(QStringLiteral("program"));
    QDir().mkpath(programDir);
    OptionsEnvironment().ProgramFolder = [programDir] { return programDir; };
    QFile def(programDir + QStringLiteral("/DefSettings.ini"));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write("[Options]\nClipDel=45\nStartLocked=1\nExpiryMode=3\n");
    def.close();
    Options().GlobalHotkey = scCtrl | 'K';
    Options().DragDelay = 640; // not in the file: stays
    WhenModal([](QWidget* w) {
        auto* f = qobject_cast<TfrmOptions*>(w);
        ASSERT_TRUE(f);
        f->btnRestoreDefault->click();
        EXPECT_TRUE(f->ckbStartLocked->isChecked());
        EXPECT_EQ(QTime(0, 0).secsTo(f->dtDeleteClipbroad->time()), 45);
        EXPECT_EQ(f->HotKeys[0]->HotKey(), uint16_t(scCtrl | scAlt | 'R'));
        EXPECT_EQ(f->HotKeys[9]->text(), QStringLiteral("Ctrl+Alt+Shift+A"));
        f->CancelBitBtn->click();
    });
    EXPECT_FALSE(ExecuteOptions(0));
    ResetOptionsEnvironment();
    EXPECT_EQ(Options().ClipDel, 45);
    EXPECT_TRUE(Options().StartLocked);
    EXPECT_EQ(Options().ExpiryMode, 3);
    EXPECT_EQ(Options().DragDelay, 640);
    // The hot-key controls are not the options until OK.
    EXPECT_EQ(Options().GlobalHotkey, uint16_t(scCtrl | 'K'));
}

// Warning box 4 is never shown and entry 4 follows entry 1; a suppressed warning stays
// suppressed after a restart.
TEST_F(OptionsRules, WarningsCard)
{
    TWarnings& w = Dm->WarningStorage->Warnings();
    {
        TfrmOptions form;
        form.LoadFromSettings();
        form.show();
        EXPECT_FALSE(form.chkWarning[3]->isVisible());
        EXPECT_EQ(form.chkWarning[0]->text(), w[1]->Description);
        form.btnUncheckAll->click();
        for (QCheckBox* c : form.chkWarning) EXPECT_FALSE(c->isChecked());
        form.btnCheckAll->click();
        form.chkWarning[0]->setChecked(false); // entry 1
        form.chkWarning[3]->setChecked(true);  // entry 4, hidden
        form.chkWarning[6]->setChecked(false); // entry 7
        form.hide();
        form.SaveToSettings();
    }
    EXPECT_TRUE(w[1]->Checked);
    EXPECT_TRUE(w[4]->Checked);
    EXPECT_TRUE(w[7]->Checked);
    EXPECT_FALSE(w[2]->Checked);
    TFLIniFile& ini = *Dm->IniFileObject();
    SaveSettings(ini);
    ini.UpdateFile();
    StartDataModule();
    const TWarnings& again = Dm->WarningStorage->Warnings();
    EXPECT_TRUE(again[1]->Checked);
    EXPECT_TRUE(again[4]->Checked);
    EXPECT_TRUE(again[7]->Checked);
    EXPECT_FALSE(again[2]->Checked);
    EXPECT_FALSE(again[0]->Checked);
}

// The dialog keeps the keyboard's press effect off while it exists.
TEST_F(OptionsRules, KeyboardPressEffectSetAside)
{
    DisablePressEffect = true;
    {
        TfrmOptions form;
        EXPECT_FALSE(DisablePressEffect);
    }
    EXPECT_TRUE(DisablePressEffect);
    DisablePressEffect = false;
}

TEST(HotKeyControl, KeysAndTheirEncoding)
{
    THotKey hk;
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&hk, &e);
        return hk.HotKey();
    };
    EXPECT_EQ(press(Qt::Key_U, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), 57429);
    EXPECT_EQ(hk.text(), QStringLiteral("Ctrl+Alt+Shift+U"));
    EXPECT_EQ(press(Qt::Key_F5, Qt::ControlModifier), scCtrl | 0x74);
    EXPECT_EQ(hk.text(), QStringLiteral("Ctrl+F5"));
    // A modifier alone and a key without a code leave the control as it was.
    EXPECT_EQ(press(Qt::Key_Control, Qt::ControlModifier), scCtrl | 0x74);
    EXPECT_EQ(press(Qt::Key_VolumeUp, {}), scCtrl | 0x74);
    EXPECT_EQ(press(Qt::Key_Tab, Qt::AltModifier), scAlt | 0x09);
    hk.SetHotKey(0);
    EXPECT_EQ(hk.text(), QStringLiteral("None"));
}

// "Customize Top Bar" edits the button set of a bar made for the purpose when none is shown.
TEST_F(OptionsRules, CustomizeTopBarButton)
{
    int shown = 0;
    auto saved = CustomizeTopBarPresenter();
    CustomizeTopBarPresenter() = [&shown](TfrmCustomizeTopBar&) {
        ++shown;
        return int(QDialog::Rejected);
    };
    TfrmOptions form;
    form.btnCustomize->click();
    CustomizeTopBarPresenter() = saved;
    EXPECT_EQ(shown, 1);
}

// The add-on links: the store's own browser when installed, else the desktop's browser. A
// browser of Edge that would not start is reported; Firefox and Chrome then try the desktop's
// browser; a click that opens nothing at all is reported with the reason.
TEST_F(OptionsRules, AddonLinks)
{
    QStringList opened, warned;
    bool desktopWorks = true;
    auto savedOpen = TfrmOptions::OpenPageProbe();
    TfrmOptions::OpenPageProbe() = [&](const QString& url, QString& error) {
        if (!desktopWorks) {
            error = QStringLiteral("no browser for ") + url;
            return false;
        }
        opened << url;
        return true;
    };
    TTaskDialog::SetPresenter([&warned](TTaskDialog& d) {
        warned << d.Text;
        return int(mrOk);
    });
    const QString broken = Home.filePath(QStringLiteral("microsoft-edge"));
    const QString brokenChrome = Home.filePath(QStringLiteral("google-chrome"));
    for (const QString& path : {broken, brokenChrome}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // exists, cannot run
        f.close();
    }
    const QStringList savedBrowsers = *InstalledBrowsers;
    InstalledBrowsers->append(QStringLiteral("Microsoft Edge=") + broken);
    InstalledBrowsers->append(QStringLiteral("Google Chrome=") + brokenChrome);
    InstalledBrowsers->append(QStringLiteral("Firefox=") + Home.filePath(QStringLiteral("firefox")));
    {
        TfrmOptions form;
        const QString firefoxPage = form.AddonLinks[0]->toolTip();
        EXPECT_TRUE(firefoxPage.startsWith(QStringLiteral("https://")));
        emit form.AddonLinks[0]->linkActivated(QStringLiteral("#")); // no firefox file: the desktop
        EXPECT_EQ(opened, QStringList{firefoxPage});
        EXPECT_TRUE(warned.isEmpty());
        emit form.AddonLinks[1]->linkActivated(QStringLiteral("#")); // chrome will not start: the desktop
        EXPECT_EQ(opened, QStringList({firefoxPage, form.AddonLinks[1]->toolTip()}));
        EXPECT_TRUE(warned.isEmpty());
        emit form.AddonLinks[2]->linkActivated(QStringLiteral("#"));
        EXPECT_EQ(warned.size(), 1);
        EXPECT_EQ(opened.size(), 2);

        // Without a browser on the desktop the click says so instead of doing nothing.
        desktopWorks = false;
        emit form.AddonLinks[0]->linkActivated(QStringLiteral("#"));
        ASSERT_EQ(warned.size(), 2);
        EXPECT_EQ(warned.last(), QStringLiteral("no browser for ") + firefoxPage);
    }
    *InstalledBrowsers = savedBrowsers;
    TfrmOptions::OpenPageProbe() = savedOpen;
}

// At the dialog's first size every card shows all of its controls without scrolling either way,
// the Top Bar card's transparency box included; a long auto-complete sequence of the user's own
// keeps the Passwords card within its page too.
TEST_F(OptionsRules, CardsFitTheFirstSize)
{
    QString longSequence;
    for (int i = 0; i < 12; ++i)
        longSequence += QStringLiteral("<USER><TAB><PASS><TAB>");
    for (const QString& sequence : {QString(), longSequence}) {
        SCOPED_TRACE(sequence.isEmpty() ? "default sequence" : "long sequence");
        Options().DefaultSequence = sequence;
        TfrmOptions form;
        form.LoadFromSettings();
        form.show();
        for (int i = 0; i < kOptionCardCount; ++i) {
            form.ShowCard(i);
            auto* scroll = qobject_cast<QScrollArea*>(form.Card[i]);
            ASSERT_TRUE(scroll);
            QWidget* page = scroll->widget();
            EXPECT_LE(page->minimumSizeHint().height(), scroll->viewport()->height())
                << TfrmOptions::Cards()[i].Name << " needs scrolling";
            EXPECT_LE(page->minimumSizeHint().width(), scroll->viewport()->width())
                << TfrmOptions::Cards()[i].Name << " wider than its page";
        }
        form.ShowCard(3);
        const QRect shown = form.Card[3]->rect();
        const QRect box(form.nbTransparency->mapTo(form.Card[3], QPoint(0, 0)), form.nbTransparency->size());
        EXPECT_TRUE(shown.contains(box)) << "transparency box cut";
        // The default sequence stands whole in its box: as wide as a box sized to that text.
        if (sequence.isEmpty()) {
            QComboBox sized;
            sized.addItem(form.cbDefaultSequence->currentText());
            EXPECT_GE(form.cbDefaultSequence->width(), sized.sizeHint().width());
        }
    }
}

// A password font the system does not have shows the family the passwords are drawn in; OK
// keeps the stored name until the user picks another font.
TEST_F(OptionsRules, MissingPasswordFontShowsTheFontInUse)
{
    Options().GlobalPassFontName = QStringLiteral("No Such Family 9");
    {
        TfrmOptions form;
        form.LoadFromSettings();
        const QString used = QFontInfo(QFont(QStringLiteral("No Such Family 9"), Options().GlobalPassFontSize)).family();
        EXPECT_FALSE(form.cbGlobalFontName->currentText().isEmpty());
        EXPECT_EQ(form.cbGlobalFontName->currentText(), used);
        form.SaveToSettings();
        EXPECT_EQ(Options().GlobalPassFontName, QStringLiteral("No Such Family 9"));
        ASSERT_GT(form.cbGlobalFontName->count(), 1);
        const int other = form.cbGlobalFontName->currentIndex() == 0 ? 1 : 0;
        form.cbGlobalFontName->setCurrentIndex(other);
        form.SaveToSettings();
        EXPECT_EQ(Options().GlobalPassFontName, form.cbGlobalFontName->itemText(other));
    }
}
