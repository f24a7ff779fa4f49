/*
 * Shows one folder's properties, lets the user edit them and writes them to the folder, for a
 * server database after sending them to the server. ExecuteGroupProperties locks a server folder
 * and runs the dialog; the fields hold the pending values meanwhile. On OK, done() first lets
 * CloseQuery ask whether changed values also go to the items below, then calls SaveOnServer if
 * that is set. The folder itself changes after the dialog was accepted, through WriteBack or by
 * copying the version kept from the server. A new second password waits in the form, and its hash
 * and key are made once and shared by both writes.
 */
#include "editor/flGroupProperties.h"
#include "editor/flEditorHelpers.h"
#include "editor/flSecondPassword.h"
#include "editor/flListEditor.h"

#include "editor/flNewModPassword.h"
#include "editor/flImagesEditor.h"
#include "editor/flServerCopy.h"
#include "model/FileFunctions.h"
#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flEntryPrompts.h"
#include "services/flModalDialogs.h"
#include "services/flLocalPolicy.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <openssl/crypto.h>

using namespace fl;

namespace {
// Empty unless set from outside. The hook is called once the dialog's event loop runs; the
// function below it takes the place of ExecuteSecondPassword.
std::function<void(TfrmGroupProps&)> GGroupPropsShownHook;
TSecondPasswordDialog GSecondPasswordDialog;

// Written as the expiry date when the date's box is unticked, and not accepted as a date by
// IsRealDate.
constexpr TDateTime kNeverExpires = 2147483647.0;

// Both ends are excluded: 1 and kNeverExpires are not dates, 1.5 is.
bool IsRealDate(TDateTime value) { return value > 1 && value < kNeverExpires; }

// Visits everything below a folder at every depth, each subfolder before its contents; the
// starting folder itself is left out. The visitor is handed down by reference, so one counter in
// it covers the whole subtree.
template <class F>
void ForEachBelow(const TInfo2Item& folder, F&& visit)
{
    for (const auto& item : folder.SubItems()) {
        visit(*item);
        if (item->IsGroup())
            ForEachBelow(*item, visit);
    }
}
} // namespace

void SetSecondPasswordDialog(TSecondPasswordDialog dialog) { GSecondPasswordDialog = std::move(dialog); }

bool RunSecondPasswordDialog(QWidget* owner, const QString& currentHash, QString& password)
{
    // The owner reaches only a replacement dialog; ExecuteSecondPassword is called without one.
    return GSecondPasswordDialog ? GSecondPasswordDialog(owner, currentHash, password)
                                 : ExecuteSecondPassword(currentHash, password);
}
void SetGroupPropsShownHook(std::function<void(TfrmGroupProps&)> hook) { GGroupPropsShownHook = std::move(hook); }

// Tags 30 and 365 are calendar steps, the others plain days. From 10 March, tag 30 gives 10 April,
// which is 31 days later, tag 365 gives 10 March of the next year, leap year or not, and tag 7
// gives 17 March.
TDateTime ExtendExpiryDate(TDateTime today, int tag)
{
    today = DateOf(today);
    switch (tag) {
    case 30:
        return IncMonth(today, 1);
    case 365:
        return IncMonth(today, 12);
    default:
        return today + tag;
    }
}

TSubtreeCounts CountSubtree(const TInfo2Item& folder)
{
    TSubtreeCounts counts;
    ForEachBelow(folder, [&counts](const TInfo2Item& item) {
        if (item.IsGroup()) {
            ++counts.Folders;
        } else {
            // Whatever is not a folder counts as a password, and the expired ones are counted
            // among them: two subfolders and five entries, one of them expired, give 2, 5 and 1.
            ++counts.Passwords;
            if (item.Expired())
                ++counts.Expired;
        }
    });
    return counts;
}

