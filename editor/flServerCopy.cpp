// The server's copy read by a dialog's OK before it changes an item of a server database.
#include "editor/flServerCopy.h"

#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flLanguageData.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesForms.h"
#include "shell/flShellInterfaces.h"

bool ReadServerCopy(QWidget* owner, IManager* manager, const TCurFile& cur, const QString& fingerprint,
                    std::unique_ptr<TPassFile>& copy)
{
    copy.reset();
    try {
        copy = manager->ReadServerCopyForEdit(cur, fingerprint);
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        MessageDlg(owner, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
        return false;
    }
    return true;
}

TServerCopyStep ReadServerCopyFirst(QWidget* owner, IManager* manager, const TCurFile& cur, const TInfo2Item& item,
                                    TInfo2Item& typed, const std::function<void(const TInfo2Item& theirs)>& takeTheirs,
                                    const std::function<void(const TInfo2Item& theirs, TInfo2Item& typed)>& saveOver)
{
    std::unique_ptr<TPassFile> copy;
    if (!ReadServerCopy(owner, manager, cur, item.FingerPrint(), copy))
        return TServerCopyStep::StayOpen;
    const TInfo2Item* theirs = copy ? copy->FindItem(item.FingerPrint()) : nullptr;
    // Gone from the server: the change says so.
    if (!theirs || theirs->CountDifferences(item) == 0)
        return TServerCopyStep::Send;
    // The kind is not among the counted differences; a changed kind is a change.
    if (theirs->CountDifferences(typed) == 0 && theirs->InfoClass() == typed.InfoClass())
        return TServerCopyStep::Done;
    constexpr int kKeepTheirs = 101, kSaveTyped = 102;
    const auto text = [](const char* id) { return LangText("TfrmNewModPasswd", id); };
    TTaskDialog question;
    question.Caption = ProgramTitle();
    question.MainIcon = TDialogIcon::Warning;
    question.Text = text("txtChangedMeanwhile").arg(item.ID());
    question.Buttons = {{text("txtKeepOtherVersion"), kKeepTheirs}, {text("txtSaveMyChanges"), kSaveTyped}};
    question.CommonButtons = tcbCancel;
    question.DefaultButton = kKeepTheirs;
    question.Execute(owner);
    switch (question.ModalResult) {
    case kSaveTyped:
        if (saveOver)
            saveOver(*theirs, typed);
        return TServerCopyStep::Send;
    case kKeepTheirs:
        if (takeTheirs)
            takeTheirs(*theirs);
        else
            typed.Assign(*theirs);
        return TServerCopyStep::TheirsKept;
    default:
        return TServerCopyStep::StayOpen;
    }
}

void KeepTheirsAsVersion(const TInfo2Item& theirs, TInfo2Item& typed)
{
    const TPassFile* db = typed.PassFile();
    if (typed.KeepHistory() == 0 || (typed.KeepHistory() != 1 && !(db && db->KeepHistory)))
        return;
    // The versions the dialog took from its old copy are the server's older ones; the server's
    // list is the whole of them.
    typed.HistoryItems().Assign(theirs.HistoryItems());
    theirs.AddToHistory(typed.HistoryItems());
}
