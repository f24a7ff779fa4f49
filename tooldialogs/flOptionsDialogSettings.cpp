/*
 * Moves the options between the stored values and the dialog's controls, and applies policy and
 * defaults. LoadFromSettings fills the boxes and remembers in the FLoaded fields what rounding,
 * capping or path expansion would lose; SaveToSettings compares the boxes with them and writes the
 * stored value back where nothing was changed. Several lists show a stored value outside their
 * range as index -1, which the save skips. ApplyPolicyLocks sets and disables what a policy fixes
 * and has to follow a load, because loading overwrites the boxes. The master password rules are
 * kept in the local policy, not in the options.
 */
#include "tooldialogs/flOptionsDialog.h"

#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "tooldialogs/flAutostart.h"
#include "tooldialogs/flHotKeyEdit.h"
#include "tooldialogs/flOptionsDialogInternal.h"
#include "tools/flDefaultSettings.h"
#include "tools/flOptionsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

const QString kDefaultSequence = QStringLiteral("<USER><TAB><PASS><ENTER>");

// The number box takes the stored value even when it lies outside the box's usual range, so
// that OK never changes a value nobody touched.
void SetNumber(QSpinBox* box, int value)
{
    // The range is widened first because a spin box clamps setValue to its limits: 90 in a box
    // that ends at 60 would become 60. The wider range stays afterwards.
    if (value < box->minimum()) box->setMinimum(value);
    if (value > box->maximum()) box->setMaximum(value);
    box->setValue(value);
}

// A stored folder as the system names it: its variables and a program-relative path resolved.
QString ShownFolder(const QString& stored)
{
    // Empty stays empty, so an unset folder is not shown as some expanded path.
    return stored.isEmpty() ? stored : ExpandLocationPath(stored);
}

