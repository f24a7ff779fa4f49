// The entry editor's life: the two entry routines, the form's events and the validation on close.
#include "editor/flNewModPassword.h"
#include "editor/flEditorHelpers.h"
#include "editor/ComparePasswords.h"
#include "editor/flAskSecondPassword.h"
#include "editor/flChangeType.h"
#include "editor/flGlobalFields.h"
#include "editor/flGroupProperties.h"
#include "editor/flListEditor.h"
#include "editor/flNewModPasswordButtons.h"
#include "editor/flSealQuery.h"
#include "editor/flSecondPassword.h"
#include "editor/flServerCopy.h"

#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flPasswordPolicy.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

namespace {
// Empty unless SetEditorShownHook was called; showEvent tests it before it queues the call.
std::function<void(TfrmNewModPasswd&)> GEditorShownHook;

// Message boxes of the editor carry the application title, as every other message box does.
QString MessageTitle()
{
    return QApplication::applicationName().isEmpty() ? fl::kProductName : QApplication::applicationName();
}
QString EditorText(const char* id) { return LangText("TfrmNewModPasswd", id); }
// Upper limit of the information text in UTF-16 code units as QString counts them: 16384 still
// passes, 16385 is refused. A character outside the basic plane, such as most emoji, counts as
// two.
constexpr int kMaxInformationText = 16384;

// An index past the end counts as empty, so an entry holding fewer fields than its kind uses is
// treated like one with blank fields and gets the same defaults.
bool IsEmptyField(const TInfo2Item* item, int index)
{
    const TPswFields& fields = item->Fields();
    return index >= fields.Count() || fields[index]->StoredValue().isEmpty();
}

// Date fields hold the day number as decimal text; the cast drops any fraction, so day 46000
// becomes "46000".
QString TodayDayNumber() { return QString::number(int64_t(fl::Date())); }

// Without dmStorage nothing is shown. Validate does not depend on the balloon: it returns false
// and moves the focus either way.
void ShowBalloon(QWidget* control, const QString& text)
{
    if (dmStorage)
        dmStorage->ShowBallon(control, EditorText("txtWarning"), text);
}

void ServerWarning(QWidget* owner, const QString& text)
{
    MessageDlg(owner, MessageTitle(), text,
               TDialogIcon::Warning);
}

// The window the editor belongs to: the one passed, else the active window.
QWidget* OwnerWindow(QWidget* owner)
{
    QWidget* w = owner ? owner : QApplication::activeWindow();
    // Recorded as well as returned, because FormShow centres on EditorOwnerWindow when the form
    // has no parent widget. The second argument tells that no owner was passed and the active
    // window was taken instead.
    SetEditorOwner(w ? w->window() : nullptr, owner == nullptr);
    // Null when no owner was passed and no window of the program is active.
    return w ? w->window() : nullptr;
}

// Re-enables OK however the validation ends.
struct TEnableAgain {
    QPushButton* Button;
    ~TEnableAgain() { Button->setEnabled(true); }
};
} // namespace

// Replaces the earlier hook; an empty function switches the hook off.
void SetEditorShownHook(std::function<void(TfrmNewModPasswd&)> hook) { GEditorShownHook = std::move(hook); }

// ---------------------------------------------------------------------------------------------
// Form events

void TfrmNewModPasswd::FormCreate()
{
    PageControl1->setCurrentIndex(0);
    // Starts as an empty collection without parent or database. ModifyEntry puts one in its place
    // that carries the entry's parent and database and owns the working copy.
    FDummyCollection = std::make_unique<TInfo2Items>();
}

void TfrmNewModPasswd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
    // The zero timer lets the hook run from the dialog's event loop, after this show event has
    // finished. With the form as context object the call is dropped if the form goes first.
    if (GEditorShownHook)
        QTimer::singleShot(0, this, [this] {
            // Tested again, as the hook may have been cleared between queueing and running.
            if (GEditorShownHook)
                GEditorShownHook(*this);
        });
}

