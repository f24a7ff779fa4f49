// The advanced and passphrase pages of the password generator.
#include "services/flUtilitiesForms.h"
#include "tools/flRandomPass.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "tools/flGeneratorHost.h"
#include "tools/flSaveTemplate.h"
#include "tools/gsMatrixWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Runs a handler; its failure is shown the way the application shows unhandled errors.
template <class F>
void Guarded(F&& body)
{
    // An EAbort ends the handler without a message, an Exception becomes a warning box, and any
    // other type passes on to the caller.
    try {
        body();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        MessageDlg(QApplication::activeWindow(), ProgramTitle(), e.Message(), TDialogIcon::Warning);
    }
}

// Returns a reference to one static string, so the setter writes the same object that WordListPath
// reads.
QString& WordListFolderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

void SetWordListFolder(const QString& folder) { WordListFolderOverride() = folder; }

QString WordListPath(int language)
{
    // The folder is looked up on each call, so a change by SetWordListFolder applies to the next
    // phrase generated.
    const QString folder = WordListFolderOverride().isEmpty() ? ProgramFolder() : WordListFolderOverride();
    return QDir(folder).filePath(WordListFileName(language));
}

// Reads the controls whether or not they are enabled, so the weight of an unticked class and the
// text of an inactive field are kept in the result. The rounds come from FRounds because no
// control on the page holds them.
TGenSettings TfrmRandPass::AdvancedSettings() const
{
    TGenSettings s;
    s.UseOnly = rbUseOnly->isChecked();
    s.UseOnlyText = edtUseOnly->text();
    for (int i = 0; i < kGenClassCount; ++i) {
        s.Classes[size_t(i)] = FWeightChecks[size_t(i)]->isChecked();
        s.Weights[size_t(i)] = FWeights[size_t(i)]->value();
    }
    s.AdditionalText = edtAdditional->text();
    s.ForceAll = chkForceAll->isChecked();
    s.Exclude = chkExclude2->isChecked();
    s.ExcludeText = edtExcludeBad2->text();
    s.NoConsecutive = chkNoConsequtive->isChecked();
    s.CheckDictionary = chkCheckDictionary->isChecked();
    s.Length = seMaxLength2->value();
    s.Rounds = FRounds;
    return s;
}

void TfrmRandPass::SetAdvancedSettings(const TGenSettings& s)
{
    // While FWeighting is set, trCaseChange returns at once, so the weights are not rebalanced
    // when only some of them are loaded. The old value is put back at the end instead of false
    // because cbTemplateChange calls this with the flag already set and still needs it afterwards.
    const bool weighting = FWeighting;
    FWeighting = true;
    rbUseOnly->setChecked(s.UseOnly);
    rbUseWeight->setChecked(!s.UseOnly);
    edtUseOnly->setText(s.UseOnlyText);
    for (int i = 0; i < kGenClassCount; ++i) {
        FWeightChecks[size_t(i)]->setChecked(s.Classes[size_t(i)]);
        FWeights[size_t(i)]->setValue(s.Weights[size_t(i)]);
    }
    edtAdditional->setText(s.AdditionalText);
    chkForceAll->setChecked(s.ForceAll);
    chkExclude2->setChecked(s.Exclude);
    edtExcludeBad2->setText(s.ExcludeText);
    chkNoConsequtive->setChecked(s.NoConsecutive);
    chkCheckDictionary->setChecked(s.CheckDictionary);
    seMaxLength2->setValue(s.Length);
    // Nothing on the page shows this until the rounds menu opens, when popRoundsPopup ticks the
    // matching entry.
    FRounds = s.Rounds;
    FWeighting = weighting;
}

QStringList TfrmRandPass::TemplateNames() const
{
    QStringList names;
    for (int i = 0; i < cbTemplate->count(); ++i) names << cbTemplate->itemText(i);
    return names;
}

void TfrmRandPass::PopulateTemplates()
{
    // Clearing and refilling the box would otherwise emit index changes for selections that exist
    // only in passing.
    const QSignalBlocker block(cbTemplate);
    cbTemplate->clear();
    // The three built-in entries take indexes 0 to 2, so database templates start at 3; the index
    // >= 3 tests in the other handlers rely on this. The second database template, for example, is
    // at index 4. Its ID is kept as item data and serves for lookups.
    for (const char* id : {"IDS_18", "IDS_19", "IDS_20"}) cbTemplate->addItem(RandPassText(QString::fromLatin1(id)));
    if (TPassFile* db = Database())
        for (const auto& t : db->GenTemplates()) cbTemplate->addItem(t->TemplateName, t->ID);
}