TfrmGroupProps::TfrmGroupProps(IEntryEditingView* view, TInfo2Item* folder, QWidget* parent)
    : QDialog(parent), FGroup(folder), FCurrentFrame(view), Today([] { return Date(); })
{
    setObjectName(QStringLiteral("frmGroupProps"));
    setProperty("HelpKeyword", QStringLiteral("group-properties"));
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    auto* general = new QWidget(PageControl1);
    general->setObjectName(QStringLiteral("tsGeneral"));
    auto* form = new QFormLayout(general);
    // Row captions are labels of their own: some rows hold a layout, not a single field.
    PassIDEdit = new QLineEdit(general);
    PassIDEdit->setObjectName(QStringLiteral("PassIDEdit"));
    form->addRow(PassIDEdit);
    imgIcon = new QLabel(general);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    btnChangeIcon = new QPushButton(general);
    btnChangeIcon->setObjectName(QStringLiteral("btnChangeIcon"));
    btnDefIcon = new QPushButton(general);
    btnDefIcon->setObjectName(QStringLiteral("btnDefIcon"));
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(imgIcon);
    iconRow->addWidget(btnChangeIcon);
    iconRow->addWidget(btnDefIcon);
    iconRow->addStretch();
    form->addRow(iconRow);
    auto* lblTypeValue = new QLabel(general);
    lblTypeValue->setObjectName(QStringLiteral("lblTypeValue"));
    form->addRow(Make<QLabel>(general, "lblType"), lblTypeValue);
    lblLocation = new QLabel(general);
    lblLocation->setObjectName(QStringLiteral("lblLocation"));
    // A folder name is shown letter by letter; with automatic format detection, markup in a name
    // would be rendered.
    lblLocation->setTextFormat(Qt::PlainText);
    form->addRow(Make<QLabel>(general, "lblLocationCaption"), lblLocation);
    lblContains = new QLabel(general);
    lblContains->setObjectName(QStringLiteral("lblContains"));
    form->addRow(Make<QLabel>(general, "lblContainsCaption"), lblContains);
    memComments = new QPlainTextEdit(general);
    memComments->setObjectName(QStringLiteral("memComments"));
    connect(memComments, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = memComments->toPlainText();
        // setPlainText() emits textChanged again. That inner call ends at once, because a text of
        // 5000 characters has by then been cut to 4096, which is no longer above the limit.
        if (text.size() > 4096)
            memComments->setPlainText(text.left(4096));
    });
    form->addRow(Make<QLabel>(general, "lblComment"), memComments);
    cbCategory = new QComboBox(general);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    cbCategory->setEditable(true);
    btnSelCat = new QPushButton(general);
    btnSelCat->setObjectName(QStringLiteral("btnSelCat"));
    auto* catRow = new QHBoxLayout;
    catRow->addWidget(cbCategory, 1);
    catRow->addWidget(btnSelCat);
    form->addRow(Make<QLabel>(general, "lblCategory"), catRow);
    cbImportance = new QComboBox(general);
    cbImportance->setObjectName(QStringLiteral("cbImportance"));
    // The position of an item is the importance itself, 0 to 2. FillForm and WriteFolderValues
    // pass it on unconverted, so the order must not change.
    cbImportance->addItems({QString(), QString(), QString()});
    form->addRow(Make<QLabel>(general, "lblImportance"), cbImportance);
    dtExpiresOn = new TDatePicker(general, true, QString());
    dtExpiresOn->setObjectName(QStringLiteral("dtExpiresOn"));
    btnExtend = new QToolButton(general);
    btnExtend->setObjectName(QStringLiteral("btnExtend"));
    btnExtend->setPopupMode(QToolButton::MenuButtonPopup);
    popExtendExpiry = new QMenu(btnExtend);
    popExtendExpiry->setObjectName(QStringLiteral("popExtendExpiry"));
    // The number is the tag given to ExpireClick, where -1 stands for no expiry. A null name makes
    // a separator.
    const std::pair<const char*, int> items[] = {{"miExtend1", 1},     {"miExtend5", 5},     {"miExtend7", 7},
                                                 {"miExtend14", 14},  {nullptr, 0},      {"miExtend30", 30},
                                                 {"miExtend91", 91}, {"miExtend182", 182}, {"miExtend365", 365},
                                                 {nullptr, 0},     {"miNever", -1}};
    for (const auto& [name, tag] : items) {
        if (!name) {
            popExtendExpiry->addSeparator();
            continue;
        }
        QAction* action = Named(popExtendExpiry->addAction(QString()), name);
        action->setData(tag);
        // The tag is copied into the lambda: the loop variables refer to the local array, which is
        // gone by the time an action is triggered.
        connect(action, &QAction::triggered, this, [this, tag = tag] { ExpireClick(tag); });
    }
    btnExtend->setMenu(popExtendExpiry);
    // With MenuButtonPopup the arrow alone opens the menu; this lets a click on the rest of the
    // button open it too.
    connect(btnExtend, &QToolButton::clicked, btnExtend, &QToolButton::showMenu);
    auto* expiryRow = new QHBoxLayout;
    expiryRow->addWidget(dtExpiresOn, 1);
    expiryRow->addWidget(btnExtend);
    form->addRow(Make<QLabel>(general, "lblExpires"), expiryRow);
    edtTags = new QLineEdit(general);
    edtTags->setObjectName(QStringLiteral("edtTags"));
    form->addRow(Make<QLabel>(general, "lblTags"), edtTags);
    PageControl1->addTab(general, QString());

    tsSecurity = new QWidget(PageControl1);
    tsSecurity->setObjectName(QStringLiteral("tsSecurity"));
    auto* security = new QVBoxLayout(tsSecurity);
    pnlSecondEye = new QFrame(tsSecurity);
    pnlSecondEye->setObjectName(QStringLiteral("pnlSecondEye"));
    auto* eye = new QVBoxLayout(pnlSecondEye);
    chkSecondEye = new QCheckBox(pnlSecondEye);
    chkSecondEye->setObjectName(QStringLiteral("chkSecondEye"));
    btnSecondEye = new QPushButton(pnlSecondEye);
    btnSecondEye->setObjectName(QStringLiteral("btnSecondEye"));
    eye->addWidget(chkSecondEye);
    eye->addWidget(btnSecondEye);
    security->addWidget(pnlSecondEye);
    security->addStretch();
    PageControl1->addTab(tsSecurity, QString());

    auto* buttons = new QDialogButtonBox(this);
    bbnOk = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    bbnOk->setObjectName(QStringLiteral("bbnOk"));
    bbnCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    // accept() and reject() both end in done(), which is overridden here to ask and save before
    // the window closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(btnDefIcon, &QPushButton::clicked, this, [this] { btnDefIconClick(); });
    connect(btnChangeIcon, &QPushButton::clicked, this, [this] { btnChangeIconClick(); });
    connect(btnSelCat, &QPushButton::clicked, this, [this] { btnSelCatClick(); });
    // Uses clicked and not toggled, because setChecked() in FillForm and in the handler itself
    // must not ask for a password.
    connect(chkSecondEye, &QCheckBox::clicked, this, [this] {
        try {
            // EAbort means that the removal was refused. The box has been ticked again by then,
            // and the exception must not travel on through Qt's signal delivery.
            chkSecondEyeClick();
        } catch (const EAbort&) {
        }
    });
    connect(btnSecondEye, &QPushButton::clicked, this, [this] { btnSecondEyeClick(); });
    FillForm();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmGroupProps::UpdateTexts()
{
    setWindowTitle(siLang.Tx(QStringLiteral("txtProperties")).arg(FGroup->ID()));
    const TSubtreeCounts counts = CountSubtree(*FGroup);
    // The counts are used twice, to choose the word forms and to fill the places in the text, and
    // must be given in the same order both times.
    lblContains->setText(ChooseCountForms(siLang.Tx(QStringLiteral("txtContains")),
                                          {counts.Folders, counts.Passwords, counts.Expired})
                             .arg(counts.Folders)
                             .arg(counts.Passwords)
                             .arg(counts.Expired));
}