void TfrmNewModPasswd::FormShow()
{
    const bool general = PageControl1->isTabVisible(PageControl1->indexOf(tsGeneral));
    if (general && pnlPasswordStrength && edtPassword) {
        // Right under the password row.
        if (auto* layout = qobject_cast<QVBoxLayout*>(lbGeneral->widget()->layout())) {
            QWidget* passwordRow = edtPassword->parentWidget();
            const int at = layout->indexOf(passwordRow);
            // The position found here only proves that the row lies in this layout; it is not used
            // for inserting.
            if (at >= 0) {
                layout->removeWidget(pnlPasswordStrength);
                // The index is asked for again because removing the panel shifts the rows behind
                // it. With the panel at 1 and the password row at 4, the row moves to 3 and the
                // panel goes in at 4.
                layout->insertWidget(layout->indexOf(passwordRow) + 1, pnlPasswordStrength);
            }
        }
    }
    if (general && edtDescription && edtDescription->isEnabled()) {
        edtDescription->setFocus();
        // Activation of the window selects the text again; unselect once it is active.
        QTimer::singleShot(0, edtDescription, &QLineEdit::deselect);
    }
    if (PageControl1->isTabVisible(PageControl1->indexOf(tsVersions))) {
        UpdateVersionLabel();
        imgVersion->setPixmap(FCurrentFrame->imlMainLarge(82).pixmap(32, 32));
    }
    SizeToolBars();
    lbGeneralResize();
    if (cbCategory && cbCategory->lineEdit())
        cbCategory->lineEdit()->deselect();
    // FormCloseQuery lets the dialog close without saving or checking while this flag is set, so
    // one left over from an earlier closing of all dialogs must not reach this form.
    SetClosingModalDialogs(false);
    PageControl1Change();
    if (QWidget* owner = parentWidget() ? parentWidget() : EditorOwnerWindow()) {
        // Centres on the owner's outer frame: an owner at x 100 and 1000 wide with a form 600 wide
        // gives 100 + 400 / 2 = 300. Negative results become 0, so a form larger than its owner
        // keeps its title bar reachable.
        const QRect o = owner->window()->frameGeometry();
        move(qMax(0, o.left() + (o.width() - width()) / 2), qMax(0, o.top() + (o.height() - height()) / 2));
    }
    raise();
    activateWindow();
}

void TfrmNewModPasswd::UpdateVersionLabel()
{
    const QString author = FTempItem->Author().isEmpty() ? siLang.Tx(QStringLiteral("txtUnknownAuthor"))
                                                         : FTempItem->Author();
    // An entry imported without a date shows none.
    const TDateTime changed = FTempItem->CDate();
    if (changed < 1) {
        lblVersion->setText(siLang.Tx(QStringLiteral("txtVersionCreatedByNoDate")).arg(author));
        return;
    }
    lblVersion->setText(siLang.Tx(QStringLiteral("txtVersionCreatedBy"))
                            .arg(author, QLocale().toString(fl::DateTimeToQDateTime(changed), QLocale::ShortFormat)));
}

// OK, Cancel, Esc and the window's close button end here, since QDialog routes accept and reject
// through done. The base method, which ends exec, runs only when FormCloseQuery agrees.
void TfrmNewModPasswd::done(int result)
{
    // Has to be set before FormCloseQuery, which tells OK from Cancel by it.
    FPendingResult = result;
    bool allow = false;
    try {
        allow = FormCloseQuery();
    } catch (const EAbort&) {
        // An abort keeps the dialog open without a message.
        allow = false;
    } catch (const std::exception& e) {
        // The close is abandoned; the user sees what went wrong and keeps the input.
        MessageDlg(this, MessageTitle(), QString::fromUtf8(e.what()), TDialogIcon::Error);
        allow = false;
    }
    if (allow)
        QDialog::done(result);
}