void TfrmRandPass::cbTemplateChange()
{
    if (FWeighting || FBuild == TRandPassBuild::FileTools) return;
    FWeighting = true;
    const int index = cbTemplate->currentIndex();
    // Starting from the current controls means that whatever a branch below leaves unset keeps its
    // present value.
    TGenSettings s = AdvancedSettings();
    bool apply = true;
    if (index == 0) {
        SettingsFromOptions(Options(), AdvancedExclusionText(), s);
    } else if (index == 1) {
        s.UseOnlyText = Options().UseOnlyCharsPwdGenerator;
        DefaultGenSettings(s, kDefaultExcludeChars);
    } else if (index == 2) {
        // Index 2 derives the settings from FPassword; when that gives false, the controls stay as
        // they are.
        apply = DeduceSettings(FPassword, s);
    } else if (index >= 3) {
        TPassFile* db = Database();
        const TGenTemplate* t = db ? db->GenTemplates().FindById(cbTemplate->itemData(index).toString()) : nullptr;
        if (t) SettingsFromTemplate(*t, s);
        apply = t != nullptr;
    } else {
        // Reached with index -1, when nothing is selected.
        apply = false;
    }
    if (apply) SetAdvancedSettings(s);
    // The flag must be released before rbUseClick, whose chain ends in trCaseChange and would skip
    // the rebalancing while it is set.
    FWeighting = false;
    rbUseClick();
    btnDeleteTemplate->setEnabled(index >= 3 && DatabaseModifiable());
}

// First link of a chain: this sets what depends on the radio buttons, chkSymbolsClick sets what
// also depends on the ticks, and trCaseChange then rebalances the weights.
void TfrmRandPass::rbUseClick()
{
    const bool weights = rbUseWeight->isChecked();
    for (int i = 0; i < kGenClassCount; ++i) FWeightChecks[size_t(i)]->setEnabled(weights);
    chkForceAll->setEnabled(weights);
    edtUseOnly->setEnabled(rbUseOnly->isChecked());
    chkSymbolsClick();
}

void TfrmRandPass::chkSymbolsClick()
{
    const bool weights = rbUseWeight->isChecked();
    for (int i = 0; i < kGenClassCount; ++i)
        FWeights[size_t(i)]->setEnabled(weights && FWeightChecks[size_t(i)]->isChecked());
    edtAdditional->setEnabled(weights && chkAdditional->isChecked());
    // With no sender, no weight is singled out as the one the user just moved.
    trCaseChange(nullptr);
}

void TfrmRandPass::trCaseChange(QSpinBox* sender)
{
    if (FWeighting) return;
    std::array<bool, kGenClassCount> ticked{};
    std::array<int, kGenClassCount> weights{};
    // Stays -1 unless one of the spin boxes made the call.
    int senderIndex = -1;
    for (int i = 0; i < kGenClassCount; ++i) {
        ticked[size_t(i)] = FWeightChecks[size_t(i)]->isChecked();
        weights[size_t(i)] = FWeights[size_t(i)]->value();
        if (FWeights[size_t(i)] == sender) senderIndex = i;
    }
    RebalanceWeights(ticked, weights, senderIndex);
    // Each setValue that alters a number can signal a change and come back here; the flag makes
    // such nested calls return. It can simply be set to false afterwards, since the check at the
    // top ensures it was false on entry.
    FWeighting = true;
    for (int i = 0; i < kGenClassCount; ++i) FWeights[size_t(i)]->setValue(weights[size_t(i)]);
    FWeighting = false;
}