void TfrmGroupProps::FillForm()
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    if (db)
        cbCategory->addItems(db->Categories);
    PassIDEdit->setText(FGroup->ID());
    lblLocation->setText(GetRootFolderName() + QLatin1Char('\\') + FGroup->GetLocation());
    LoadKeptText(memComments, FGroup->GetComment(), FGroup->GetComment());
    cbCategory->setCurrentText(FGroup->Category());
    FImageCustom = FGroup->ImageCustom();
    FImageIndex = FGroup->ImageIndex();
    FImageName = FGroup->ImageName();
    // A stored value outside 0 to 2 shows as no choice. WriteFolderValues skips the index -1, so
    // such a value is not overwritten.
    cbImportance->setCurrentIndex(FGroup->Importance() >= 0 && FGroup->Importance() <= 2 ? FGroup->Importance() : -1);
    edtTags->setText(FGroup->Tags());
    const bool real = IsRealDate(FGroup->EDate());
    // Without a real date the field shows today but stays unticked, so ticking it starts from a
    // usable day.
    dtExpiresOn->SetDate(real ? FGroup->EDate() : Today());
    dtExpiresOn->SetChecked(real);

    chkSecondEye->setChecked(!FGroup->Hash().isEmpty() || FGroup->SecondEye());
    btnSecondEye->setEnabled(chkSecondEye->isChecked());
    // The second password is blocked by the folder itself or by a local policy, and the policy
    // counts only when it is active and has an action policy that turns second passwords off.
    const bool secondAllowed = FGroup->CanSecondPass() &&
                               !(LocalPolicy().Active && LocalPolicy().ActionPolicy &&
                                 !LocalPolicy().ActionPolicy->SecondPassEnabled);
    // The controls are disabled but the tick stays, so it remains visible that the folder has a
    // second password.
    if (!secondAllowed) {
        chkSecondEye->setEnabled(false);
        btnSecondEye->setEnabled(false);
        pnlSecondEye->setEnabled(false);
    }
    RefreshPicture();
}