// Decides whether the dialog may close. On OK the answer is that of Validate; on Cancel the user
// is asked when changes to an existing entry would be lost.
bool TfrmNewModPasswd::FormCloseQuery()
{
    // Nothing is read from the controls here, so a read-only entry or a forced closing neither
    // changes the working copy nor asks a question.
    if (FReadOnly || ClosingModalDialogs())
        return true;
    // The controls go into the working copy first, because both the validation and the comparison
    // on Cancel read it. FItem is left alone.
    SaveEntryFromControls(FTempItem);
    TPassFile* db = FCurrentFrame->WorkingFile();
    // Stamped only on OK: stamping raises the change date of the folders above, which a
    // cancelled dialog must leave as they were.
    if (FPendingResult == QDialog::Accepted) {
        SetEntryAuthorAndDate(db, *FTempItem);
        // Validation can open message boxes and talk to the server; the disabled button keeps OK
        // from being pressed again meanwhile.
        btnOK->setEnabled(false);
        TEnableAgain again{btnOK};
        return Validate();
    }
    // A new entry is dropped without a question. For an existing one, any answer but Yes keeps the
    // dialog open.
    if (db && !FIsNewEntry && FTempItem->CountDifferences(*FItem) > 0)
        return MessageDlg(this, MessageTitle(), siLang.Tx(QStringLiteral("txtDiscard")), TDialogIcon::Question, tcbYes | tcbCancel) == mrYes;
    return true;
}