void TfrmRandPass::btnGenerateClick()
{
    if (FBuild == TRandPassBuild::FileTools) return;
    btnGenerate->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int index = cbTemplate->currentIndex();
    if (index >= 0) {
        Options().LastRndTemplate = cbTemplate->itemText(index);
        // The item stores the index, plus the template's name for database entries only; a
        // built-in choice stores an empty name.
        if (FItem) {
            FItem->SetRndType(index);
            FItem->SetRndCustom(index >= 3 ? cbTemplate->itemText(index) : QString());
        }
    }
    // The clock seed stays in the flow; the password's characters come from the secure source.
    MatrixRandom::ReseedFromClock();
    try {
        QString password = GenerateAdvancedPassword(AdvancedSettings());
        edtPassword2->SetText(password);
        fl::SecureClear(password);
    } catch (const EGeneratorError& e) {
        // The exception can carry the object name of the control at fault. Focus moves there only
        // if the control is enabled and visible, as it may be switched off by the current mode.
        QWidget* focus = e.Focus.isEmpty() ? nullptr : findChild<QWidget*>(e.Focus);
        if (focus && focus->isEnabled() && focus->isVisible()) focus->setFocus();
        // Override cursors form a stack. The wait cursor is taken off while the message is open
        // and pushed again afterwards, so that the single restore after the handlers balances on
        // every path.
        QApplication::restoreOverrideCursor();
        ShowGeneratorError(e.Message());
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } catch (const Exception& e) {
        QApplication::restoreOverrideCursor();
        ShowGeneratorError(e.Message());
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    QApplication::restoreOverrideCursor();
    btnGenerate->setEnabled(true);
    UpdateControls();
}

void TfrmRandPass::popRoundsPopup()
{
    for (QAction* a : popRounds->actions()) a->setChecked(a->data().toInt() == FRounds);
}

void TfrmRandPass::RoundsClick(int tag) { FRounds = tag; }

void TfrmRandPass::btnSaveTemplateClick()
{
    Guarded([this] {
        TPassFile* db = Database();
        if (!db || !db->CanModify) return;
        const int index = cbTemplate->currentIndex();
        // A selected database template offers its own name for overwriting; a built-in entry
        // starts with an empty name.
        QString name = index >= 3 ? cbTemplate->itemText(index) : QString();
        if (!ExecuteSaveTemplate(TemplateNames(), name, this)) return;
        TGenTemplate* t = db->GenTemplates().Find(name);
        if (!t) {
            t = db->GenTemplates().Add();
            // Only a new template gets an ID; saving under a name that is found keeps the existing
            // ID and replaces the settings.
            t->ID = NewFingerPrint();
        }
        t->TemplateName = name;
        SettingsToTemplate(AdvancedSettings(), *t);
        IGeneratorHost& host = GeneratorHost();
        // The local template stays when the server refuses it.
        if (host.IsServerDatabase() && !host.AddGenTemplate(t)) throw Exception(host.LastServerResponse());
        PopulateTemplates();
        {
            // The selection is set silently so that the explicit cbTemplateChange below does the
            // loading once.
            const QSignalBlocker block(cbTemplate);
            cbTemplate->setCurrentIndex(cbTemplate->findText(name, Qt::MatchFixedString));
        }
        cbTemplateChange();
        host.SetModified();
    });
}

void TfrmRandPass::btnDeleteTemplateClick()
{
    Guarded([this] {
        TPassFile* db = Database();
        const int index = cbTemplate->currentIndex();
        // Built-in entries, and an empty selection, cannot be deleted.
        if (!db || !db->CanModify || index < 3) return;
        if (MessageDlg(this, windowTitle(), RandPassText(QStringLiteral("IDS_5")), TDialogIcon::Question,
                       tcbYes | tcbNo) != mrYes)
            return;
        TGenTemplates& list = db->GenTemplates();
        const QString id = cbTemplate->itemData(index).toString();
        // Delete works by position in the database list, so the ID from the selected entry is
        // translated first; -1 means the template is no longer there, and then only the combo box
        // entry goes.
        int position = -1;
        for (int i = 0; i < list.Count(); ++i)
            if (list[i]->ID == id) position = i;
        IGeneratorHost& host = GeneratorHost();
        // The server is asked before anything is removed locally. If it refuses, the exception
        // leaves both the database list and the combo box unchanged.
        if (position >= 0 && host.IsServerDatabase() && !host.DeleteGenTemplate(list[position]))
            throw Exception(host.LastServerResponse());
        if (position >= 0) list.Delete(position);
        {
            const QSignalBlocker block(cbTemplate);
            cbTemplate->removeItem(index);
            // Selecting entry 0 means the call below reloads the settings from the options.
            cbTemplate->setCurrentIndex(0);
        }
        cbTemplateChange();
        host.SetModified();
    });
}

// ---- passphrase page ------------------------------------------------------------------------

void TfrmRandPass::btnGenPhraseClick()
{
    if (FBuild == TRandPassBuild::FileTools) return;
    try {
        // The combo box index doubles as the language number, so its entries must stay in the
        // order WordListPath expects. The list is read again on each click, and a failure to load
        // it ends in the warning below.
        const QStringList words = LoadWordList(WordListPath(cbLanguage->currentIndex()));
        MatrixRandom::ReseedFromClock();
        QString phrase = MakePassphrase(words, seWords->value(), edtWordSep->text(), chkCapitalize->isChecked());
        memPassphrase->setPlainText(phrase);
        // The local copy is wiped once the memo has the text; the phrase itself stays visible
        // there until it is cleared or replaced.
        fl::SecureClear(phrase);
    } catch (const Exception& e) {
        MessageDlg(QApplication::activeWindow(), ProgramTitle(), e.Message(), TDialogIcon::Warning);
    }
}

void TfrmRandPass::btnClearPhraseClick() { memPassphrase->clear(); }

void TfrmRandPass::btnCopyPhraseClick()
{
    QString text = memPassphrase->toPlainText();
    CopySecret(text);
}

void TfrmRandPass::memPassphraseChange() { UpdateControls(); }