void TfrmGroupProps::RefreshPicture()
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    // GetEntryImageIndex takes an item, so the pending choice is put into a temporary folder.
    // FGroup must not change before OK.
    TInfo2Item probe;
    probe.SetIsGroup(true);
    probe.SetImageIndex(FImageIndex);
    probe.SetImageCustom(FImageCustom);
    probe.SetImageName(FImageName);
    const int index = db ? GetEntryImageIndex(db, probe) : kFolderImageIndex;
    imgIcon->setPixmap(FCurrentFrame->imlMainLarge(index).pixmap(32, 32));
    imgIcon->setProperty("ImageIndex", index);
}

void TfrmGroupProps::btnDefIconClick()
{
    FImageIndex = -1;
    FImageCustom = false;
    FImageName.clear();
    RefreshPicture();
}

void TfrmGroupProps::btnChangeIconClick()
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    if (!db)
        return;
    // The picker is given 3 when the folder has no picture of its own. It works on copies, so
    // FImageIndex stays -1 unless the picker ends with OK.
    int index = FImageIndex < 0 ? 3 : FImageIndex;
    bool custom = FImageCustom;
    QString name = FImageName;
    bool needRebuild = false;
    const bool ok = ExecuteIconPicker(FCurrentFrame, index, custom, name, needRebuild, false);
    // Checked apart from ok: custom icons changed in the picker stay changed even when no icon was
    // chosen.
    if (needRebuild) {
        // The database's custom icons changed: the view's pictures follow and the change is kept.
        FCurrentFrame->LoadImageLists();
        FCurrentFrame->SetModified(true);
    }
    if (ok) {
        FImageIndex = index;
        FImageCustom = custom;
        FImageName = name;
    }
    // Needed after Cancel too, because the reloaded lists may hold another picture at the same
    // index.
    RefreshPicture();
}