// What OK stores for a folder box: the stored text while the box still shows it.
QString StoredFolder(const QString& shown, const QString& stored)
{
    // The comparison uses the expanded form. A folder stored with a variable therefore comes back
    // with the variable while its text is unchanged, and edited text replaces it.
    return shown == ShownFolder(stored) ? stored : shown;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TfrmOptions::LoadFromSettings()
{
    // Keeps MinGroupsChange from cutting the stored minimum while the boxes are filled one after
    // another.
    FLoading = true;
    const TOptionValues& o = Options();
    // General.
    cbStartState->setCurrentIndex(o.StartState <= 3 ? o.StartState : -1);
    ckbStartLocked->setChecked(o.StartLocked);
    chkUseLastFileAtStart->setChecked(o.UseLastFileAtStart);
    chkStoreMRU->setChecked(o.StoreMRU);
    chkStoreSession->setChecked(o.StoreSession);
    cbLanguage->setCurrentIndex(cbLanguage->findData(o.Language));
    // Outside 0 to 2 the box shows no choice. The save writes an index just when it is 0 or more,
    // so the stored number survives.
    cbTheme->setCurrentIndex(o.ColorTheme >= 0 && o.ColorTheme <= 2 ? o.ColorTheme : -1);
    cbUpdateMode->setCurrentIndex(o.g_UpdateMode >= 0 && o.g_UpdateMode <= 2 ? o.g_UpdateMode : -1);
    // An interval of zero or less is not put into the box; SaveToSettings makes the same test and
    // leaves it as stored.
    if (o.g_UpdateInterval > 0) SetNumber(seUpdateInterval, o.g_UpdateInterval);
    // Actions.
    FLoadedAutoMinimize = o.AutoMinimizeT;
    CheckBoxAutoMinimize->setChecked(o.AutoMinimizeT > 0);
    // Seconds become whole minutes, at least 1: 150 gives 2 and 45 gives 1. With the feature off
    // the box offers 5.
    SetNumber(nbAutominimize, o.AutoMinimizeT > 0 ? std::max(1, o.AutoMinimizeT / 60) : 5);
    ckbCloseAsMinimize->setChecked(o.CloseAsMinimize);
    chkMinimizeToTray->setChecked(o.MinimizeToTray);
    chkSessionChangeMinimize->setChecked(o.SessionChangeMinimize);
    chkSuspendMinimize->setChecked(o.SuspendMinimize);
    CheckBoxAMLock->setChecked(o.AutoMinimizeLock);
    ckbAutoLockOnMinimize->setChecked(o.AutoLockOnMinimize);
    FLoadedIdle = o.IdleMinimizeT;
    CheckBoxIdleMinimize->setChecked(o.IdleMinimizeT > 0);
    SetNumber(nbIdleMinimize, o.IdleMinimizeT > 0 ? std::max(1, o.IdleMinimizeT / 60) : 5);
    ckbOpenWeb->setChecked(o.OpenURLonAutoComplete);
    // The slider's range is widened for the same reason as in SetNumber: a stored delay outside it
    // would be clamped and then saved changed.
    if (o.DragDelay < trDragDelay->minimum()) trDragDelay->setMinimum(o.DragDelay);
    if (o.DragDelay > trDragDelay->maximum()) trDragDelay->setMaximum(o.DragDelay);
    trDragDelay->setValue(o.DragDelay);
    SetDragDelayLabel();
    cbAutoCompletePos->setCurrentIndex(o.AutoCompletePos);
    // Values above 7 match no item and fall back to 0, the choice that clashes with nothing in the
    // other box.
    cbDblClickAction1->setCurrentIndex(o.DblClckAction1 <= 7 ? o.DblClckAction1 : 0);
    cbDblClickAction2->setCurrentIndex(o.DblClckAction2 <= 7 ? o.DblClckAction2 : 0);
    // Hotkeys.
    for (int i = 0; i < kHotKeyCount; ++i) HotKeys[i]->SetHotKey(o.*HotKeyOptions[i]);
    // Top Bar.
    rbFloating->setChecked(o.TopBarMode == 0);
    rbTopEdge->setChecked(o.TopBarMode == 1);
    rbBottomEdge->setChecked(o.TopBarMode == 2);
    chkAlwaysTopLeft->setChecked(o.TopBarPosition == 0);
    chkAlwaysOnTop->setChecked(o.TopBarAlwaysOnTop);
    chkAutoHide->setChecked(o.TopBarAutoHide);
    // An index beyond the monitors in the list falls back to the first one.
    cbBarMonitor->setCurrentIndex(o.TopBarMonitor < 0 || o.TopBarMonitor >= cbBarMonitor->count() ? 0 : o.TopBarMonitor);
    chkShowBarCaptions->setChecked(o.TopBarShowCaptions);
    chkLargeTopbarButtons->setChecked(o.LargeTopbarButtons);
    // The two size boxes are opposites; the save reads just the large one.
    chkSmallTopbarButtons->setChecked(!o.LargeTopbarButtons);
    SetNumber(nbTopBarDropDownHeight, o.TopBarGroupsDropDownHeight);
    chkShowSearchBox->setChecked(o.ShowSearchBox);
    SetNumber(nbTopBarSearch, o.TopBarSearchWidth);
    SetNumber(nbTopBarDatabase, o.TopBarDatabaseWidth);
    SetNumber(nbTopBarFolder, o.TopBarFolderWidth);
    SetNumber(nbTopBarPassword, o.TopBarPasswordWidth);
    cbTopBarColor->setCurrentIndex(o.DefaultColor ? 0 : 1);
    SetColors(o.TopBarColor1, o.TopBarColor2);
    SetNumber(nbTransparency, o.TopBarTransparency);
    // Passwords.
    chkCheckExpired->setChecked(o.CheckExpired);
    SetNumber(seDaysToWarn, o.DaysWarnExpired);
    cbExpiration->setCurrentIndex(o.ExpiryMode >= 0 && o.ExpiryMode <= 8 ? o.ExpiryMode : -1);
    // Stored modes count from 1 and the list from 0, so 3 selects index 2. The save adds the 1
    // again.
    cbAutoComplete->setCurrentIndex(o.DefaultACM >= 1 && o.DefaultACM <= 5 ? o.DefaultACM - 1 : -1);
    cbDefaultSequence->clear();
    cbDefaultSequence->addItem(kDefaultSequence);
    if (!o.DefaultSequence.isEmpty() && o.DefaultSequence != kDefaultSequence) cbDefaultSequence->addItem(o.DefaultSequence);
    FitComboDropDownWidth(cbDefaultSequence);
    // The built-in sequence is item 0 and a different stored one follows it. An empty stored
    // sequence is not found, and max turns the -1 into 0, the built-in one.
    cbDefaultSequence->setCurrentIndex(std::max(0, cbDefaultSequence->findText(o.DefaultSequence)));
    const TMasterPasswordPolicy& mp = *LocalPolicy().MasterPassword;
    SetNumber(nbPassMinLength, mp.MinLength);
    chkMasterPasswordMeetCompexity->setChecked(mp.MeetCompexity);
    rbAllSymbolGroups->setChecked(mp.IncludeAll);
    rbAtLeastSymbols->setChecked(mp.IncludeAtLeast);
    // Each group is one bit, 1, 2, 4 and 8 in the order of these boxes. A stored 5 ticks lowercase
    // and numbers.
    chkboxLowercase->setChecked(mp.SelectedGroups & 1);
    ChkBoxUppercase->setChecked(mp.SelectedGroups & 2);
    chkBoxNumbers->setChecked(mp.SelectedGroups & 4);
    chkBoxSpecialChr->setChecked(mp.SelectedGroups & 8);
    SetNumber(upMinNumberGroups, mp.MinGroups);
    SetNumber(nbMaxAge, mp.MaxAge);
    SetNumber(nbMinAge, mp.MinAge);
    SetNumber(nbHistory, mp.History);
    // Save.
    FLoadedPasswords = o.Passwords;
    // The unexpanded texts are kept because the edits below show the expanded ones, and
    // StoredFolder needs the stored form to compare with.
    FLoadedBackups = o.Backups;
    PasswordsDirEdit->setText(ShownFolder(o.Passwords));
    BackupDirEdit->setText(ShownFolder(o.Backups));
    chkAutoDeleteISFile->setChecked(o.AutoDeleteISFile);
    chkStoreServerFile->setChecked(o.StoreServerFile);
    chkAutoSave->setChecked(o.AutoSave);
    chkBackupOpen->setChecked(o.BackuponOpen);
    chkBackupOnSave->setChecked(o.BackuponSave);
    SetNumber(seNumberOfBackups, o.NumberOfBackups);
    // Clipboard.
    FLoadedClipDel = o.ClipDel;
    // The time box is capped at 3599 seconds, or 59 minutes 59 seconds, while FLoadedClipDel keeps
    // the full number. With deletion off the box offers 30 seconds.
    chkDelFromClip->setChecked(o.ClipDel > 0);
    dtDeleteClipbroad->setTime(QTime(0, 0).addSecs(o.ClipDel > 0 ? std::min(o.ClipDel, 3599) : 30));
    chkActivateCMA->setChecked(o.ActivateCMA);
    // Layout.
    chkHideExpiredList->setChecked(o.HideExpiredList);
    chkHideExpiredSearch->setChecked(o.HideExpiredSearch);
    // Cleared on each load, so that an index from an earlier load is not taken for a substitute
    // font.
    FStandInFontIndex = -1;
    int font = cbGlobalFontName->findText(o.GlobalPassFontName);
    if (font < 0 && !o.GlobalPassFontName.isEmpty()) {
        // A family the system lacks: show the one the passwords are really drawn in.
        font = cbGlobalFontName->findText(QFontInfo(QFont(o.GlobalPassFontName, o.GlobalPassFontSize)).family());
        // Remembered so that the save can tell this substitute from a font the user picked. It is
        // -1 when the list lacks the substitute too.
        FStandInFontIndex = font;
    }
    cbGlobalFontName->setCurrentIndex(font);
    // Network.
    chkReconnectAuto->setChecked(o.ReconnectAuto);
    SetNumber(seReconnectAttempts, o.ReconnectAttempts);
    SetNumber(seReconnectIntreval, o.ReconnectInterval);
    cbSignInMode->setCurrentIndex(o.SignIn >= 0 && o.SignIn <= 5 ? o.SignIn : -1);
    cbServerIPV->setCurrentIndex(o.ServerIPV);
    cbLogonFormat->setCurrentIndex(o.LogonNameFormat);
    cbDefDomain->setCurrentText(o.DefDomain);
    cbDefUpnSuffix->setCurrentText(o.DefUpnSuffix);
    chkAutoOffline->setChecked(o.AutoOffline);
    // Browsers.
    cbBrowser1->setCurrentIndex(cbBrowser1->findData(o.PrimaryBrowser));
    chkAddonFill->setChecked(o.AddonFill);
    chkAddonSuggest->setChecked(o.AddonSuggest);
    // Warnings: a box is checked while its warning is shown.
    if (dmStorage && dmStorage->WarningStorage) {
        const TWarnings& w = dmStorage->WarningStorage->Warnings();
        // Box i stands for entry i + 1, so entry 0 has no box. The second test ends the loop early
        // when the storage holds fewer entries.
        for (int i = 0; i < 12 && i + 1 < w.Count(); ++i) {
            chkWarning[i]->setText(w[i + 1]->Description);
            chkWarning[i]->setChecked(!w[i + 1]->Checked);
        }
    }
    // Search.
    chkSearchDelay->setChecked(o.SearchDelay > 0);
    // With the delay off the box keeps its own number, since 0 stands for off and is not a delay
    // to show.
    if (o.SearchDelay > 0) SetNumber(seSearchDelay, o.SearchDelay);
    chkDepthLimitedSearch->setChecked(o.DepthLimitedSearch > 0);
    if (o.DepthLimitedSearch > 0) SetNumber(seDepthLimitedSearch, o.DepthLimitedSearch);

    // The run key: read in every run.
    QString value;
    // Autostart is not among the options: its state comes from the run key itself, so a key
    // changed elsewhere shows up here.
    if (ReadRunKey(value)) {
        ckbLaunchStartup->setChecked(true);
        int seconds = 30;
        const bool delayed = RunKeyDelay(value, seconds);
        chkStartDelay->setChecked(delayed);
        // The slider is given 0 to 300 seconds; a delay of 900 in the key is shown as 300.
        if (delayed) trStartDelay->setValue(std::clamp(seconds, 0, 300));
    } else {
        ckbLaunchStartup->setChecked(false);
        chkStartDelay->setChecked(false);
    }
    // Cleared before the rules run, as they work on the complete set of boxes.
    FLoading = false;

    // Both boxes go through the rule, since either may hold a stored value that clashes. With 1
    // stored in both, the first call resets the second box to 0 and disables it, and the second
    // call then leaves the first box enabled.
    DblClickActionChange(cbDblClickAction1);
    DblClickActionChange(cbDblClickAction2);
    UpdateEnabling();
}

// Works directly on the shared options object, so each assignment changes it at once, and
// PublishOptions comes last to get the finished set. A load must have run before, because the
// FLoaded fields are compared here.
void TfrmOptions::SaveToSettings()
{
    TOptionValues& o = Options();
    // General.
    if (cbStartState->currentIndex() >= 0) o.StartState = uint8_t(cbStartState->currentIndex());
    o.StartLocked = ckbStartLocked->isChecked();
    o.UseLastFileAtStart = chkUseLastFileAtStart->isChecked();
    o.StoreMRU = chkStoreMRU->isChecked();
    o.StoreSession = chkStoreSession->isChecked();
    if (cbLanguage->currentIndex() >= 0) o.Language = cbLanguage->currentData().toInt();
    if (cbTheme->currentIndex() >= 0) o.ColorTheme = cbTheme->currentIndex();
    // A stored mode of -1 is left alone, whatever the box shows.
    if (o.g_UpdateMode != -1 && cbUpdateMode->currentIndex() >= 0) o.g_UpdateMode = cbUpdateMode->currentIndex();
    if (o.g_UpdateInterval > 0) o.g_UpdateInterval = seUpdateInterval->value();
    // Actions: minutes in the boxes, seconds in the options; an untouched value stays as stored.
    auto seconds = [](QCheckBox* check, QSpinBox* box, int loaded) {
        if (!check->isChecked()) return 0;
        // With 150 seconds loaded the box showed 2. If it still shows 2 the result is 150, while 3
        // gives 180. Without this test, pressing OK would round 150 down to 120.
        if (loaded > 0 && std::max(1, loaded / 60) == box->value()) return loaded;
        return box->value() * 60;
    };
    o.AutoMinimizeT = seconds(CheckBoxAutoMinimize, nbAutominimize, FLoadedAutoMinimize);
    o.CloseAsMinimize = ckbCloseAsMinimize->isChecked();
    o.MinimizeToTray = chkMinimizeToTray->isChecked();
    o.SessionChangeMinimize = chkSessionChangeMinimize->isChecked();
    o.SuspendMinimize = chkSuspendMinimize->isChecked();
    o.AutoMinimizeLock = CheckBoxAMLock->isChecked();
    o.AutoLockOnMinimize = ckbAutoLockOnMinimize->isChecked();
    o.IdleMinimizeT = seconds(CheckBoxIdleMinimize, nbIdleMinimize, FLoadedIdle);
    o.OpenURLonAutoComplete = ckbOpenWeb->isChecked();
    o.DragDelay = trDragDelay->value();
    if (cbAutoCompletePos->currentIndex() >= 0) o.AutoCompletePos = cbAutoCompletePos->currentIndex();
    // No choice (-1) is raised to 0 first, as the cast to uint8_t would turn it into 255.
    o.DblClckAction1 = uint8_t(std::max(0, cbDblClickAction1->currentIndex()));
    o.DblClckAction2 = uint8_t(std::max(0, cbDblClickAction2->currentIndex()));
    // Hotkeys.
    for (int i = 0; i < kHotKeyCount; ++i) o.*HotKeyOptions[i] = HotKeys[i]->HotKey();
    // Top Bar.
    o.TopBarMode = rbTopEdge->isChecked() ? 1 : rbBottomEdge->isChecked() ? 2 : 0;
    // Any stored value other than 0 means "not top left"; it stays as stored unless the box changed.
    if (chkAlwaysTopLeft->isChecked() != (o.TopBarPosition == 0)) o.TopBarPosition = chkAlwaysTopLeft->isChecked() ? 0 : 1;
    // A floating bar only shows these two as fixed; the docked bar's own choices stay stored.
    if (o.TopBarMode != 0) {
        o.TopBarAlwaysOnTop = chkAlwaysOnTop->isChecked();
        o.TopBarAutoHide = chkAutoHide->isChecked();
    }
    if (cbBarMonitor->currentIndex() >= 0) o.TopBarMonitor = cbBarMonitor->currentIndex();
    o.TopBarShowCaptions = chkShowBarCaptions->isChecked();
    o.LargeTopbarButtons = chkLargeTopbarButtons->isChecked();
    o.TopBarGroupsDropDownHeight = nbTopBarDropDownHeight->value();
    o.ShowSearchBox = chkShowSearchBox->isChecked();
    o.TopBarSearchWidth = nbTopBarSearch->value();
    o.TopBarDatabaseWidth = nbTopBarDatabase->value();
    o.TopBarFolderWidth = nbTopBarFolder->value();
    o.TopBarPasswordWidth = nbTopBarPassword->value();
    o.DefaultColor = cbTopBarColor->currentIndex() != 1;
    // The colours are written just for the custom choice, so the stored pair survives a switch to
    // the default colour.
    if (!o.DefaultColor) {
        o.TopBarColor1 = FColor1;
        o.TopBarColor2 = FColor2;
    }
    o.TopBarTransparency = uint8_t(nbTransparency->value());
    // Passwords.
    o.CheckExpired = chkCheckExpired->isChecked();
    // While the warning is off its number of days is not written, and the stored one remains.
    if (o.CheckExpired) o.DaysWarnExpired = seDaysToWarn->value();
    if (cbExpiration->currentIndex() >= 0) o.ExpiryMode = cbExpiration->currentIndex();
    if (cbAutoComplete->currentIndex() >= 0) o.DefaultACM = uint8_t(cbAutoComplete->currentIndex() + 1);
    if (cbDefaultSequence->currentIndex() >= 0) o.DefaultSequence = cbDefaultSequence->currentText();
    // A reference, so that the assignments below reach the local policy itself and not a copy.
    TMasterPasswordPolicy& mp = *LocalPolicy().MasterPassword;
    mp.MinLength = nbPassMinLength->value();
    mp.MeetCompexity = chkMasterPasswordMeetCompexity->isChecked();
    mp.IncludeAll = rbAllSymbolGroups->isChecked();
    mp.IncludeAtLeast = rbAtLeastSymbols->isChecked();
    mp.MinGroups = upMinNumberGroups->value();
    // Packs the boxes into the bits that the load unpacks: uppercase and special characters give 2
    // + 8 = 10.
    mp.SelectedGroups = (chkboxLowercase->isChecked() ? 1 : 0) | (ChkBoxUppercase->isChecked() ? 2 : 0) |
                        (chkBoxNumbers->isChecked() ? 4 : 0) | (chkBoxSpecialChr->isChecked() ? 8 : 0);
    mp.MaxAge = nbMaxAge->value();
    mp.MinAge = nbMinAge->value();
    mp.History = nbHistory->value();
    // Save.
    o.Passwords = StoredFolder(PasswordsDirEdit->text(), FLoadedPasswords);
    o.Backups = StoredFolder(BackupDirEdit->text(), FLoadedBackups);
    o.AutoDeleteISFile = chkAutoDeleteISFile->isChecked();
    o.StoreServerFile = chkStoreServerFile->isChecked();
    o.AutoSave = chkAutoSave->isChecked();
    o.BackuponOpen = chkBackupOpen->isChecked();
    o.BackuponSave = chkBackupOnSave->isChecked();
    o.NumberOfBackups = seNumberOfBackups->value();
    // Clipboard.
    const int picked = QTime(0, 0).secsTo(dtDeleteClipbroad->time());
    // Off is stored as 0. A box that still shows the loaded time keeps the loaded number, so 5000
    // seconds, shown as 3599, is not cut. Otherwise the picked time counts, with a floor of 10: 4
    // seconds becomes 10.
    if (!chkDelFromClip->isChecked()) o.ClipDel = 0;
    else if (FLoadedClipDel > 0 && std::min(FLoadedClipDel, 3599) == picked) o.ClipDel = FLoadedClipDel;
    else o.ClipDel = std::max(10, picked);
    o.ActivateCMA = chkActivateCMA->isChecked();
    // Layout.
    o.HideExpiredList = chkHideExpiredList->isChecked();
    o.HideExpiredSearch = chkHideExpiredSearch->isChecked();
    // The substitute font chosen by the load is not written, so the stored family name stays until
    // another font is picked.
    if (cbGlobalFontName->currentIndex() >= 0 && cbGlobalFontName->currentIndex() != FStandInFontIndex)
        o.GlobalPassFontName = cbGlobalFontName->currentText();
    // Network.
    o.ReconnectAuto = chkReconnectAuto->isChecked();
    // The numbers of a switched-off reconnect are not written and stay as stored.
    if (o.ReconnectAuto) {
        o.ReconnectAttempts = seReconnectAttempts->value();
        o.ReconnectInterval = seReconnectIntreval->value();
    }
    if (cbSignInMode->currentIndex() >= 0) o.SignIn = cbSignInMode->currentIndex();
    if (cbServerIPV->currentIndex() >= 0) o.ServerIPV = cbServerIPV->currentIndex();
    if (cbLogonFormat->currentIndex() >= 0) o.LogonNameFormat = cbLogonFormat->currentIndex();
    o.DefDomain = cbDefDomain->currentText();
    o.DefUpnSuffix = cbDefUpnSuffix->currentText();
    o.AutoOffline = chkAutoOffline->isChecked();
    // Browsers: the name, and the command the main window opens addresses with.
    // A stored browser the list no longer shows stays chosen until the user picks another; the list
    // shows translated names, the settings keep the fixed ones.
    if (cbBrowser1->currentIndex() >= 0) o.PrimaryBrowser = cbBrowser1->currentData().toString();
    if (InstalledBrowsers) {
        // The comparison uses the name just stored, so a command is also found for a browser kept
        // from before. If no line matches, PrimaryBrowserCommand keeps its value.
        for (const QString& line : std::as_const(*InstalledBrowsers))
            if (line.section(QLatin1Char('='), 0, 0) == o.PrimaryBrowser) {
                PrimaryBrowserCommand = line.section(QLatin1Char('='), 1);
                break;
            }
    }
    o.AddonFill = chkAddonFill->isChecked();
    o.AddonSuggest = chkAddonSuggest->isChecked();
    // Search.
    o.SearchDelay = chkSearchDelay->isChecked() ? seSearchDelay->value() : 0;
    // In both search options 0 stands for off, which matches the tests for more than 0 in the
    // load.
    o.DepthLimitedSearch = chkDepthLimitedSearch->isChecked() ? seDepthLimitedSearch->value() : 0;

    // The run key, never in a portable run.
    if (!IsPortable()) {
        // A delay of -1 stands for no delay, because 0 is a value the slider can have. A clear
        // autostart box removes the key.
        if (ckbLaunchStartup->isChecked())
            WriteRunKey(ProgramFileName(), chkStartDelay->isChecked() ? trStartDelay->value() : -1);
        else
            DeleteRunKey();
    }
    // Warnings: entry n is suppressed while its box is clear; entry 4 follows entry 1.
    if (dmStorage && dmStorage->WarningStorage) {
        TWarnings& w = dmStorage->WarningStorage->Warnings();
        for (int i = 0; i < 12 && i + 1 < w.Count(); ++i) w[i + 1]->Checked = !chkWarning[i]->isChecked();
        // Has to come after the loop, which has just written this entry from its own box.
        if (w.Count() > wnWeakMasterPassword) w[wnWeakMasterPassword]->Checked = w[wnWeakPassword]->Checked;
    }
    PublishOptions(o);
}

// ---------------------------------------------------------------------------------------------
// Policy and defaults

void TfrmOptions::ApplyPolicyLocks()
{
    const TPolicyContainer& policy = LocalPolicy();
    // Without an active policy nothing is set or locked, and that includes the master password
    // group at the end.
    if (!policy.Active) return;
    const TOptionsPolicy& p = *policy.OptionsPolicy;
    // State 0 means that the policy leaves the option open. For other states the box first shows
    // the policy's value and is then locked.
    auto byteLock = [this](uint8_t state, QCheckBox* box) {
        if (state == 0) return;
        box->setChecked(PolicyStateIsOn(state));
        Lock(box);
    };
    byteLock(p.UseLastFileAtStart, chkUseLastFileAtStart);
    byteLock(p.StoreMRU, chkStoreMRU);
    byteLock(p.CloseSessionChange, chkSessionChangeMinimize);
    byteLock(p.CloseSuspend, chkSuspendMinimize);
    byteLock(p.CloseAutoMinimize, CheckBoxAMLock);
    byteLock(p.CloseOnMinimize, ckbAutoLockOnMinimize);
    // These boxes are locked without being given a value: they keep what the load put there. The
    // policy must therefore be in the options before LoadFromSettings runs, as RestoreDefaultClick
    // arranges it.
    if (p.CloseIdle >= 0) {
        Lock(CheckBoxIdleMinimize);
        Lock(nbIdleMinimize);
    }
    if (p.ClipDel >= 0) {
        Lock(chkDelFromClip);
        Lock(dtDeleteClipbroad);
    }
    byteLock(p.ClipCMA, chkActivateCMA);
    byteLock(p.AutoSave, chkAutoSave);
    byteLock(p.BackupOnSave, chkBackupOnSave);
    byteLock(p.BackupOnOpen, chkBackupOpen);
    byteLock(p.AutoDeleteISFile, chkAutoDeleteISFile);
    byteLock(p.StoreServerFile, chkStoreServerFile);
    if (p.NumberOfBackups > 0) {
        Lock(seNumberOfBackups);
        Lock(lblNumberOfBackups);
    }
    if (p.Expiration >= 0) {
        Lock(cbExpiration);
        Lock(lblExpiration);
    }
    if (p.UpdateMode != -1) {
        cbUpdateMode->setCurrentIndex(p.UpdateMode);
        Lock(cbUpdateMode);
        Lock(lblUpdateMode);
    }
    if (p.UpdateInterval > 0) {
        // SetNumber shows a policy interval in full even when it lies outside the box's range.
        SetNumber(seUpdateInterval, p.UpdateInterval);
        Lock(seUpdateInterval);
        Lock(lblUpdateInterval);
    }
    if (p.DefaultAuthMode >= 0) {
        cbSignInMode->setCurrentIndex(p.DefaultAuthMode);
        Lock(cbSignInMode);
        Lock(lblSignInMode);
    }
    if (p.LogonFormat >= 0) {
        cbLogonFormat->setCurrentIndex(p.LogonFormat);
        Lock(cbLogonFormat);
        Lock(lblLogonFormat);
    }
    // For the two text settings an empty text means that the policy says nothing.
    if (!p.DefDomain.isEmpty()) {
        cbDefDomain->setCurrentText(p.DefDomain);
        Lock(cbDefDomain);
        Lock(lblDefDomain);
    }
    if (!p.DefUpnSuffix.isEmpty()) {
        cbDefUpnSuffix->setCurrentText(p.DefUpnSuffix);
        Lock(cbDefUpnSuffix);
        Lock(lblDefUpnSuffix);
    }
    if (p.InternetProtocol >= 0) {
        cbServerIPV->setCurrentIndex(p.InternetProtocol);
        Lock(cbServerIPV);
        Lock(lblServerIPV);
    }
    // The values set above can change what depends on them. Enable leaves the boxes locked so far
    // disabled.
    UpdateEnabling();
    Lock(grpMasterPassword);
    // Enable looks for the widget itself in FLocked and not for its parents, so each child needs
    // its own entry.
    for (QWidget* w : grpMasterPassword->findChildren<QWidget*>()) Lock(w);
}

// Puts the defaults into the live options at once, not just into the boxes, then lays the policy
// over them before the dialog is filled. The order matters: a policy applied before the defaults
// would be overwritten by them.
void TfrmOptions::RestoreDefaultClick()
{
    LoadDefaultSettings(Options());
    if (TfrmMain* main = MainWindow()) main->ApplyPolicy();
    else ApplyOptionsPolicy(LocalOptionsPolicy());
    // This pass fills FLocked, so that the rules which the load runs already respect the locks.
    ApplyPolicyLocks();
    LoadFromSettings();
    // The load has overwritten the boxes with the options' values; this second pass puts the
    // policy's own values back.
    ApplyPolicyLocks();
    // The hotkey boxes take their defaults from a separate table, which replaces what the load has
    // just read from the options.
    for (int i = 0; i < kHotKeyCount; ++i) HotKeys[i]->SetHotKey(DefaultHotKeys[i]);
}
