/*
 * Keeps the options dialog's controls consistent with one another and answers its pick buttons.
 * The rules read the current state of the widgets and switch dependent ones on or off through
 * Enable, which gives way to the set of locked widgets that Lock fills. The two bar colours are
 * held in FColor1 and FColor2 as packed numbers, while the two buttons just show them. The pick
 * handlers run a picker or an editor and put its result into the controls, and a cancelled one
 * leaves them as they were.
 */
#include "tooldialogs/flOptionsDialog.h"

#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/flAddonStores.h"
#include "shell/flMainFrame.h"
#include "tooldialogs/flCustomBrowsers.h"
#include "views/topbar/flTopBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimeEdit>

namespace {

QColor ResolvedColor(int value, const QWidget* w) { return OptionColor(value, w->palette()); }

// Red goes into the lowest byte, green into the next and blue into the third, so red 255, green
// 128, blue 0 gives 255 + 32768 = 33023. Alpha is dropped.
int ColorToOption(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void PaintColorBox(QPushButton* box, const QColor& c)
{
    box->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid palette(mid);").arg(c.name()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rules

void TfrmOptions::Enable(QWidget* w, bool on)
{
    // A locked widget stays disabled whatever a rule asks for, which is why the rules call this
    // instead of setEnabled.
    w->setEnabled(on && !FLocked.contains(w));
}

void TfrmOptions::Lock(QWidget* w)
{
    FLocked.insert(w);
    w->setEnabled(false);
}

// Works each dependency out from the current state of the boxes, so it can be called again after a
// change without side effects. The double-click boxes and the bar position have rules of their own
// and are left alone here.
void TfrmOptions::UpdateEnabling()
{
    Enable(chkStartDelay, ckbLaunchStartup->isChecked());
    Enable(trStartDelay, ckbLaunchStartup->isChecked() && chkStartDelay->isChecked());
    Enable(lblStartDelay, ckbLaunchStartup->isChecked() && chkStartDelay->isChecked());
    // The first two modes use the interval; index 2 and no choice at all (-1) grey it.
    const bool checks = cbUpdateMode->currentIndex() == 0 || cbUpdateMode->currentIndex() == 1;
    Enable(seUpdateInterval, checks);
    Enable(lblUpdateInterval, checks);
    Enable(nbAutominimize, CheckBoxAutoMinimize->isChecked());
    Enable(nbIdleMinimize, CheckBoxIdleMinimize->isChecked());
    Enable(dtDeleteClipbroad, chkDelFromClip->isChecked());
    Enable(seDaysToWarn, chkCheckExpired->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(seReconnectAttempts), static_cast<QWidget*>(lblReconnectAttempts),
                       static_cast<QWidget*>(seReconnectIntreval), static_cast<QWidget*>(lblReconnectIntreval)})
        Enable(w, chkReconnectAuto->isChecked());
    const bool custom = cbTopBarColor->currentIndex() == 1;
    for (QWidget* w : {static_cast<QWidget*>(pnlColorBox1), static_cast<QWidget*>(pnlColorBox2),
                       static_cast<QWidget*>(lblColorBox1), static_cast<QWidget*>(lblColorBox2)})
        Enable(w, custom);
    Enable(seSearchDelay, chkSearchDelay->isChecked());
    Enable(seDepthLimitedSearch, chkDepthLimitedSearch->isChecked());
    const bool complexity = chkMasterPasswordMeetCompexity->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(rbAllSymbolGroups), static_cast<QWidget*>(rbAtLeastSymbols),
                       static_cast<QWidget*>(upMinNumberGroups), static_cast<QWidget*>(lblMinNumberGroups),
                       static_cast<QWidget*>(chkboxLowercase), static_cast<QWidget*>(ChkBoxUppercase),
                       static_cast<QWidget*>(chkBoxNumbers), static_cast<QWidget*>(chkBoxSpecialChr)})
        Enable(w, complexity);
}

// Tells whether an item clashes with the action chosen in the other box: with 4 chosen there,
// items 1, 2 and 4 are grey. Choices 1 and 2 need no case here, because DblClickActionChange
// disables the whole opposite box for them.
bool TfrmOptions::DblClickItemGrey(int other, int item)
{
    if (other >= 5 && other <= 7) return item == 1 || item == 2 || item == 5 || item == 6 || item == 7;
    if (other == 3) return item >= 1 && item <= 3;
    if (other == 4) return item == 1 || item == 2 || item == 4;
    return false;
}

// Settles the pair after one box got a new value. Actions 1 and 2 stand alone, so the other box
// goes back to 0 and is disabled; the later ones reset it just on a clash. Example: 4 chosen here
// and 2 there puts the other box to 0 but leaves it usable.
void TfrmOptions::DblClickActionChange(QComboBox* changed)
{
    QComboBox* other = changed == cbDblClickAction1 ? cbDblClickAction2 : cbDblClickAction1;
    const int v = changed->currentIndex();
    const int o = other->currentIndex();
    auto reset = [other] { other->setCurrentIndex(0); };
    if (v == 1 || v == 2) {
        reset();
        Enable(other, false);
    } else if (v == 3) {
        if (o >= 1 && o <= 3) reset();
        Enable(other, true);
    } else if (v == 4) {
        if (o == 1 || o == 2 || o == 4) reset();
        Enable(other, true);
    } else if (v >= 5 && v <= 7) {
        if (o == 2 || o == 5 || o == 6 || o == 7) reset();
        Enable(other, true);
    } else {
        Enable(other, true);
    }
    // Items that would clash with the other box are drawn grey.
    for (QComboBox* box : {cbDblClickAction1, cbDblClickAction2}) {
        // Read anew, because the reset above may just have changed one of the boxes.
        const int against = (box == cbDblClickAction1 ? cbDblClickAction2 : cbDblClickAction1)->currentIndex();
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        if (!model) continue;
        // An invalid QVariant removes the colour, so an item that no longer clashes returns to the
        // normal text colour.
        for (int i = 0; i < model->rowCount(); ++i)
            model->item(i)->setData(DblClickItemGrey(against, i) ? QVariant(QColor(0x80, 0x80, 0x80)) : QVariant(),
                                    Qt::ForegroundRole);
    }
}

