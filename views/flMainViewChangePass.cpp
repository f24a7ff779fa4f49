// The view's "Change authentication" command: the policy's minimum age, the wizard, and the
// commit that writes the database under the new key only once the new file reads back whole.
#include "views/flMainView.h"

#include "platform/flMessages.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flChangePassCommit.h"
#include "tools/flOptionsFile.h"

#include <QTimer>

void TMainView::acChangeListAccessKeyExecute()
{
    if (!WorkingFile_ || CurFile.IsReadOnly) return;
    TModalDialogGuard modal;
    CheckChangePassMinAge(CurFile, *WorkingFile_);
    // The record (old key included) and the database's authentication values before the wizard:
    // the commit reads the file with the old key and puts them back when it fails.
    const TAuthenticationState old(CurFile, *WorkingFile_);
    QString newDatabase;
    if (!ExecuteChangePass(WorkingFile_.get(), CurFile, newDatabase) || !WorkingFile_) return;
    // The program options first (the chosen type is one of them).
    if (TFLIniFile* ini = OptionsIniFile()) {
        try {
            SaveSettings(*ini);
            ini->UpdateFile();
        } catch (...) {
            // The options are written again when the program ends.
        }
    }
    if (!CommitAuthenticationChange(old, newDatabase)) return;
    UpdateActions();
    fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
}

bool TMainView::CommitAuthenticationChange(const TAuthenticationState& old, const QString& newDatabase)
{
    if (!WorkingFile_) return false;
    const quint64 changes = FChangeCount;
    const QStringList drops = FDocumentsToDrop;
    const QString before = CurFile.LocalFileName;
    if (!CommitChangePass(old, CurFile, *WorkingFile_, newDatabase, drops, OfflineFile.get()) || !WorkingFile_) {
        ++FFailedCommits;
        UpdateActions();
        return false;
    }
    for (const QString& member : drops) FDocumentsToDrop.removeAll(member);
    if (CurFile.LocalFileName != before) {
        UpdateParentCaption();
        if (TfrmMain* main = MainWindow()) main->AddToMRUList(CurFile);
    }
    // The file now holds the whole database, unless something changed while the commit ran.
    if (FChangeCount == changes) {
        FModified = false;
        WorkingFile_->Modified = false;
        TimerAutoSave->stop();
    }
    return true;
}