void TfrmGroupProps::btnSelCatClick()
{
    EditDatabaseCategories(FCurrentFrame, cbCategory, siLang.Tx(QStringLiteral("txtEditCategories")));
}

void TfrmGroupProps::ExpireClick(int tag)
{
    if (tag < 0) { // "Never"
        // The unticked box is what stands for no expiry; WriteFolderValues turns it into
        // kNeverExpires.
        dtExpiresOn->SetChecked(false);
        return;
    }
    dtExpiresOn->SetChecked(true);
    // Counts from today, not from the date shown, so choosing seven days twice gives the same date
    // as once.
    dtExpiresOn->SetDate(ExtendExpiryDate(Today(), tag));
}

void TfrmGroupProps::btnSecondEyeClick()
{
    QString password;
    // The dialog gets the hash stored in the folder, even when a new password has already been
    // entered in this window.
    if (RunSecondPasswordDialog(this, FGroup->Hash(), password)) {
        SecureClear(FNewSecondPassword);
        FNewSecondPassword = password;
        // The hash and key made earlier belong to the previous password and must be made again.
        ForgetNewSecondPassKey();
        FMustChangeSecondPassword = true;
    }
    SecureClear(password);
}

void TfrmGroupProps::chkSecondEyeClick()
{
    // The password dialogs run event loops of their own, so the handler could be entered again
    // while one is open.
    if (FSecondEyeBusy)
        return;
    FSecondEyeBusy = true;
    // The destructor runs on every way out, including EAbort, and so sees the box in its final
    // state when it sets the button.
    struct TRelease {
        TfrmGroupProps* Form;
        ~TRelease()
        {
            Form->FSecondEyeBusy = false;
            Form->btnSecondEye->setEnabled(Form->chkSecondEye->isChecked());
        }
    } release{this};
    if (chkSecondEye->isChecked()) {
        QString password;
        const bool ok = RunSecondPasswordDialog(this, FGroup->Hash(), password);
        SecureClear(FNewSecondPassword);
        FNewSecondPassword = ok ? password : QString();
        ForgetNewSecondPassKey();
        SecureClear(password);
        // Set after Cancel as well: the box ends unticked with an empty new password, and
        // WriteFolderValues then sets SecondEye to false.
        FMustChangeSecondPassword = true;
        if (!ok)
            chkSecondEye->setChecked(false);
        return;
    }
    // Removing needs the current second password first.
    IEntryPrompts* prompts = EntryPrompts();
    // Without a prompt service the current password cannot be checked, which counts as a refusal.
    // A folder without a stored hash has nothing to ask for.
    if (!FGroup->Hash().isEmpty() && !(prompts && prompts->AskEntrySecondPassword(FGroup))) {
        // The click has already unticked the box, so a refusal has to tick it again.
        chkSecondEye->setChecked(true);
        throw EAbort();
    }
    if (ConfirmRemoveSecondPassword(this)) {
        SecureClear(FNewSecondPassword);
        ForgetNewSecondPassKey();
        FMustChangeSecondPassword = true;
    } else {
        chkSecondEye->setChecked(true);
    }
}

