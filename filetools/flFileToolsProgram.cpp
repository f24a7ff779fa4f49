/*
 * Starts the file tools program and carries one command from its arguments to a modal window.
 * InitFileToolsDataModule sets up the texts, theme and policy that the later calls read, so it
 * belongs before RunFileTools. RunFileTools turns the arguments into a mode and a list;
 * ExecuteFileList then checks the policy, prepares the window and runs it. Failures travel upward
 * as exceptions and end in one message box, and the exit code stays 0.
 */
#include "filetools/flFileToolsProgram.h"

#include "filetools/flFileToolsTexts.h"
#include "filetools/flProcessExtFiles.h"
#include "platform/flExceptions.h"
#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flTaskDialog.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace fl {

namespace {

// The policy applies only when a file for this user loads; any other outcome leaves the
// container inactive, as the client does without a policy file.
void LoadFileToolsPolicy()
{
    TPolicyContainer& policy = LocalPolicy();
    // Cleared first, so that each early return below leaves the policy inactive.
    policy.Active = false;
    const QString file = LocalPolicyFileName(DataFolder());
    if (!QFileInfo::exists(file)) return;
    try {
        // Loaded into a local container, so a file that fails to load or has the wrong token never
        // reaches the shared policy.
        TPolicyContainer loaded;
        if (!loaded.LoadFromFile(file) || !loaded.CheckToken(ExpectedPolicyToken())) return;
        policy.Assign(loaded);
        policy.Active = true;
    } catch (const Exception&) {
        policy.Active = false;
    }
}

} // namespace

void InitFileToolsDataModule(const QString& programFolder)
{
    // The order matters: the data folder must be known before the options file and the policy are
    // looked up, and the language must be active before a text is taken.
    SetProgramTitle(FileToolsTitle());
    InitDataFolder();
    const QString folder =
        programFolder.isEmpty() ? QFileInfo(QApplication::applicationFilePath()).path() : programFolder;
    const QString sib = folder + QStringLiteral("/flFileTools.sib");
    if (QFileInfo::exists(sib)) {
        try {
            LangDispatcher().LoadAllFromFile(sib);
        } catch (const Exception&) {
        }
    }
    TFLIniFile ini(DataFolder() + QLatin1Char('/') + OptionsFileName);
    // A missing entry reads as language 1, and a number that cannot be activated falls back to 1
    // as well.
    if (!LangDispatcher().SetActiveLanguage(ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("Language"), 1)))
        LangDispatcher().SetActiveLanguage(1);
    // Out-of-range values are pulled to the nearest theme: a stored 7 becomes 2 and -1 becomes 0.
    ApplyTheme(std::clamp(ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("ColorTheme"), 0), 0, 2));
    SetHeaderColor(DarkStyle() ? QColor(79, 79, 79) : QColor(13, 78, 136));
    PolicyTexts().strsFeatureDisabled = LangText("TdmStorage", "strsFeatureDisabled");
    SetPolicyDenialPresenter([](const QString&, const QString& text) {
        MessageDlg(QApplication::activeWindow(), FileToolsTitle(), text, TDialogIcon::Warning);
    });
    LoadFileToolsPolicy();
}

void ShowUsageHint()
{
    MessageDlg(QApplication::activeWindow(), FileToolsTitle(), FileToolsUsage(),
               TDialogIcon::Information);
}

bool ExecuteFileList(TFileToolsMode mode, const QStringList& list)
{
    TfrmExternalFiles form;
    // Checked before Prepare, so a denied feature raises before any folder is scanned. Any mode
    // other than encrypt and decrypt counts as erase; RunFileTools has already turned ftmNone
    // away.
    LocalPolicy().CheckFeature(mode == ftmEncrypt ? pfExternalEncrypt : mode == ftmDecrypt ? pfExternalDecrypt
                                                                                         : pfExternalErase);
    form.Prepare(mode, list);
    form.exec();
    // Closing the window with Cancel on the mode's card also gives true, since only the error card
    // counts as failure.
    return !form.EndedWithError();
}

int RunFileTools(const QStringList& arguments)
{
    const TFileToolsMode mode = ModeFromArguments(arguments);
    if (mode == ftmNone) {
        ShowUsageHint();
        return 0;
    }
    try {
        QStringList list;
        QString listFile;
        const QString first = arguments.value(0);
        if (mode == ftmDecrypt && IsEncryptedFileName(first)) {
            const QFileInfo fi(first);
            if (!fi.isFile()) throw Exception(FileToolsText(QStringLiteral("ID_FileNotFound")).replace(QLatin1String("%s"), first));
            // Builds the same shape as a list file, root folder first: "/data/a.frde" becomes
            // "/data" and "a.frde". listFile stays empty, which keeps the removal below from
            // applying.
            list << fi.absolutePath() << fi.fileName();
        } else {
            // value() gives an empty string for an absent argument, so a missing list file ends in
            // the same error.
            listFile = arguments.value(1);
            if (listFile.isEmpty() || !QFileInfo(listFile).isFile())
                throw Exception(FileToolsText(QStringLiteral("ID_FileNotFound")).replace(QLatin1String("%s"), listFile));
            list = ReadListFile(listFile);
        }
        // Only the list file that was read goes, and only after a run that did not fail; in
        // single-file mode the second argument is the user's own file.
        if (ExecuteFileList(mode, list) && !listFile.isEmpty()) QFile::remove(listFile);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        // EAbort is caught ahead of this handler and ends the run without a message.
        MessageDlg(QApplication::activeWindow(), FileToolsTitle(), e.Message(), TDialogIcon::Warning);
    }
    return 0;
}

} // namespace fl