// A floating bar forces on-top without auto-hide and fixes both boxes. A docked bar frees them,
// and ticks both just when clicked is true; a call with false keeps the values the boxes hold.
void TfrmOptions::TopBarPositionRule(bool clicked)
{
    if (rbFloating->isChecked()) {
        Enable(chkAlwaysTopLeft, true);
        chkAutoHide->setChecked(false);
        Enable(chkAutoHide, false);
        chkAlwaysOnTop->setChecked(true);
        Enable(chkAlwaysOnTop, false);
    } else {
        Enable(chkAlwaysTopLeft, false);
        Enable(chkAutoHide, true);
        Enable(chkAlwaysOnTop, true);
        if (clicked) {
            chkAutoHide->setChecked(true);
            chkAlwaysOnTop->setChecked(true);
        }
    }
}

// Keeps at least one symbol group ticked by ticking the box just cleared again, then lowers the
// minimum to the number of ticked boxes. With three ticked and a minimum of 3, clearing one lowers
// the minimum to 2.
void TfrmOptions::TypeBoxClick(QCheckBox* clicked)
{
    int count = 0;
    for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr})
        if (box->isChecked()) ++count;
    if (count == 0) {
        clicked->setChecked(true);
        count = 1;
    }
    if (upMinNumberGroups->value() > count) upMinNumberGroups->setValue(count);
}

// Stops the minimum from rising above the number of ticked groups: 4 with two boxes ticked becomes
// 2. While FLoading is set the stored number is taken as it is.
void TfrmOptions::MinGroupsChange()
{
    int count = 0;
    for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr})
        if (box->isChecked()) ++count;
    if (!FLoading && upMinNumberGroups->value() > count) upMinNumberGroups->setValue(std::max(1, count));
}

void TfrmOptions::SetColors(int color1, int color2)
{
    // The numbers are kept unresolved, so a system colour is saved as such and not as the shade it
    // has on this desktop.
    FColor1 = color1;
    FColor2 = color2;
    // A system colour is shown as what it is on this desktop.
    PaintColorBox(pnlColorBox1, ResolvedColor(FColor1, this));
    PaintColorBox(pnlColorBox2, ResolvedColor(FColor2, this));
}

void TfrmOptions::PickColor(int which)
{
    const int current = which == 1 ? FColor1 : FColor2;
    const QColor chosen = ColorPickerProbe()(this, ResolvedColor(current, this));
    // An invalid colour means that nothing was picked, and both colours stay.
    if (!chosen.isValid()) return;
    if (which == 1) SetColors(ColorToOption(chosen), FColor2);
    else SetColors(FColor1, ColorToOption(chosen));
}

void TfrmOptions::PickFolder(QLineEdit* edit)
{
    const QString chosen = FolderPickerProbe()(this, ExpandLocationPath(edit->text()));
    if (!chosen.isEmpty()) edit->setText(chosen);
}

// A sequence already in the list is selected, a new one is added and selected. An empty one that
// is not listed gives -1, so the box is left without a choice and SaveToSettings keeps the stored
// sequence.
void TfrmOptions::ComposeClick()
{
    QString sequence = cbDefaultSequence->currentText();
    if (!ExecuteSequenceEditor(sequence, QString())) return;
    const int found = cbDefaultSequence->findText(sequence);
    if (!sequence.isEmpty() && found < 0) {
        cbDefaultSequence->addItem(sequence);
        FitComboDropDownWidth(cbDefaultSequence);
        cbDefaultSequence->setCurrentIndex(cbDefaultSequence->count() - 1);
    } else {
        cbDefaultSequence->setCurrentIndex(found);
    }
}

void TfrmOptions::SelectPrimaryBrowserClick()
{
    QString name, value;
    const int index = cbBrowser1->currentIndex();
    if (InstalledBrowsers && index >= 0 && index < InstalledBrowsers->size()) {
        name = InstalledBrowsers->at(index).section(QLatin1Char('='), 0, 0);
        // Taking the rest from section 1 onwards keeps further equals signs in the command:
        // "A=b=c" gives the name "A" and the value "b=c".
        value = InstalledBrowsers->at(index).section(QLatin1Char('='), 1);
    }
    if (!ExecuteCustomBrowsers(name, value)) return;
    FillBrowsers();
    // The list has to be filled again before this search; a name it lacks gives -1 and clears the
    // choice.
    cbBrowser1->setCurrentIndex(cbBrowser1->findData(name));
}

// The number serves both as the store and as the index of its link, so the two orders must agree.
// The page address is taken from the link's tooltip.
void TfrmOptions::AddonLinkClick(int which)
{
    const auto store = static_cast<TAddonStore>(which);
    const QString page = AddonLinks[which]->toolTip();
    QString error;
    bool started = OpenAddonStorePage(store, page, error, OpenPageProbe());
    // The Firefox and Chrome links leave a browser that would not start to the desktop's one;
    // a click that opens nothing at all is reported, as the Edge link's failed start is.
    if (!started && store != TAddonStore::Edge) started = OpenPageProbe()(page, error);
    if (!started)
        MessageDlg(this, QApplication::applicationDisplayName(), error, TDialogIcon::Warning);
}