bool TfrmGroupProps::CloseQuery()
{
    // Nothing is asked while the dialogs are being closed from outside, for a server database, or
    // below for an empty folder. FMustApplyChanges then stays as it was.
    if (ClosingModalDialogs() || FCurrentFrame->IsServerDatabase())
        return true;
    if (FGroup->SubItems().Count() == 0)
        return true;
    QStringList changed;
    // Case is ignored for this question: changing "Bank" to "bank" is written to the folder but
    // not offered for the items below.
    FMustChangeCategory = cbCategory->currentText().compare(FGroup->Category(), Qt::CaseInsensitive) != 0;
    if (FMustChangeCategory)
        changed << siLang.Tx(QStringLiteral("txtCategory"));
    FMustChangeTags = edtTags->text().compare(FGroup->Tags(), Qt::CaseInsensitive) != 0;
    if (FMustChangeTags)
        changed << siLang.Tx(QStringLiteral("txtTags"));
    FMustChangeImportance = cbImportance->currentIndex() != FGroup->Importance();
    if (FMustChangeImportance)
        changed << siLang.Tx(QStringLiteral("txtImportance"));
    const TDateTime expiry = dtExpiresOn->Checked() ? dtExpiresOn->Date() : kNeverExpires;
    // Only the day is compared, so a stored time of day does not count as a change.
    FMustChangeExpiry = DateOf(expiry) != DateOf(FGroup->EDate());
    if (FMustChangeExpiry)
        changed << siLang.Tx(QStringLiteral("txtExpiryDate"));
    if (changed.isEmpty())
        return true;
    const int answer = MessageDlg(
        this, fl::kProductName,
        siLang.Tx(QStringLiteral("txtApplyToSubItems"))
            .arg(changed.join(QLatin1Char('\n')) + QLatin1Char('\n')),
        TDialogIcon::Question, tcbYes | tcbNo | tcbCancel);
    // Cancel, or closing the question without an answer, keeps the window open. No closes it and
    // changes the folder alone; Yes makes WriteBack pass the changed values down.
    if (answer == mrCancel || answer == mrNone)
        return false;
    FMustApplyChanges = answer == mrYes;
    return true;
}

void TfrmGroupProps::done(int result)
{
    // The order matters: when the question is cancelled nothing has been sent yet. Returning
    // without the base call keeps the window open with everything typed. A rejected dialog skips
    // both steps.
    if (result == QDialog::Accepted && (!CloseQuery() || (FSaveOnServer && !SaveOnServer())))
        return;
    QDialog::done(result);
}

// Fills either the copy sent to the server or the folder itself, so both get the same choices from
// the fields.
void TfrmGroupProps::WriteFolderValues(TInfo2Item& target) const
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    target.SetComment(KeptText(memComments));
    target.SetImageIndex(FImageIndex);
    target.SetImageCustom(FImageCustom);
    target.SetImageName(FImageName);
    if (db)
        target.UpdateImage(db->IconItems());
    target.SetID(PassIDEdit->text());
    target.SetCDate(Now());
    // " Bank " is stored as "Bank", and AddCategory is later given this trimmed form.
    target.SetCategory(cbCategory->currentText().trimmed());
    // With no choice the target keeps the importance it has.
    if (cbImportance->currentIndex() >= 0)
        target.SetImportance(cbImportance->currentIndex());
    target.SetEDate(dtExpiresOn->Checked() ? dtExpiresOn->Date() : kNeverExpires);
    target.SetTags(edtTags->text());
    if (FMustChangeSecondPassword) {
        QString hash;
        TKey128 key{};
        NewSecondPassKey(hash, key);
        // Only the hash is needed here. The local key is wiped at once; the form keeps its own for
        // WriteBack.
        OPENSSL_cleanse(key.data(), key.size());
        target.SetHash(hash);
        target.SetSecondEye(!FNewSecondPassword.isEmpty());
    }
}

void TfrmGroupProps::AddCategory(const QString& category)
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    // SaveOnServer and WriteBack both come here. The second call finds the category in the list
    // and ends, so the server is told once.
    if (!db || category.isEmpty() || db->Categories.contains(category))
        return;
    db->Categories << category;
    if (FCurrentFrame->IsServerDatabase())
        if (IManager* manager = EditingManager())
            manager->AddCategory(FCurrentFrame->CurrentFile(), category);
}