// Runs the local checks first and contacts the server last, so input that fails here never gets
// sent. A false result keeps the dialog open; after true the entry routine copies the working copy
// into the entry.
bool TfrmNewModPasswd::Validate()
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    if (FTempItem->IsTemplate()) {
        if (edtName->text().trimmed().isEmpty()) {
            // The page is brought to the front before the focus is set, as a control on a hidden
            // page cannot take it.
            ShowPage(tsTemplate);
            edtName->setFocus();
            ShowBalloon(edtName, siLang.Tx(QStringLiteral("txtEnterDescription")));
            return false;
        }
    } else {
        // Rows the entry's kind does not have are null pointers, hence the test before each use.
        if (edtDescription && edtDescription->text().trimmed().isEmpty()) {
            ShowPage(tsGeneral);
            edtDescription->setFocus();
            ShowBalloon(edtDescription, siLang.Tx(QStringLiteral("txtEnterDescription")));
            return false;
        }
        if (FTempItem->InfoClass() == icInformation && edtInformationText &&
            UpdateInformationTextCounter() > kMaxInformationText) {
            ShowPage(tsGeneral);
            ShowBalloon(edtInformationText, siLang.Tx(QStringLiteral("txtTooLong")));
            edtInformationText->setFocus();
            return false;
        }
        // The policy is applied only to a non-empty password of a password entry that is neither a
        // link nor marked as safe.
        if (FTempItem->InfoClass() == icPassword && !FTempItem->MarkAsSafe() && !FTempItem->IsLink() && edtPassword &&
            edtPassword->TextLength() > 0) {
            QString typed = edtPassword->Text();
            QString stored = FItem->GetPass();
            // An unchanged password is not checked again, so an entry whose old password misses
            // the policy can still be edited in its other fields.
            const bool changed = typed != stored;
            // The plain text of the stored password is wiped as soon as the comparison is done;
            // the typed one is wiped on each path below.
            fl::SecureClear(stored);
            if (changed) {
                bool ignore = FTempItem->MarkAsSafe();
                const bool passed = CheckPasswordPolicy(db, typed, false, ignore, false);
                fl::SecureClear(typed);
                if (!passed) {
                    ShowPage(tsGeneral);
                    edtPassword->setFocus();
                    return false;
                }
                // A changed password starts a new expiry period, which replaces the date just
                // saved from the page. A new password entry got its date in EditNewEntry before
                // the page was built.
                if (!FIsNewEntry)
                    FTempItem->SetEDate(DefaultExpiryDate());
                // Reached only after the check passed; a refusal returns above and leaves the mark
                // as it was.
                FTempItem->SetMarkAsSafe(ignore);
            }
            fl::SecureClear(typed);
        }
    }
    if (PageControl1->isTabVisible(PageControl1->indexOf(tsConditional)) && chkShowWarning->isChecked()) {
        if (memWarningMessage->toPlainText().trimmed().isEmpty()) {
            ShowPage(tsConditional);
            ShowBalloon(memWarningMessage, siLang.Tx(QStringLiteral("txtEnterText")));
            memWarningMessage->setFocus();
            return false;
        }
        // Only level 4 needs the verification text; the warning message is required at every
        // level.
        if (rbWarningLevel4->isChecked() && edtWarningVerification->text().trimmed().isEmpty()) {
            ShowPage(tsConditional);
            ShowBalloon(edtWarningVerification, siLang.Tx(QStringLiteral("txtEnterText")));
            edtWarningVerification->setFocus();
            return false;
        }
    }
    const TCurFile& cur = FCurrentFrame->CurrentFile();
    const bool server = cur.Location == flFRDServer;
    if (FIsNewEntry) {
        // CheckDuplicateEntry returns true when no question is needed. Kinds without a URL row and
        // links skip the test, and any answer but Yes leads back to the URL field.
        if (edtURL && !FTempItem->IsLink() && !CheckDuplicateEntry() &&
            MessageDlg(this, MessageTitle(), siLang.Tx(QStringLiteral("txtDuplicate")), TDialogIcon::Question, tcbYes | tcbNo) != mrYes) {
            edtURL->setFocus();
            return false;
        }
        if (server) {
            bool created = false;
            try {
                // Set before sending, so that the server receives the same change date as the
                // working copy holds.
                FTempItem->SetCDate(fl::Now());
                IManager* manager = EditingManager();
                if (!manager)
                    throw Exception(siLang.Tx(QStringLiteral("txtCreateFailed")));
                manager->EnsureConnected(cur);
                // A new entry overwrites nothing; after a reconnect it only waits for the server's
                // copy to be read, which the dialog does now rather than after it closed.
                std::unique_ptr<TPassFile> copy;
                if (!ReadServerCopy(this, manager, cur, FTempItem->FingerPrint(), copy))
                    return false;
                // The folder is taken from FItem, which the caller has already placed, and the
                // content from the working copy.
                created = manager->CreateItem(cur, FItem->Collection()->GetOwner(), FTempItem);
                if (!created) {
                    ServerWarning(this, ServerFailureText(manager, siLang.Tx(QStringLiteral("txtCreateFailed"))));
                    return false;
                }
            } catch (const std::exception&) {
                ServerWarning(this, siLang.Tx(QStringLiteral("txtCreateFailed")));
                return false;
            }
        }
    } else if (FModified || FTempItem->CountDifferences(*FItem) > 0) {
        // An existing entry without changes skips this branch: it keeps its change date and
        // nothing is sent.
        FTempItem->SetCDate(fl::Now());
        if (server && !FReadOnly) {
            IManager* manager = EditingManager();
            if (!manager) {
                ServerWarning(this, siLang.Tx(QStringLiteral("txtUpdateFailed")));
                return false;
            }
            // Unlike the creation above, this path has no handler of its own; an exception goes up
            // to done, which shows its text and keeps the dialog open.
            manager->EnsureConnected(cur);
            switch (ReadServerCopyFirst(this, manager, cur, *FItem, *FTempItem, {}, KeepTheirsAsVersion)) {
            case TServerCopyStep::StayOpen: return false;
            case TServerCopyStep::Done:
            // Nothing is left to send in these two cases, so the dialog closes as confirmed. Only
            // Send goes on to UpdateItem.
            case TServerCopyStep::TheirsKept: return true;
            case TServerCopyStep::Send: break;
            }
            if (!manager->UpdateItem(cur, FTempItem)) {
                ServerWarning(this, ServerFailureText(manager, siLang.Tx(QStringLiteral("txtUpdateFailed"))));
                return false;
            }
        }
    }
    return true;
}

void TfrmNewModPasswd::hideEvent(QHideEvent* event)
{
    FormHide();
    QDialog::hideEvent(event);
}