bool TfrmGroupProps::SaveOnServer()
{
    IManager* manager = EditingManager();
    if (!manager)
        return false;
    const TCurFile& file = FCurrentFrame->CurrentFile();
    // Starts as a copy of the folder's properties and then takes the typed values, so that FGroup
    // stays unchanged while the server can still refuse.
    TInfo2Item typed;
    FGroup->CopyPropsTo(typed);
    WriteFolderValues(typed);
    try {
        manager->EnsureConnected(file);
    } catch (const EAbort&) {
        return false;
    }
    // The server's version is read before anything is sent. The lambda puts that version into
    // typed, from where the kept case below takes it.
    switch (ReadServerCopyFirst(this, manager, file, *FGroup, typed,
                                [&typed](const TInfo2Item& theirs) { theirs.CopyPropsTo(typed); })) {
    case TServerCopyStep::StayOpen:
        return false;
    case TServerCopyStep::TheirsKept:
        // A filled FTheirs makes ExecuteGroupProperties copy this version into the folder instead
        // of calling WriteBack.
        FTheirs = std::make_unique<TInfo2Item>();
        typed.CopyPropsTo(*FTheirs);
        return true;
    case TServerCopyStep::Done:
        // Nothing is left to send; the dialog closes and WriteBack updates the folder.
        return true;
    case TServerCopyStep::Send:
        break;
    }
    // The category is added before the folder that uses it is sent, and it stays in the list even
    // when the update then fails.
    AddCategory(typed.Category());
    if (!manager->UpdateFolder(file, &typed)) {
        MessageDlg(this, siLang.Tx(QStringLiteral("txtUpdateError")), manager->LastServerResponse(),
                   TDialogIcon::Warning);
        return false;
    }
    return true;
}

void TfrmGroupProps::WriteBack()
{
    WriteFolderValues(*FGroup);
    AddCategory(FGroup->Category());
    // The values passed down are read from FGroup, which has just been written, so the items get
    // exactly what the folder got, for instance the trimmed category.
    if (FMustApplyChanges)
        ForEachBelow(*FGroup, [this](const TInfo2Item& constItem) {
            // ForEachBelow hands out const items because counting needs no more. The folder is
            // held as non-const, so its items may be changed here.
            auto& item = const_cast<TInfo2Item&>(constItem);
            // Skips this item alone: when it is a folder, the walk still goes on to its contents.
            if (!item.CanModify())
                return;
            if (FMustChangeCategory)
                item.SetCategory(FGroup->Category());
            if (FMustChangeTags)
                item.SetTags(FGroup->Tags());
            if (FMustChangeImportance)
                item.SetImportance(FGroup->Importance());
            if (FMustChangeExpiry)
                item.SetEDate(FGroup->EDate());
        });
    if (FMustChangeSecondPassword) {
        // The key of the new hash, for the entries that take it.
        QString hash;
        TKey128 key{};
        // Returns the pair that WriteFolderValues has already made, so the key added to the cache
        // belongs to the hash now stored in the folder.
        NewSecondPassKey(hash, key);
        if (!hash.isEmpty() && !SecondPassKeyCache().Contains(hash))
            SecondPassKeyCache().Add(hash, key);
        OPENSSL_cleanse(key.data(), key.size());
        SecureClear(FNewSecondPassword);
        ForgetNewSecondPassKey();
    }
}

// WriteBack does not run after Cancel, yet a failed server save may already have made a key; it is
// wiped here.
TfrmGroupProps::~TfrmGroupProps() { ForgetNewSecondPassKey(); }

// Makes hash and key on first use and then returns the same pair. A server save asks for them
// twice, for the copy sent and for the folder, and both must hold one hash. Whoever changes
// FNewSecondPassword must call ForgetNewSecondPassKey, or the pair of the old password is
// returned.
void TfrmGroupProps::NewSecondPassKey(QString& hash, TKey128& key) const
{
    if (!FNewSecondKeyMade) {
        MakeSecondPassKey(FNewSecondPassword, FNewSecondHash, FNewSecondKey);
        FNewSecondKeyMade = true;
    }
    hash = FNewSecondHash;
    key = FNewSecondKey;
}