void TfrmNewModPasswd::FormHide()
{
    if (FItem)
        if (TFLIniFile* ini = OptionsIniFile()) {
            // The size is kept per kind of entry: kind 3 writes the keys w3 and h3. This happens
            // on Cancel too, as it hangs on hiding and not on the result.
            const int kind = int(FItem->InfoClass());
            ini->WriteInteger(QStringLiteral("PropsDlg"), QStringLiteral("w%1").arg(kind), width());
            ini->WriteInteger(QStringLiteral("PropsDlg"), QStringLiteral("h%1").arg(kind), height());
        }
    if (dmStorage)
        dmStorage->HideBallon();
}

void TfrmNewModPasswd::ShowPage(QWidget* page)
{
    PageControl1->setCurrentWidget(page);
    // Called directly because Qt sends no change signal when the page is already the current one.
    PageControl1Change();
}

int TfrmNewModPasswd::UpdateInformationTextCounter()
{
    // Other kinds have no such row; 0 keeps them below the limit.
    if (!edtInformationText)
        return 0;
    const int count = int(edtInformationText->toPlainText().size());
    if (QWidget* row = edtInformationText->parentWidget())
        for (QLabel* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            label->setText(siLang.Tx(QStringLiteral("txtContentCounter")).arg(count).arg(kMaxInformationText));
            label->setProperty("Caption", QVariant()); // the counter is not shortened
            QPalette p = label->palette();
            const QColor normal = QApplication::palette().color(QPalette::WindowText);
            // The normal colour is set again as well, so the counter loses its red once the text
            // is short enough.
            p.setColor(QPalette::WindowText, count > kMaxInformationText ? QColor(Qt::red) : normal);
            label->setPalette(p);
        }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Entry routines

namespace {
// Frees the working copy and releases the server lock on every way out.
struct TEditorSession {
    IEntryEditingView* View;
    TInfo2Item* Item;
    // Set only after LockItem succeeded, so a refused lock, perhaps held by someone else, is not
    // released here.
    bool ServerLock = false;
    bool EditorReadOnly = false;
    ~TEditorSession()
    {
        if (ServerLock && !EditorReadOnly && !ClosingModalDialogs())
            if (IManager* manager = EditingManager())
                manager->UnlockItem(View->CurrentFile(), Item);
    }
};
} // namespace

// Edits a working copy held outside the real folder and assigns it to the entry on OK. Apart from
// the defaults added below, Cancel therefore leaves the entry as it was.
bool ModifyEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly)
{
    QWidget* ownerWindow = OwnerWindow(owner);
    TPassFile* db = view->WorkingFile();
    if (dmStorage) {
        dmStorage->CheckItemPolicy(db, item, arRead | arUse, false, false);
        dmStorage->CheckLinkedItem(item, false);
    }
    const TCurFile& cur = view->CurrentFile();
    const bool server = cur.Location == flFRDServer;
    // Stands before the lock and before the form: any later return or exception releases the lock,
    // and only after the form is gone.
    TEditorSession session{view, item};
    if (server && !readOnly) {
        IManager* manager = EditingManager();
        if (!manager)
            return false;
        manager->EnsureConnected(cur);
        if (!manager->LockItem(cur, item))
            return false;
        session.ServerLock = true;
    }
    bool result = false;
    TModalDialogGuard modal;
    TfrmNewModPasswd form(ownerWindow, view);
    // The private collection gives the working copy the entry's parent and database without adding
    // a second entry to the real folder. It owns the copy; FTempItem is a plain pointer into it.
    form.FDummyCollection = std::make_unique<TInfo2Items>(item->ParentItem(), db);
    {
        auto copy = std::make_unique<TInfo2Item>();
        form.FTempItem = copy.get();
        form.FDummyCollection->AddItem(std::move(copy));
    }
    form.FIsNewEntry = false;
    form.HelpKeyword = QStringLiteral("modify-entry");
    form.FCaptionId = QStringLiteral("txtPropertiesOf");
    form.FCaptionArg = item->ID();
    form.FCaptionReadOnly = readOnly;
    form.FCaptionLink = item->IsLink();
    form.UpdateWindowTitle();
    form.FItem = item;

    // These only add what the kind needs and stay on the entry even when the user cancels.
    switch (item->InfoClass()) {
    case icCreditCard:
        // Field 0 gets the number 0 when it is blank.
        if (IsEmptyField(item, 0))
            SetFieldText(item, 0, QStringLiteral("0"));
        // Fills a blank field 3 from a real expiry date as month and year: 31 March 2027 gives
        // "03/2027". The quotes keep the slash literal.
        if (IsEmptyField(item, 3) && item->EDate() > 1 && item->EDate() < kNoDate)
            SetFieldText(item, 3, fl::DateTimeToQDateTime(item->EDate()).date().toString(QStringLiteral("MM'/'yyyy")));
        break;
    case icCertificate:
        while (item->AttachmentsCount() < 2)
            item->Attachments().Add();
        break;
    case icCustom: form.FCustomTemplate = form.GetEntryTemplate(item); break;
    default: break;
    }
    TInfo2Item* temp = form.FTempItem;
    // Copied after the additions above, so both sides hold them and they do not count as
    // differences when the dialog is cancelled.
    temp->Assign(*item);
    // Values these kinds show in place of empty ones reach the entry only through OK.
    if (item->InfoClass() == icLicense && IsEmptyField(item, 9))
        SetFieldText(temp, 9, TodayDayNumber());
    if (item->InfoClass() == icIdentity) {
        if (IsEmptyField(item, 0))
            temp->SetLogin(QString());
        if (IsEmptyField(item, 12))
            temp->SetURL(QString());
        if (IsEmptyField(item, 13))
            SetFieldText(temp, 13, TodayDayNumber());
    }
    form.BuildGeneralPage(temp);
    if (readOnly)
        form.SetReadOnlyMode();
    // Taken before exec as well as after it, so that the session has the right state even when an
    // exception leaves exec.
    session.EditorReadOnly = form.FReadOnly;
    // The state before editing becomes a version in the working copy's history, so Cancel drops it
    // with the copy. A setting of 1 keeps versions regardless of the database, 0 keeps none, and
    // other values follow the database's own setting.
    if (temp->KeepHistory() == 1 || (temp->KeepHistory() != 0 && db && db->KeepHistory))
        item->AddToHistory(temp->HistoryItems());
    // Filling the controls must not count as an edit, since Validate stamps and sends the entry
    // when this is set.
    form.FModified = false;
    const int answer = form.exec();
    session.EditorReadOnly = form.FReadOnly;
    result = answer == QDialog::Accepted && !readOnly;
    // The content is assigned and the object stays the same, so pointers to the entry held
    // elsewhere remain valid.
    if (result)
        item->Assign(*temp);
    return result;
}

// Fills the caller's entry with the defaults of its kind, edits a copy and assigns it back on OK.
// On Cancel the defaults stay in the entry, which the caller then frees.
bool EditNewEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item)
{
    QWidget* ownerWindow = OwnerWindow(owner);
    TPassFile* db = view->WorkingFile();
    TInfo2Items* folder = item->Collection();
    if (!folder)
        return false; // the caller adds the entry to its folder first
    if (TInfo2Item* group = folder->GetOwner()) {
        // Inside a folder the right to modify that folder is checked; at the top level, where
        // there is no owner, the database's CanInsert decides.
        if (dmStorage)
            dmStorage->CheckItemPolicy(db, group, arModify, false, false);
    } else if (db && !db->CanInsert) {
        return false;
    }
    const TCurFile& cur = view->CurrentFile();
    if (IManager* manager = EditingManager())
        manager->EnsureConnected(cur);
    TModalDialogGuard modal;
    TfrmNewModPasswd form(ownerWindow, view);
    SetEntryAuthorAndDate(db, *item);
    // During the dialog the working copy is a second entry in the same folder, next to the
    // caller's.
    TInfo2Item* temp = folder->Add();
    struct TFreeCopy {
        TInfo2Items* Folder;
        TInfo2Item* Copy;
        // Takes the working copy out of the folder on every way out. Being declared after the
        // form, this runs before the form is destroyed.
        ~TFreeCopy() { Folder->Extract(Copy); }
    } freeCopy{folder, temp};
    form.FTempItem = temp;
    form.FIsNewEntry = true;
    form.FItem = item;
    // Comes before the choice by kind, so that the fixed pictures set there win over the default.
    if (!item->IsLink())
        ApplyDefaultImageIndex(*item);
    if (item->IsTemplate()) {
        // A new template starts with three elements: user, password and URL.
        for (TFieldKind kind : {fkUser, fkPass, fkURL})
            item->Fields().Add()->SetKind(kind);
        form.FCaptionId = QStringLiteral("txtNewEntryType");
        item->SetID(TInfo2Items::GetUniqueEntryName(folder, form.siLang.Tx(QStringLiteral("txtTemplateName"))));
    } else {
        const TDateTime now = fl::Now();
        switch (item->InfoClass()) {
        case icPassword:
            if (!item->IsLink())
                item->SetTemplate(Options().DefaultSequence);
            // A real expiry date set by the caller is kept; only a missing one or kNoDate is
            // replaced.
            if (item->EDate() < 1 || item->EDate() == kNoDate)
                item->SetEDate(DefaultExpiryDate());
            break;
        // Dates count in days, so this is 365 days from now; the EC card below gets 720.
        case icCreditCard: item->SetEDate(now + 365); break;
        case icLicense: item->SetImageIndex(128); break;
        case icIdentity: SetFieldText(item, 13, TodayDayNumber()); break;
        case icInformation: item->SetImageIndex(131); break;
        case icECCard:
            item->SetTemplate(Options().DefaultSequence);
            item->SetEDate(now + 720);
            break;
        case icTeamViewer: SetFieldText(item, 0, QStringLiteral("0")); break;
        case icCertificate:
            item->SetImageIndex(130);
            while (item->AttachmentsCount() < 2)
                item->Attachments().Add();
            break;
        case icCustom:
            // Fetched before the caption is made and the page is built, as InfoClassToStr takes it
            // below.
            form.FCustomTemplate = form.GetEntryTemplate(item);
            if (!item->IsLink())
                item->ApplyTemplate(*form.FCustomTemplate);
            break;
        case icPasskey: item->SetImageIndex(134); break;
        default: break;
        }
        form.FCaptionId = QStringLiteral("txtNewEntry");
        form.FCaptionArg = InfoClassToStr(item->InfoClass(), form.FCustomTemplate);
    }
    form.HelpKeyword = QStringLiteral("add-new-password");
    form.FCaptionLink = item->IsLink();
    form.UpdateWindowTitle();
    // Has to follow the defaults above, or the page would open without them.
    temp->Assign(*item);
    form.BuildGeneralPage(temp);
    form.FModified = true;
    if (form.exec() != QDialog::Accepted)
        return false;
    item->Assign(*temp);
    SetEntryAuthorAndDate(db, *item);
    // The date becomes the moment of confirmation and not the one when the dialog opened.
    item->SetCDate(fl::Now());
    return true;
}

// Other parts call the editors through this registry, so it has to run before the first entry or
// folder dialog is asked for.
void RegisterEntryEditors()
{
    TRoutineRegistry<TEntryEditors>& editors = EntryEditorRegistry();
    editors.Set(&TEntryEditors::ModifyEntry, &ModifyEntry);
    editors.Set(&TEntryEditors::EditNewEntry, &EditNewEntry);
    editors.Set(&TEntryEditors::ExecuteGroupProperties, &ExecuteGroupProperties);
    editors.Set(&TEntryEditors::ExecuteChangeType, &ExecuteChangeType);
    editors.Set(&TEntryEditors::ExecuteListEditor, &ExecuteListEditor);
    editors.Set(&TEntryEditors::ExecuteGlobalFields, &ExecuteGlobalFields);
    editors.Set(&TEntryEditors::ShowCompareDetails,
                [](const TInfo2Item* current, const TInfo2Item* remote, std::function<QIcon(int)> currentImages,
                   std::function<QIcon(int)> remoteImages, const TPassFile* database) {
                    ShowCompareDetails(current, remote, std::move(currentImages), std::move(remoteImages), database);
                });
    RegisterSecondPasswordPrompts();
}