void TfrmGroupProps::ForgetNewSecondPassKey()
{
    // OPENSSL_cleanse is not optimised away, as a plain fill could be when the bytes are not read
    // again.
    OPENSSL_cleanse(FNewSecondKey.data(), FNewSecondKey.size());
    FNewSecondHash.clear();
    FNewSecondKeyMade = false;
}

bool ExecuteGroupProperties(QWidget* owner, IEntryEditingView* view, TInfo2Item* folder)
{
    if (!view || !folder || !folder->IsGroup())
        return false;
    QWidget* parentWindow = owner ? owner->window() : QApplication::activeWindow();
    TPassFile* db = view->WorkingFile();
    if (dmStorage)
        dmStorage->CheckItemPolicy(db, folder, arRead | arModify, false, false);
    const bool server = view->IsServerDatabase();
    const bool canModify = folder->CanModify();
    IManager* manager = server ? EditingManager() : nullptr;
    const TCurFile& file = view->CurrentFile();
    // A server folder that may be changed is opened only under a lock; without a manager or
    // without the lock no window appears. A folder that may not be modified is shown without
    // locking.
    if (server && canModify && !(manager && manager->LockItem(file, folder)))
        return false;
    // Gives the lock back on every way out, exceptions included, unless the dialogs are being
    // closed from outside. It is declared before the form and so destroyed after it, which keeps
    // the lock until WriteBack is done.
    struct TUnlock {
        IManager* Manager;
        const TCurFile& File;
        TInfo2Item* Folder;
        bool Active;
        ~TUnlock()
        {
            // Active implies a manager, because the function has returned above when there was
            // none.
            if (Active && !ClosingModalDialogs())
                Manager->UnlockItem(File, Folder);
        }
    } unlock{manager, file, folder, server && canModify};
    TModalDialogGuard guard;
    bool result = false;
    {
        TfrmGroupProps form(view, folder, owner ? owner->window() : nullptr);
        if (!canModify) {
            form.PassIDEdit->setReadOnly(true);
            form.memComments->setReadOnly(true);
            form.btnChangeIcon->setEnabled(false);
            form.btnDefIcon->setEnabled(false);
            form.btnSelCat->setEnabled(false);
            form.cbCategory->setEnabled(false);
        }
        if (server && file.Offline)
            form.btnChangeIcon->setEnabled(false);
        if (parentWindow) {
            // The size must be final before the frame is read, or the centre would be computed
            // from the wrong width and height.
            form.adjustSize();
            QRect frame = form.frameGeometry();
            frame.moveCenter(parentWindow->frameGeometry().center());
            // Keeps the top left corner on the screen: a form 600 wide centred at x = 200 would
            // start at about -100 and is moved to 0.
            form.move(std::max(0, frame.left()), std::max(0, frame.top()));
        }
        // A timer of 0 fires once exec() has started its event loop. With the form as its context
        // it is dropped if the form goes first.
        QTimer::singleShot(0, &form, [&form] {
            // Brings the dialog to the front, above a parent of another program too.
            form.raise();
            form.activateWindow();
            if (GGroupPropsShownHook)
                GGroupPropsShownHook(form);
        });
        // A server folder is saved by the dialog's OK, which stays open when that fails.
        form.FSaveOnServer = server && canModify;
        // For a server folder, acceptance means that SaveOnServer has already succeeded; what
        // follows only brings the folder in memory up to date.
        if (form.exec() == QDialog::Accepted) {
            if (form.FTheirs) {
                // Another user's version, kept: the folder's own rights stay as they are.
                const uint32_t allow = folder->AccessAllowFlag(), deny = folder->AccessDenyFlag();
                form.FTheirs->CopyPropsTo(*folder);
                folder->SetIsGroup(true);
                folder->SetAccessAllowFlag(allow);
                folder->SetAccessDenyFlag(deny);
            } else {
                form.WriteBack();
            }
            // OK counts as success even when no value was changed.
            result = true;
        }
    }
    return result;
}
