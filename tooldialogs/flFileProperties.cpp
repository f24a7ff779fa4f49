/*
 * Shows the properties of the open database on seven tabs and runs the download of website icons
 * started from there. ExecuteFileProperties loads the widgets from the view's database, runs the
 * dialog, and on OK, or after an accepted master-password change, has SaveToView write them back.
 * Until then most edits live in widgets and pending flags; an icon run, the backup settings used
 * for a copy and a newly added storage location take effect at once. The icon run downloads on a
 * worker thread and posts each change of database or window to the GUI thread, with one run at a
 * time for the whole program.
 */
#include "tooldialogs/flFileProperties.h"
#include "services/flListCommands.h"

#include "services/flUtilitiesForms.h"
#include "tooldialogs/flBackupCopy.h"
#include "tooldialogs/flToolDialogCommon.h"

#include "editor/flAskSecondPassword.h"
#include "editor/flImagesEditor.h"
#include "editor/flListEditor.h"
#include "editor/flGroupProperties.h"
#include "model/FileFunctions.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flFileStorage.h"
#include "services/flIconCatalogue.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flProgress.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flChangePassCommit.h"
#include "storage/flIntProfile.h"
#include "storage/flInternetProgress.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <QAbstractButton>

using namespace tooldialogs;

namespace {

// Indexed by tab position, so its order must follow the addTab calls in the constructor;
// HelpKeyword checks against the same count of seven.
const char* const kPageHelp[] = {"file-properties-general", "file-properties-content", "file-properties-advanced",
                                 "file-properties-notes",   "file-properties-backup",  "file-properties-entries",
                                 "file-properties-security"};
// btnAddStorageClick gives new locations this id and BuildLocations lists only locations that
// carry it, which is why a location just added shows up in the box.
constexpr uint32_t kInternetServerId = 276;

// False for a missing view, so callers need no null check of their own.
bool IsServer(IEntryEditingView* view) { return view && view->CurrentFile().Location == flFRDServer; }

// The default branch serves atPasswordOnly and also catches a value outside the three known ones.
QString AuthText(TAuthenticationType type)
{
    switch (type) {
    case atPasswordAndExtKey: return LangText("TfrmFileProps", "txtAuthPasswordAndKey");
    case atExtKeyOnly: return LangText("TfrmFileProps", "txtAuthKeyFile");
    default: return LangText("TfrmFileProps", "txtAuthPassword");
    }
}

// Counts below a collection: folders, entries, expired entries, attachments and their bytes.
struct TCounts {
    // Starts at zero and is only added to, so one object passed through the recursion gathers the
    // totals of the whole tree.
    int Folders = 0, Entries = 0, Expired = 0, Attachments = 0;
    qint64 Bytes = 0;
};
// Walks the tree depth first. A folder with two entries, one expired and one with three
// attachments of 2048 bytes together, gives Folders 1, Entries 2, Expired 1, Attachments 3 and
// Bytes 2048. The date is passed in so that every entry is measured against the same day.
void CountBelow(const TInfo2Items& items, double today, TCounts& c)
{
    for (const auto& p : items) {
        const TInfo2Item& item = *p;
        if (item.IsGroup()) {
            // The folder counts even when its items are not stored; just the descent is skipped
            // then.
            ++c.Folders;
            if (item.IsSubItemsStored())
                CountBelow(item.SubItems(), today, c);
            continue;
        }
        ++c.Entries;
        if (ExpiredBy(item, today))
            ++c.Expired;
        if (const int n = item.AttachmentsCount()) {
            c.Attachments += n;
            c.Bytes += item.Attachments().TotalSize();
        }
    }
}

// Collects fingerprint and address as copies, not pointers to entries. The worker thread uses the
// list while the GUI may change or delete entries, so SyncApply has to find each entry again by
// its fingerprint.
void WalkWebEntries(const TInfo2Items& items, std::vector<TUpdateIconsThread::TWebEntry>& out)
{
    for (const auto& p : items) {
        const TInfo2Item& item = *p;
        if (item.IsGroup()) {
            if (item.IsSubItemsStored())
                WalkWebEntries(item.SubItems(), out);
            continue;
        }
        const TInfoClass kind = item.InfoClass();
        if (kind != icPassword && kind != icCustom && kind != icPasskey)
            continue;
        const QString url = item.GetURL();
        // An entry without a browsable address is left out here, so it counts neither as updated
        // nor as failed.
        if (url.isEmpty() || !IsBrowsableURL(url))
            continue;
        out.push_back({item.FingerPrint(), url});
    }
}

void ClearBin(IEntryEditingView* view, TPassFile& db)
{
    // The main view empties the bin its own way; only another kind of view has the items deleted
    // directly.
    if (auto* main = dynamic_cast<TMainView*>(view)) {
        main->EmptyRecycleBinNow();
        return;
    }
    // Deleted from the end, so that the remaining indexes stay valid: with three items the order
    // is 2, 1, 0.
    TInfo2Items& bin = db.TrashCan();
    for (int i = bin.Count() - 1; i >= 0; --i)
        bin.Delete(i);
}

// The one icon run of the program.
TUpdateIconsThread*& CurrentRun()
{
    // Set by the constructor of TUpdateIconsThread and cleared by its destructor. A non-null value
    // keeps btnRebuildIconsClick from starting a second run.
    static TUpdateIconsThread* run = nullptr;
    return run;
}
QPointer<TfrmInternetDlg>& RunWindow()
{
    // The window is a child of the dialog and may be destroyed with it. The QPointer then turns
    // null, so users of this must test it each time.
    static QPointer<TfrmInternetDlg> window;
    return window;
}

QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi)
{
    auto* s = Make<QSpinBox>(parent, name);
    // QSpinBox clamps to this range, so a stored value outside it is shown, and later saved, as
    // the nearest bound.
    s->setRange(lo, hi);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The dialog

TfrmFileProps::TfrmFileProps(QWidget* owner) : QDialog(owner)
{
    // Builds all pages without a database; LoadFromView fills them later. Tabs, labels and buttons
    // get names but mostly no text here, as the texts come through siLang, attached at the end
    // when the widgets exist.
    setObjectName(QStringLiteral("frmFileProps"));
    setProperty("HelpKeyword", QStringLiteral("file-properties"));
    auto* root = new QVBoxLayout(this);
    PageControl = Named(new QTabWidget(this), "PageControl1");
    root->addWidget(PageControl, 1);

    // General
    tsGeneral = Named(new QWidget, "tsGeneral");
    {
        auto* form = new QFormLayout(tsGeneral);
        imgIcon = Named(new QLabel(tsGeneral), "imgIcon");
        imgIcon->setFixedSize(48, 48);
        // A QLabel has no click signal; eventFilter turns a mouse release on it into imgIconClick.
        imgIcon->installEventFilter(this);
        edtFileName = Named(new QLineEdit(tsGeneral), "edtFileName");
        edtFileName->setReadOnly(true);
        auto* top = new QHBoxLayout;
        top->addWidget(imgIcon);
        top->addWidget(edtFileName, 1);
        form->addRow(top);
        edtLocation = Named(new QLineEdit(tsGeneral), "edtLocation");
        edtLocation->setReadOnly(true);
        form->addRow(QString(), edtLocation);
        lblSize = Named(new QLabel(tsGeneral), "lblSize");
        form->addRow(QString(), lblSize);
        lblModified = Named(new QLabel(tsGeneral), "lblModified");
        form->addRow(QString(), lblModified);
        cbAuthentication = Named(new QComboBox(tsGeneral), "cbAuthentication");
        // The order fixes what each index means: UpdateTexts uses the same one, and LoadFromView
        // selects by the numeric value of the type.
        cbAuthentication->addItems({AuthText(atPasswordOnly), AuthText(atPasswordAndExtKey), AuthText(atExtKeyOnly)});
        // Display only: the type changes through btnChangeAuth, which then sets the index.
        cbAuthentication->setEnabled(false);
        btnChangeAuth = Named(new QPushButton(tsGeneral), "btnChangeAuth");
        auto* auth = new QHBoxLayout;
        auth->addWidget(cbAuthentication, 1);
        auth->addWidget(btnChangeAuth);
        form->addRow(Named(new QLabel(tsGeneral), "lblAuthentication"), auth);
        chkCompressed = Named(new QCheckBox(tsGeneral), "chkCompressed");
        form->addRow(chkCompressed);
    }
    // The order of the addTab calls defines the page numbers used elsewhere: 0 General, 1 Content,
    // 2 Advanced, 3 Notes, 4 Backup, 5 Entries, 6 Security. ShowFileFacts and LoadFromView hide
    // pages by number, so inserting a page means adjusting them and kPageHelp.
    PageControl->addTab(tsGeneral, QString());

    // Content
    tsContent = Named(new QWidget, "tsContent");
    {
        auto* grid = new QGridLayout(tsContent);
        // Each value has a caption before it, named after it.
        auto row = [&](int r, QLabel*& value, const char* name, QPushButton* button) {
            // The caption is named after its value, "lblContains" giving "lblContainsCaption". The
            // temporary QByteArray lives until the end of the whole expression, so the pointer is
            // valid during the call.
            grid->addWidget(Named(new QLabel(tsContent), (QByteArray(name) + "Caption").constData()), r, 0);
            value = Named(new QLabel(tsContent), name);
            grid->addWidget(value, r, 1);
            if (button)
                grid->addWidget(button, r, 2);
        };
        btnDeleteIcons = Named(new QPushButton(tsContent), "btnDeleteIcons");
        btnDeleteAttachments =
            Named(new QPushButton(tsContent), "btnDeleteAttachments");
        btnDeleteHistory = Named(new QPushButton(tsContent), "btnDeleteHistory");
        btnEmptyBin = Named(new QPushButton(tsContent), "btnEmptyBin");
        btnEditURLs = Named(new QPushButton(tsContent), "btnEditURLs");
        btnRebuildIcons =
            Named(new QPushButton(tsContent), "btnRebuildIcons");
        row(0, lblContains, "lblContains", btnEmptyBin);
        row(1, lblCustomIcons, "lblCustomIcons", btnDeleteIcons);
        grid->addWidget(btnRebuildIcons, 2, 2);
        row(3, lblAttachments, "lblAttachments", btnDeleteAttachments);
        grid->addWidget(btnDeleteHistory, 4, 2);
        row(5, lblIgnoredURLs, "lblIgnoredURLs", btnEditURLs);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(6, 1);
    }
    PageControl->addTab(tsContent, QString());

    // Advanced
    tsAdvanced = Named(new QWidget, "tsAdvanced");
    {
        auto* v = new QVBoxLayout(tsAdvanced);
        auto* history = new QHBoxLayout;
        chkKeepHistory = Named(new QCheckBox(tsAdvanced), "chkKeepHistory");
        lblMaxHistory = Named(new QLabel(tsAdvanced), "lblMaxHistory");
        seMaxHistory = Spin(tsAdvanced, "seMaxHistory", 1, 20);
        history->addWidget(chkKeepHistory, 1);
        history->addWidget(lblMaxHistory);
        history->addWidget(seMaxHistory);
        v->addLayout(history);
        auto* bin = new QHBoxLayout;
        // Radio buttons exclude each other among siblings. These two share the page as parent,
        // while rbAtLeast and rbAllSelected share gbPolicy, so the two pairs work independently
        // without a button group.
        rbMoveToBin = Named(new QRadioButton(tsAdvanced), "rbMoveToBin");
        seRecycleKeep = Spin(tsAdvanced, "seRecycleKeep", 10, 10000);
        rbDeleteImmediately =
            Named(new QRadioButton(tsAdvanced), "rbDeleteImmediately");
        bin->addWidget(rbMoveToBin, 1);
        bin->addWidget(seRecycleKeep);
        v->addLayout(bin);
        v->addWidget(rbDeleteImmediately);
        gbPolicy = Named(new QGroupBox(tsAdvanced), "gbPolicy");
        auto* pg = new QGridLayout(gbPolicy);
        chkPolicyForce = Named(new QCheckBox(gbPolicy), "chkPolicyForce");
        pg->addWidget(chkPolicyForce, 0, 0, 1, 4);
        lblMinLength = Named(new QLabel(gbPolicy), "lblMinLength");
        seMinLength = Spin(gbPolicy, "seMinLength", 1, 255);
        pg->addWidget(lblMinLength, 1, 0);
        pg->addWidget(seMinLength, 1, 1);
        rbAtLeast = Named(new QRadioButton(gbPolicy), "rbAtLeast");
        seMinGroups = Spin(gbPolicy, "seMinGroups", 1, 4);
        rbAllSelected = Named(new QRadioButton(gbPolicy), "rbAllSelected");
        pg->addWidget(rbAtLeast, 2, 0);
        pg->addWidget(seMinGroups, 2, 1);
        pg->addWidget(rbAllSelected, 2, 2, 1, 2);
        chkLowercase = Named(new QCheckBox(gbPolicy), "chkLowercase");
        chkUppercase = Named(new QCheckBox(gbPolicy), "chkUppercase");
        chkDigits = Named(new QCheckBox(gbPolicy), "chkDigits");
        chkSpecial = Named(new QCheckBox(gbPolicy), "chkSpecial");
        pg->addWidget(chkLowercase, 3, 0);
        pg->addWidget(chkUppercase, 3, 1);
        pg->addWidget(chkDigits, 3, 2);
        pg->addWidget(chkSpecial, 3, 3);
        chkExcludeChars = Named(new QCheckBox(gbPolicy), "chkExcludeChars");
        edtExcludeChars = Named(new QLineEdit(gbPolicy), "edtExcludeChars");
        pg->addWidget(chkExcludeChars, 4, 0);
        pg->addWidget(edtExcludeChars, 4, 1, 1, 3);
        chkDictionary = Named(new QCheckBox(gbPolicy), "chkDictionary");
        pg->addWidget(chkDictionary, 5, 0, 1, 4);
        chkMustUseSecondPass =
            Named(new QCheckBox(gbPolicy), "chkMustUseSecondPass");
        pg->addWidget(chkMustUseSecondPass, 6, 0, 1, 4);
        chkPasswordsHidden =
            Named(new QCheckBox(gbPolicy), "chkPasswordsHidden");
        pg->addWidget(chkPasswordsHidden, 7, 0, 1, 4);
        v->addWidget(gbPolicy);
        v->addStretch();
    }
    PageControl->addTab(tsAdvanced, QString());

    // Notes
    tsNotes = Named(new QWidget, "tsNotes");
    {
        auto* v = new QVBoxLayout(tsNotes);
        v->addWidget(Named(new QLabel(tsNotes), "lblComments"));
        memComments = Named(new QPlainTextEdit(tsNotes), "memComments");
        v->addWidget(memComments, 2);
        v->addWidget(Named(new QLabel(tsNotes), "lblHint"));
        memHint = Named(new QPlainTextEdit(tsNotes), "memHint");
        v->addWidget(memHint, 1);
        memComments->installEventFilter(this);
        memHint->installEventFilter(this);
    }
    PageControl->addTab(tsNotes, QString());

    // Backup
    tsBackup = Named(new QWidget, "tsBackup");
    {
        auto* v = new QVBoxLayout(tsBackup);
        auto* every = new QHBoxLayout;
        chkAutoBackup = Named(new QCheckBox(tsBackup), "chkAutoBackup");
        seInterval = Spin(tsBackup, "seInterval", 1, 100);
        lblDays = Named(new QLabel(tsBackup), "lblDays");
        // The unit names the interval's value, in its singular or plural.
        lblDays->setBuddy(seInterval);
        every->addWidget(chkAutoBackup);
        every->addWidget(seInterval);
        every->addWidget(lblDays);
        every->addStretch();
        v->addLayout(every);
        chkServer = Named(new QCheckBox(tsBackup), "chkServer");
        cbLocations = Named(new QComboBox(tsBackup), "cbLocations");
        btnAddStorage = Named(new QPushButton(tsBackup), "btnAddStorage");
        auto* server = new QHBoxLayout;
        server->addWidget(chkServer);
        server->addWidget(cbLocations, 1);
        server->addWidget(btnAddStorage);
        v->addLayout(server);
        chkLocal = Named(new QCheckBox(tsBackup), "chkLocal");
        edtBackupPath = Named(new QLineEdit(tsBackup), "edtBackupPath");
        btnBrowse = Named(new QToolButton(tsBackup), "btnBrowse");
        btnBrowse->setText(QStringLiteral("..."));
        auto* local = new QHBoxLayout;
        local->addWidget(chkLocal);
        local->addWidget(edtBackupPath, 1);
        local->addWidget(btnBrowse);
        v->addLayout(local);
        btnCreate = Named(new QPushButton(tsBackup), "btnCreate");
        auto* create = new QHBoxLayout;
        create->addStretch();
        create->addWidget(btnCreate);
        v->addLayout(create);
        v->addStretch();
    }
    PageControl->addTab(tsBackup, QString());

    // Entries
    tsEntries = Named(new QWidget, "tsEntries");
    {
        auto* v = new QVBoxLayout(tsEntries);
        gbEntryTypes = Named(new QGroupBox(tsEntries), "gbEntryTypes");
        auto* kinds = new QVBoxLayout(gbEntryTypes);
        kinds->setContentsMargins(16, 8, 16, 0);
        // One box for each entry kind. Tag keeps the kind's number, which is both the source of
        // the box's text and the bit position in InfoClasses when loading and saving.
        for (int k = 0; k < kInfoClassCount; ++k) {
            auto* box = new QCheckBox(InfoClassToStr(TInfoClass(k)), gbEntryTypes);
            box->setObjectName(QStringLiteral("chkKind%1").arg(k));
            box->setProperty("Tag", k);
            kinds->addWidget(box);
            chkKinds.push_back(box);
        }
        kinds->addStretch();
        v->addWidget(gbEntryTypes);
    }
    PageControl->addTab(tsEntries, QString());

    // Security
    tsSecurity = Named(new QWidget, "tsSecurity");
    {
        auto* v = new QVBoxLayout(tsSecurity);
        pnlSecondPass = Named(new QWidget(tsSecurity), "pnlSecondPass");
        auto* h = new QHBoxLayout(pnlSecondPass);
        chkSecondEye = Named(new QCheckBox(pnlSecondPass), "chkSecondEye");
        btnSecondEye =
            Named(new QPushButton(pnlSecondPass), "btnSecondEye");
        h->addWidget(chkSecondEye, 1);
        h->addWidget(btnSecondEye);
        v->addWidget(pnlSecondPass);
        v->addStretch();
    }
    PageControl->addTab(tsSecurity, QString());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = Named(new QPushButton(this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { setProperty("HelpKeyword", HelpKeyword()); });
    // toggled also fires when code sets a box, so dependent fields follow during loading too. The
    // symbol boxes below use clicked, which only a user action raises, since their handler may
    // show a message.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkKeepHistory, rbMoveToBin, rbDeleteImmediately,
                                                                      chkPolicyForce, chkAutoBackup, chkServer, chkLocal})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkLowercase, chkUppercase, chkDigits, chkSpecial,
                                                                      rbAtLeast, rbAllSelected})
        connect(b, &QAbstractButton::clicked, this, [this, b] { chkboxLowercaseClick(b); });
    // valueChanged fires for values set by code as well; FLoading keeps the handler quiet while
    // LoadFromView fills the page.
    connect(seMinGroups, &QSpinBox::valueChanged, this, [this] { chkboxLowercaseClick(seMinGroups); });
    // Turns a member handler into a slot run through Guarded, as eventFilter does for the icon.
    // The handler pointer is captured by value because guard has long returned when the click
    // comes.
    auto guard = [this](void (TfrmFileProps::*handler)()) {
        return [this, handler] { Guarded(this, [&] { (this->*handler)(); }); };
    };
    connect(btnDeleteIcons, &QPushButton::clicked, this, guard(&TfrmFileProps::btnDeleteIconsClick));
    connect(btnDeleteAttachments, &QPushButton::clicked, this, guard(&TfrmFileProps::btnDeleteAttachmentsClick));
    connect(btnDeleteHistory, &QPushButton::clicked, this, guard(&TfrmFileProps::btnDeleteHistoryClick));
    connect(btnEmptyBin, &QPushButton::clicked, this, guard(&TfrmFileProps::btnEmptyBinClick));
    connect(btnEditURLs, &QPushButton::clicked, this, guard(&TfrmFileProps::btnEditURLsClick));
    connect(btnRebuildIcons, &QPushButton::clicked, this, guard(&TfrmFileProps::btnRebuildIconsClick));
    connect(btnChangeAuth, &QPushButton::clicked, this, guard(&TfrmFileProps::btnChangeAuthClick));
    connect(chkSecondEye, &QCheckBox::clicked, this, guard(&TfrmFileProps::chkSecondEyeClick));
    connect(btnSecondEye, &QPushButton::clicked, this, guard(&TfrmFileProps::btnSecondEyeClick));
    connect(btnAddStorage, &QPushButton::clicked, this, guard(&TfrmFileProps::btnAddStorageClick));
    connect(btnBrowse, &QToolButton::clicked, this, guard(&TfrmFileProps::btnBrowseClick));
    connect(btnCreate, &QPushButton::clicked, this, guard(&TfrmFileProps::btnCreateClick));
    // While the list is being rebuilt its index changes are not the user's choice, so FFileStorage
    // must not follow them; BuildLocations still needs the old value to find the selection.
    connect(cbLocations, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading)
            FFileStorage = cbLocations->currentData().toString();
        UpdateEnabling();
    });
    connect(edtBackupPath, &QLineEdit::textChanged, this, [this] { UpdateEnabling(); });
    resize(520, 480);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

// Defined here, where TPassFile is a complete type, as deleting the working copy in
// FTempWorkingFile requires.
TfrmFileProps::~TfrmFileProps() = default;

void TfrmFileProps::UpdateTexts()
{
    // Renews the texts that depend on data and not on a widget's name alone. Before a database is
    // loaded only the type and kind names can be set; title, facts and counts need FDatabase.
    const TAuthenticationType kinds[] = {atPasswordOnly, atPasswordAndExtKey, atExtKeyOnly};
    for (int i = 0; i < cbAuthentication->count() && i < 3; ++i)
        cbAuthentication->setItemText(i, AuthText(kinds[i]));
    for (QCheckBox* box : chkKinds)
        box->setText(InfoClassToStr(TInfoClass(box->property("Tag").toInt())));
    if (!FDatabase)
        return;
    // Rebuilt from the stored caption, not from the present title, so a language change does not
    // append the read-only mark a second time.
    setWindowTitle(siLang.Tx(QStringLiteral("txtProperties")).arg(FTitleCaption) +
                   (FReadOnly ? siLang.Tx(QStringLiteral("txtReadOnly")) : QString()));
    ShowFileFacts();
    ShowCounts();
}

QString TfrmFileProps::HelpKeyword() const
{
    // The index is -1 when no page is current; the general keyword of the dialog is returned then.
    const int page = PageControl->currentIndex();
    return page >= 0 && page < 7 ? QString::fromLatin1(kPageHelp[page]) : QStringLiteral("file-properties");
}

bool TfrmFileProps::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in a notes field is taken here and closes the dialog as Cancel does. reject ends in
    // done, so it has no effect while an icon run is going.
    if ((watched == memComments || watched == memHint) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (watched == imgIcon && event->type() == QEvent::MouseButtonRelease && imgIcon->isEnabled()) {
        Guarded(this, [this] { imgIconClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFileProps::SetRunning(bool running)
{
    // btnRebuildIconsClick switches this on and SyncFinished switches it off. The flag is needed
    // besides the disabled widgets because Escape and the window's close button do not go through
    // them; done and closeEvent check it.
    FRunning = running;
    PageControl->setEnabled(!running);
    btnOK->setEnabled(!running);
    btnCancel->setEnabled(!running);
}

void TfrmFileProps::done(int result)
{
    // accept and reject both end here, so this one test blocks every way of finishing the dialog
    // by result.
    if (FRunning)
        return;
    QDialog::done(result);
}

void TfrmFileProps::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; the dialog must outlast the run that reports back
    // to it.
    if (FRunning) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmFileProps::showEvent(QShowEvent* event)
{
    // The file's size and date are read afresh on showing, and the page visibility is set for the
    // current options.
    ShowFileFacts();
    QDialog::showEvent(event);
}

void TfrmFileProps::ShowFileFacts()
{
    const QFileInfo info(FLocalFile);
    // Shown in KB with two decimals in the user's number format: 1536 bytes give 1.5 with a second
    // zero. Without a local file, or when it is gone, the "not available" text appears.
    lblSize->setText(!FLocalFile.isEmpty() && info.exists()
                         ? siLang.Tx(QStringLiteral("txtKB")).arg(QLocale().toString(double(info.size()) / 1024.0, 'f', 2))
                         : siLang.Tx(QStringLiteral("txtNotAvailable")));
    // A date value below 1 is treated as no date and shown as an empty text.
    if (FDatabase)
        lblModified->setText(FDatabase->LastModified < 1 ? QString()
                                                         : QLocale().toString(fl::DateTimeToQDateTime(FDatabase->LastModified),
                                                                              QLocale::ShortFormat));
    lblIgnoredURLs->setText(QString::number(FTempSites.size()));
    // Pages 2 and 4, Advanced and Backup, are hidden in this mode. Hidden pages keep their loaded
    // values, and SaveToView writes those back.
    const bool beginner = Options().Mode == 1;
    PageControl->setTabVisible(2, !beginner);
    PageControl->setTabVisible(4, !beginner && !IsServer(FCurrentFrame));
}

void TfrmFileProps::ShowIcon()
{
    // A negative index means no image was chosen and shows number 4. Custom images follow at an
    // offset of 135 in the view's list, so custom image 2 is number 137; a custom mark with a
    // negative index still shows 4.
    int index = FImageIndex < 0 ? 4 : FImageIndex;
    if (FImageCustom && FImageIndex >= 0)
        index = FImageIndex + 135;
    if (FCurrentFrame)
        imgIcon->setPixmap(FCurrentFrame->imlMainLarge(index).pixmap(32, 32));
}

void TfrmFileProps::LoadFromView()
{
    FLoading = true;
    // Clears FLoading on every way out, including the EAbort below. A flag left set would make
    // chkboxLowercaseClick and the location box ignore the user.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{FLoading};
    IEntryEditingView* view = FCurrentFrame;
    TPassFile* db = view ? view->WorkingFile() : nullptr;
    // Without a working database there is nothing to show; the exception ends
    // ExecuteFileProperties before the dialog opens.
    if (!db)
        throw EAbort();
    FDatabase = db;
    const TCurFile& cur = view->CurrentFile();
    const bool server = IsServer(view);
    // The caption, file name and location: a remote database shows its address, a cloud one its
    // folder at the service.
    const QString display = cur.DisplayFileName;
    QString caption, fileName, location;
    // The shared part of the cloud cases, which differ only in the folder text. Captures by
    // reference are fine as it is called within this function only.
    auto cloud = [&](const QString& folder) {
        caption = display;
        fileName = QFileInfo(GetLocalCopyPath(cur.LocalFileName)).fileName();
        location = folder;
        FLocalFile = GetLocalCopyPath(display);
    };
    switch (cur.Location) {
    case flInternet:
    case flFRDServer:
        caption = display;
        FLocalFile = GetLocalCopyPath(display);
        fileName = QFileInfo(FLocalFile).fileName();
        location = display;
        // The location is the address without its file name: "host/data/my.db" with a local copy
        // named "my.db" gives "host/data/". Case is ignored because the two spellings may differ.
        if (!fileName.isEmpty())
            location.remove(fileName, Qt::CaseInsensitive);
        break;
    case flDropbox: cloud(QStringLiteral("Dropbox\\Apps\\Ferrolock Keep\\")); break;
    case flGoogleDrive: cloud(QStringLiteral("Google Drive\\Ferrolock Keep\\")); break;
    case flOneDrive: cloud(QStringLiteral("OneDrive\\Ferrolock Keep\\")); break;
    case flBoxNet: cloud(QStringLiteral("Box\\Ferrolock Keep\\")); break;
    case flHiDrive: cloud(QStringLiteral("HiDrive\\Ferrolock Keep\\")); break;
    default:
        fileName = QFileInfo(display).fileName();
        caption = fileName;
        location = QFileInfo(display).absolutePath();
        FLocalFile = display;
        break;
    }
    FTitleCaption = caption;
    setWindowTitle(siLang.Tx(QStringLiteral("txtProperties")).arg(caption));
    edtFileName->setText(fileName);
    edtLocation->setText(location);
    // Image index, custom mark and name are kept as members because the picker changes them
    // together; the database gets them back in SaveToView.
    FImageIndex = db->ImageIndex;
    FImageCustom = db->ImageCustom;
    FImageName = db->ImageName;
    if (view)
        imgIcon->setPixmap(view->imlMainLarge(GetDatabaseImageIndex(*db)).pixmap(32, 32));
    memComments->setPlainText(db->Comments);
    memHint->setPlainText(db->Hint);
    memComments->setReadOnly(!db->CanModify);
    memHint->setReadOnly(!db->CanModify);
    btnChangeAuth->setEnabled(db->CanModify && !server);
    chkCompressed->setChecked(db->Compressed);
    // A server database's ignored websites are the user's own; a local one keeps them in the file.
    FTempSites = server ? SettingsContainer().SitesToIgnoreStatic : db->SitesToIgnore;
    // The record the master-password change works on.
    FTempCurFile = cur;
    ShowCounts();
    // Clamped so that a type outside the three items still selects one.
    cbAuthentication->setCurrentIndex(std::clamp(int(cur.AuthType), 0, 2));
    chkKeepHistory->setChecked(db->KeepHistory);
    seMaxHistory->setValue(db->MaxHistory);
    // The box says "hidden" while the field says "show", so the value is inverted here and again
    // when saved.
    chkPasswordsHidden->setChecked(!db->LastShowEditPass);
    chkPolicyForce->setChecked(db->PolicyForce);
    seMinLength->setValue(db->PolicyMinLength);
    rbAtLeast->setChecked(db->PolicyIncludeAtLeast);
    rbAllSelected->setChecked(!db->PolicyIncludeAtLeast);
    // One bit for each symbol type: 1 lowercase, 2 uppercase, 4 digits, 8 special. A stored 5
    // checks lowercase and digits. SaveToView builds the number with the same bits.
    chkLowercase->setChecked(db->PolicySelectedGroups & 1);
    chkUppercase->setChecked(db->PolicySelectedGroups & 2);
    chkDigits->setChecked(db->PolicySelectedGroups & 4);
    chkSpecial->setChecked(db->PolicySelectedGroups & 8);
    seMinGroups->setValue(db->PolicyMinGroups);
    chkDictionary->setChecked(db->DictionaryCheck);
    chkExcludeChars->setChecked(db->PolicyExcludeBad);
    edtExcludeChars->setText(db->PolicyExcludeBadChars);
    chkMustUseSecondPass->setChecked(db->MustUseSecondPass);
    LoadBackupSettings();
    // The recycle bin: a keep number of 0 deletes at once.
    const bool keep = db->RecycleKeepNumber != 0;
    rbMoveToBin->setChecked(keep);
    rbDeleteImmediately->setChecked(!keep);
    // With deletion at once the field shows 1000 as a starting value, since 0 lies outside its
    // range of 10 to 10000. It is stored only if the user switches to the recycle bin.
    seRecycleKeep->setValue(keep ? db->RecycleKeepNumber : 1000);
    // The entry kinds the database offers.
    for (QCheckBox* box : chkKinds) {
        // The kind's number is its bit: kind 3 is offered when the bit of value 8 is set.
        box->setChecked(db->InfoClasses & (1u << box->property("Tag").toInt()));
        box->setEnabled(db->CanModify && !server);
    }
    // The second password, unless the database or the local policy rules it out.
    const bool hasSecond = !db->Hash.isEmpty();
    // setChecked raises no clicked signal, so loading does not start the password dialogs of
    // chkSecondEyeClick.
    chkSecondEye->setChecked(hasSecond);
    btnSecondEye->setEnabled(hasSecond);
    const bool policyForbids = LocalPolicy().Active && LocalPolicy().ActionPolicy &&
                               !LocalPolicy().ActionPolicy->SecondPassEnabled;
    if (!db->CanSecondPass || policyForbids) {
        chkSecondEye->setEnabled(false);
        btnSecondEye->setEnabled(false);
        pnlSecondPass->setEnabled(false);
    }
    // A server database: authentication, compression, the Content and Advanced pages and the icon
    // are not changed here, and there is no Backup page.
    if (server) {
        cbAuthentication->setEnabled(false);
        btnChangeAuth->setEnabled(false);
        chkCompressed->setEnabled(false);
        tsContent->setEnabled(false);
        PageControl->setTabVisible(4, false);
        tsAdvanced->setEnabled(false);
        imgIcon->setEnabled(false);
    } else {
        imgIcon->setCursor(Qt::PointingHandCursor);
    }
    // Runs after the boxes have their values, as it derives everything from them. On a server
    // database it may enable single fields, but these stay unusable because their page is
    // disabled. FReadOnly is still false here; SetReadOnlyMode comes afterwards.
    UpdateEnabling();
}

void TfrmFileProps::ShowCounts()
{
    if (!FDatabase)
        return;
    TCounts c;
    CountBelow(FDatabase->Passwords(), fl::Date(), c);
    // ChooseCountForms first picks the wording for the three numbers, then arg fills them in the
    // same order. Folders, entries and expired entries must keep this order in both places.
    lblContains->setText(ChooseCountForms(siLang.Tx(QStringLiteral("txtContains")), {c.Folders, c.Entries, c.Expired})
                             .arg(c.Folders)
                             .arg(c.Entries)
                             .arg(c.Expired));
    // Icons and attachments marked for deletion are shown as 0 though the database still holds
    // them. The size is whole KB, rounded down: 2047 bytes are shown as 1.
    lblCustomIcons->setText(QString::number(FDeleteCustomIcons ? 0 : FDatabase->IconsCount()));
    lblAttachments->setText(siLang.Tx(QStringLiteral("txtAttachments"))
                                .arg(FDeleteAttachments ? 0 : c.Attachments)
                                .arg(FDeleteAttachments ? 0 : c.Bytes / 1024));
}

void TfrmFileProps::UpdateEnabling()
{
    // In read-only mode the widgets were disabled one by one; going on here would enable them
    // again at the next change.
    if (FReadOnly)
        return;
    seMaxHistory->setEnabled(chkKeepHistory->isChecked());
    lblMaxHistory->setEnabled(chkKeepHistory->isChecked());
    seRecycleKeep->setEnabled(rbMoveToBin->isChecked());
    seInterval->setEnabled(chkAutoBackup->isChecked());
    lblDays->setEnabled(chkAutoBackup->isChecked());
    cbLocations->setEnabled(chkServer->isChecked());
    btnAddStorage->setEnabled(chkServer->isChecked());
    edtBackupPath->setEnabled(chkLocal->isChecked());
    btnBrowse->setEnabled(chkLocal->isChecked());
    // Without a place the copy would copy nothing and still report a created backup.
    btnCreate->setEnabled((chkServer->isChecked() && cbLocations->currentIndex() >= 0) ||
                          (chkLocal->isChecked() && !edtBackupPath->text().trimmed().isEmpty()));
    const bool force = chkPolicyForce->isChecked();
    // Only the rules that depend on the forced policy are listed. chkDictionary and
    // chkPasswordsHidden stand in the same group but stay usable without it.
    for (QWidget* w : std::initializer_list<QWidget*>{lblMinLength, seMinLength, rbAtLeast, rbAllSelected, seMinGroups,
                                                      chkLowercase, chkUppercase, chkDigits, chkSpecial, chkExcludeChars,
                                                      edtExcludeChars, chkMustUseSecondPass})
        w->setEnabled(force);
}

void TfrmFileProps::chkboxLowercaseClick(QObject* sender)
{
    // Keeps two rules: at least one symbol type is selected, and no more types are demanded than
    // are selected. With three demanded and digits just cleared from three selected types, the
    // number drops to 2.
    if (FLoading)
        return;
    int count = 0;
    for (QCheckBox* b : {chkLowercase, chkUppercase, chkDigits, chkSpecial})
        count += b->isChecked() ? 1 : 0;
    if (count == 0) {
        if (!FReadOnly)
            MessageDlg(this, ProgramTitle(), siLang.Tx(QStringLiteral("txtOneSymbolType")),
                       TDialogIcon::Information);
        // The box just cleared is checked again, which makes the count 1. The sender can also be a
        // radio button or the spin box, and then there is no box to restore.
        if (auto* box = qobject_cast<QCheckBox*>(sender))
            box->setChecked(true);
        count = 1;
    }
    if (seMinGroups->value() > count) {
        // Blocked because valueChanged leads back into this handler.
        const QSignalBlocker block(seMinGroups);
        seMinGroups->setValue(count);
    }
}

void TfrmFileProps::SetReadOnlyMode()
{
    setWindowTitle(windowTitle() + siLang.Tx(QStringLiteral("txtReadOnly")));
    const bool server = IsServer(FCurrentFrame);
    // Text fields become read-only and not disabled, so their content can still be selected and
    // copied. Line edits inside a combo box are left to the combo box.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (!e->parent() || !qobject_cast<QComboBox*>(e->parent()))
            e->setReadOnly(true);
    for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
        e->setReadOnly(true);
    for (QComboBox* c : findChildren<QComboBox*>())
        if (c != cbLocations)
            c->setEnabled(false);
    for (QCheckBox* c : findChildren<QCheckBox*>())
        c->setEnabled(false);
    for (QRadioButton* r : findChildren<QRadioButton*>())
        r->setEnabled(false);
    for (QSpinBox* s : findChildren<QSpinBox*>())
        s->setEnabled(false);
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b == btnOK || b == btnCancel || b == btnAddStorage)
            continue;
        if (b == btnEditURLs && server)
            continue;
        b->setEnabled(false);
    }
    // A QToolButton is no QPushButton, so the loop above has not reached it.
    btnBrowse->setEnabled(false);
    // From here on UpdateEnabling returns at once, which preserves the states set above.
    FReadOnly = true;
}

static bool YesNo(QWidget* owner, const QString& text, TDialogIcon icon = TDialogIcon::Question)
{
    // Only mrYes counts as consent; closing the question is a no.
    return MessageDlg(owner, ProgramTitle(), text, icon, tcbYes | tcbNo) == mrYes;
}

void TfrmFileProps::btnDeleteIconsClick()
{
    if (!YesNo(this, siLang.Tx(QStringLiteral("txtDeleteIcons"))))
        return;
    // Just a mark: the icons are removed in SaveToView, or earlier when an icon run starts.
    // Cancelling the dialog before either keeps them.
    FDeleteCustomIcons = true;
    lblCustomIcons->setText(QStringLiteral("0"));
}

void TfrmFileProps::btnDeleteAttachmentsClick()
{
    if (!YesNo(this, siLang.Tx(QStringLiteral("txtDeleteAttachments"))))
        return;
    FDeleteAttachments = true;
    lblAttachments->setText(siLang.Tx(QStringLiteral("txtAttachments")).arg(0).arg(0));
}

void TfrmFileProps::btnDeleteHistoryClick()
{
    // There is no count to update for the history, so nothing on the page changes; the mark is
    // acted on in SaveToView.
    if (YesNo(this, siLang.Tx(QStringLiteral("txtDeleteHistory"))))
        FDeleteHistory = true;
}

void TfrmFileProps::btnEmptyBinClick()
{
    if (!FDatabase)
        return;
    // The form for one item may not name the number ("this item").
    const int count = FDatabase->TrashCan().Count();
    // replace leaves a text without "%1" as it is, while arg would log a warning about the missing
    // placeholder.
    const QString text = ChooseCountForms(siLang.Tx(QStringLiteral("txtEmptyBin")), {count})
                             .replace(QStringLiteral("%1"), QString::number(count));
    if (YesNo(this, text, TDialogIcon::Warning))
        FDeleteRecycleBin = true;
}

void TfrmFileProps::btnEditURLsClick()
{
    // The editor works on a copy, so cancelling it leaves the pending list unchanged. The list
    // reaches the database or the settings only when the dialog's changes are saved.
    QStringList list = FTempSites;
    QString selected;
    if (!ExecuteListEditor(list, siLang.Tx(QStringLiteral("txtIgnoredSites")),
                           siLang.Tx(QStringLiteral("txtIgnoredSitesHint")), selected, QStringLiteral("ignored-websites")))
        return;
    FTempSites = list;
    lblIgnoredURLs->setText(QString::number(FTempSites.size()));
}

void TfrmFileProps::imgIconClick()
{
    // On a server database the label is disabled already; the test also covers a direct call.
    if (IsServer(FCurrentFrame) || !FCurrentFrame)
        return;
    int index = FImageIndex < 0 ? 4 : FImageIndex;
    bool custom = FImageCustom;
    QString name = FImageName;
    bool rebuild = false;
    const bool chosen = ExecuteIconPicker(FCurrentFrame, index, custom, name, rebuild, false);
    // Handled before the test for a choice, because a rebuild asked for in the picker counts even
    // when no icon was chosen. The image lists must be reloaded before ShowIcon reads from them.
    if (rebuild) {
        FCurrentFrame->LoadImageLists();
        FCurrentFrame->SetModified(true);
    }
    if (!chosen)
        return;
    FImageIndex = index;
    FImageCustom = custom;
    FImageName = name;
    ShowIcon();
}

void TfrmFileProps::btnChangeAuthClick()
{
    if (!FDatabase || !FCurrentFrame)
        return;
    // The local policy may forbid changing the master password this soon (shown, then EAbort).
    // After a change accepted in this dialog its copies hold the type and history in force.
    if (FTempWorkingFileCreated)
        CheckChangePassMinAge(FTempCurFile, *FTempWorkingFile);
    else
        CheckChangePassMinAge(FCurrentFrame->CurrentFile(), *FDatabase);
    // The change works on copies; once a change was accepted they keep its new key until OK.
    if (!FTempWorkingFile)
        FTempWorkingFile = std::make_unique<TPassFile>();
    // The fields are passed as they stand now, since notes and hint typed in this dialog have not
    // reached the database yet. If the change is accepted they are copied back from the working
    // file.
    FTempWorkingFile->Comments = memComments->toPlainText();
    FTempWorkingFile->Hint = memHint->toPlainText();
    FTempWorkingFile->Hash = FDatabase->Hash;
    FTempWorkingFile->FingerPrint = FDatabase->FingerPrint;
    const TCurFile& cur = FCurrentFrame->CurrentFile();
    // Taken from the view only until the first accepted change. A second change in the same dialog
    // therefore starts from the new key and settings of the first, not from those still on disk.
    if (!FTempWorkingFileCreated) {
        // The wizard checks the new password against the database's own history and records it
        // there; the database takes the copy only when the change is written.
        FTempWorkingFile->MPHistoryItems().Assign(FDatabase->MPHistoryItems());
        FTempCurFile.Key = cur.Key;
        FTempCurFile.AuthType = cur.AuthType;
        FTempCurFile.EncType = cur.EncType;
        FTempCurFile.KDFType = cur.KDFType;
        FTempCurFile.KDFIterations = cur.KDFIterations;
        FTempCurFile.KDFSalt = cur.KDFSalt;
    }
    // Accepted: notes and hint as the change left them. Cancelled before any accepted change: the
    // database copy goes.
    if (ExecuteChangePass(FTempWorkingFile.get(), FTempCurFile, FNewDatabase)) {
        memComments->setPlainText(FTempWorkingFile->Comments);
        memHint->setPlainText(FTempWorkingFile->Hint);
        FTempWorkingFileCreated = true;
        // Shows the new type although nothing is written yet. The flag set before makes
        // ExecuteFileProperties save even when the dialog is then cancelled.
        cbAuthentication->setCurrentIndex(std::clamp(int(FTempCurFile.AuthType), 0, 2));
    } else if (!FTempWorkingFileCreated) {
        FTempWorkingFile.reset();
    }
}

void TfrmFileProps::chkSecondEyeClick()
{
    if (!FDatabase)
        return;
    const QSignalBlocker block(chkSecondEye);
    // The click has already switched the box, so checked means that a second password is wanted.
    // Each branch that is not carried through sets the box back.
    if (chkSecondEye->isChecked()) {
        QString password;
        if (RunSecondPasswordDialog(this, FDatabase->Hash, password)) {
            FNewSecondPassword = password;
            FMustChangeSecondPassword = true;
        } else {
            // Cancelled: the box goes back to off and an empty password is noted as pending. This
            // also drops a password entered earlier in this dialog, so that what is saved agrees
            // with the box.
            FNewSecondPassword.clear();
            FMustChangeSecondPassword = true;
            chkSecondEye->setChecked(false);
        }
    } else {
        // The removal needs the current second password.
        if (!FDatabase->Hash.isEmpty() && !AskDatabaseSecondPassword(FDatabase)) {
            chkSecondEye->setChecked(true);
        } else {
            TTaskDialog dialog;
            dialog.Caption = ProgramTitle();
            dialog.Title = siLang.Tx(QStringLiteral("txtRemoveSecondTitle"));
            dialog.Text = siLang.Tx(QStringLiteral("txtRemoveSecondText"));
            dialog.Buttons.push_back({siLang.Tx(QStringLiteral("txtRemove")), mrYes, true});
            dialog.CommonButtons = tcbCancel;
            dialog.MainIcon = TDialogIcon::Warning;
            dialog.Execute(this);
            // The removal is only noted; SaveToView changes the stored hash. Any other answer
            // checks the box again.
            if (dialog.ModalResult == mrYes) {
                FNewSecondPassword.clear();
                FMustChangeSecondPassword = true;
            } else {
                chkSecondEye->setChecked(true);
            }
        }
    }
    // Done once at the end for all outcomes, so the button for changing the password follows the
    // box's final state.
    btnSecondEye->setEnabled(chkSecondEye->isChecked());
}

void TfrmFileProps::btnSecondEyeClick()
{
    if (!FDatabase)
        return;
    QString password;
    // A cancelled dialog keeps what was pending before, be it an earlier password or no change.
    if (RunSecondPasswordDialog(this, FDatabase->Hash, password)) {
        FNewSecondPassword = password;
        FMustChangeSecondPassword = true;
    }
}

void TfrmFileProps::LoadBackupSettings()
{
    const TPassFile& db = *FDatabase;
    chkAutoBackup->setChecked(db.BackupInterval > 0);
    // An interval of 0 means no automatic backup. The field then shows 1, its lowest value, while
    // the unchecked box makes SaveBackupSettings store 0 again.
    seInterval->setValue(db.BackupInterval > 0 ? db.BackupInterval : 1);
    edtBackupPath->setText(db.BackupPath);
    FFileStorage.clear();
    // BackupDisplayName holds the UUID of a location. It is looked up before BuildLocations runs,
    // which selects the entry named by FFileStorage; an unknown UUID leaves that empty and the
    // first location gets selected.
    if (TFileStorageItem* item = SettingsContainer().BackupLocations.FindByUuid(db.BackupDisplayName))
        FFileStorage = item->UUID;
    BuildLocations();
    chkServer->setChecked(!db.BackupDisplayName.isEmpty());
    chkLocal->setChecked(!db.BackupPath.isEmpty());
}

void TfrmFileProps::BuildLocations()
{
    // The former value is kept and restored because LoadFromView calls this while already loading,
    // and its own flag must stay set afterwards. From btnAddStorageClick it returns to false.
    const bool loading = FLoading;
    FLoading = true;
    cbLocations->clear();
    int selected = -1;
    const TFileStorageItems& items = SettingsContainer().BackupLocations;
    for (int i = 0; i < items.Count(); ++i) {
        const TFileStorageItem* item = items.Items(i);
        if (item->LocationID != kInternetServerId)
            continue;
        cbLocations->addItem(CatalogueIcon(TIconSet::Main, StorageLocationImageIndex(item->LocationID)), item->Title,
                             item->UUID);
        // The position in the box is counted, not taken from i, since locations with another id
        // have been skipped.
        if (item->UUID.compare(FFileStorage, Qt::CaseInsensitive) == 0)
            selected = cbLocations->count() - 1;
    }
    if (selected < 0 && cbLocations->count() > 0)
        selected = 0;
    // With no location at all the index is -1 and the current data is empty, so FFileStorage
    // becomes empty too. It is read back here because the signal handler does not set it during
    // loading.
    cbLocations->setCurrentIndex(selected);
    FFileStorage = cbLocations->currentData().toString();
    FLoading = loading;
}

void TfrmFileProps::SaveBackupSettings()
{
    TPassFile& db = *FDatabase;
    // A part switched off is stored as an empty text or a 0, which LoadBackupSettings reads as an
    // unchecked box. No separate on and off flags are kept.
    db.BackupDisplayName = chkServer->isChecked() && cbLocations->currentIndex() >= 0
                               ? cbLocations->currentData().toString()
                               : QString();
    db.BackupPath = chkLocal->isChecked() ? edtBackupPath->text() : QString();
    db.BackupInterval = chkAutoBackup->isChecked() ? seInterval->value() : 0;
}

void TfrmFileProps::btnAddStorageClick()
{
    auto item = std::make_unique<TFileStorageItem>();
    item->UUID = NewFingerPrint();
    item->LocationID = kInternetServerId;
    // An abort ends quietly and another failure is shown. In both cases, as on cancel, the new
    // item is freed with its unique_ptr and the list of locations is unchanged.
    try {
        if (!ExecuteInternetProfile(*item, true))
            return;
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& e) {
        MessageDlg(this, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
        return;
    }
    // Read before the item is moved into the list, after which the pointer is empty.
    // BuildLocations then selects the new location by this UUID.
    FFileStorage = item->UUID;
    SettingsContainer().BackupLocations.Add(std::move(item));
    BuildLocations();
    if (IManager* manager = EditingManager())
        manager->BuildLocations();
    UpdateEnabling();
}

void TfrmFileProps::btnBrowseClick()
{
    // Starts in the folder already entered if it exists, otherwise in the starting folder for
    // backups.
    const QString start = QFileInfo(edtBackupPath->text()).isDir() ? edtBackupPath->text()
                                                                    : FileDialogStart(QStringLiteral("BackupFolder"));
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), start);
    if (!folder.isEmpty())
        edtBackupPath->setText(folder);
}

void TfrmFileProps::btnCreateClick()
{
    if (!FDatabase || !FCurrentFrame)
        return;
    // A backup copy needs the right to save the database.
    if (!dmStorage || !dmStorage->CheckPolicy(FDatabase, arRightS, false))
        return;
    // The copy uses the page's settings; they stay even when the dialog is cancelled.
    SaveBackupSettings();
    QString name = FCurrentFrame->CurrentFile().DisplayFileName;
    QString error;
    if (MakeBackupCopy(FDatabase, name, error, false))
        MessageDlg(this, ProgramTitle(), siLang.Tx(QStringLiteral("txtBackupCreated")).arg(name),
                   TDialogIcon::Information);
    else
        MessageDlg(this, ProgramTitle(), siLang.Tx(QStringLiteral("txtBackupError")) + u'\n' + error,
                   TDialogIcon::Warning);
}

void TfrmFileProps::SaveToView()
{
    IEntryEditingView* view = FCurrentFrame;
    TPassFile* db = view ? view->WorkingFile() : nullptr;
    // The view may have another database by now, or none. Writing goes on only if it is still the
    // one the widgets were loaded from and it may be changed.
    if (!db || db != FDatabase || !db->CanModify)
        return;
    const bool server = IsServer(view);
    db->Comments = memComments->toPlainText();
    db->Hint = memHint->toPlainText();
    db->KeepHistory = chkKeepHistory->isChecked();
    db->MaxHistory = seMaxHistory->value();
    db->PolicyForce = chkPolicyForce->isChecked();
    db->PolicyMinLength = seMinLength->value();
    db->PolicyIncludeAtLeast = rbAtLeast->isChecked();
    // Lowercase and digits give 1 | 4 = 5, the reverse of the tests in LoadFromView.
    db->PolicySelectedGroups = (chkLowercase->isChecked() ? 1 : 0) | (chkUppercase->isChecked() ? 2 : 0) |
                               (chkDigits->isChecked() ? 4 : 0) | (chkSpecial->isChecked() ? 8 : 0);
    db->PolicyMinGroups = seMinGroups->value();
    db->DictionaryCheck = chkDictionary->isChecked();
    db->MustUseSecondPass = chkMustUseSecondPass->isChecked();
    db->PolicyExcludeBad = chkExcludeChars->isChecked();
    // The characters are stored only while the rule is on, so switching it off keeps the former
    // list for later use.
    if (chkExcludeChars->isChecked())
        db->PolicyExcludeBadChars = edtExcludeChars->text();
    db->LastShowEditPass = !chkPasswordsHidden->isChecked();
    // Deletions confirmed on the Content page happen only now.
    if (FDeleteHistory)
        db->ClearHistory();
    if (FDeleteAttachments)
        db->ClearAttachments();
    if (FDeleteCustomIcons)
        db->ClearIcons();
    // Goes through the main view where there is one, so the bin is emptied the way the view does
    // it.
    if (FDeleteRecycleBin)
        ClearBin(view, *db);
    if (server)
        SettingsContainer().SitesToIgnoreStatic = FTempSites;
    else
        TPassFile::SetNameList(db->SitesToIgnore, FTempSites);
    db->Compressed = chkCompressed->isChecked();
    // Each unchecked kind clears its bit; bits without a box stay set.
    uint32_t kinds = 0x7FFFFFFFu;
    // Starting from 0x7FFFFFFF, unchecking kind 2 clears the bit of value 4 and leaves 0x7FFFFFFB.
    for (QCheckBox* box : chkKinds)
        if (!box->isChecked())
            kinds &= ~(1u << box->property("Tag").toInt());
    db->InfoClasses = kinds;
    db->ImageIndex = FImageIndex;
    db->ImageCustom = FImageCustom;
    db->ImageName = FImageName;
    // A changed second password: its hash is stored and its key cached, then wiped here.
    if (FMustChangeSecondPassword) {
        QString hash;
        TKey128 key{};
        // Fills both hash and key from the new password. An empty hash gets no cache entry, and
        // one already cached is not added twice.
        MakeSecondPassKey(FNewSecondPassword, hash, key);
        db->Hash = hash;
        if (!hash.isEmpty() && !SecondPassKeyCache().Contains(hash))
            SecondPassKeyCache().Add(hash, key);
        fl::SecureZero(key.data(), key.size());
    }
    // A master-password change made in the dialog: the view's record and the database take the new
    // key and settings, and the view writes them (everything back when that fails).
    if (FTempWorkingFileCreated) {
        if (auto* main = dynamic_cast<TMainView*>(view)) {
            // Holds the old values for the way back, so it must be built before the first field
            // below is overwritten.
            const TAuthenticationState old(main->CurFile, *db);
            main->CurFile.Key = FTempCurFile.Key;
            main->CurFile.AuthType = FTempCurFile.AuthType;
            main->CurFile.EncType = FTempCurFile.EncType;
            main->CurFile.KDFType = FTempCurFile.KDFType;
            main->CurFile.KDFIterations = FTempCurFile.KDFIterations;
            main->CurFile.KDFSalt = FTempCurFile.KDFSalt;
            db->AuthType = FTempCurFile.AuthType;
            db->EncType = FTempCurFile.EncType;
            db->KDFType = FTempCurFile.KDFType;
            db->KDFIterations = FTempCurFile.KDFIterations;
            if (FTempWorkingFile)
                db->MPHistoryItems().Assign(FTempWorkingFile->MPHistoryItems());
            if (TFLIniFile* ini = OptionsIniFile()) {
                try {
                    SaveSettings(*ini);
                    ini->UpdateFile();
                } catch (...) {
                    // The options are written again when the program ends.
                }
            }
            // Comes after record, database and password history have been updated, since it writes
            // what they hold, and gets the old state for the case of failure.
            main->CommitAuthenticationChange(old, FNewDatabase);
        }
    }
    SaveBackupSettings();
    // 0 stands for immediate deletion; LoadFromView turns it back into the radio button.
    db->RecycleKeepNumber = rbDeleteImmediately->isChecked() ? 0 : seRecycleKeep->value();
}

// ---------------------------------------------------------------------------------------------
// The icon run

void TfrmFileProps::btnRebuildIconsClick()
{
    // A run belonging to another dialog also counts, as there is one run for the whole program.
    if (!FDatabase || !FCurrentFrame || CurrentRun())
        return;
    auto* window = new TfrmInternetDlg(this);
    PrepareIconRunWindow(*window);
    RunWindow() = window;
    // The flag is shared with other transfers; one left set by an earlier Cancel would end this
    // run at its first step.
    GAbort = false;
    // The upper bound is at least 1 because a range from 0 to 0 makes QProgressBar show an endless
    // busy state.
    window->ProgressBar1->setRange(0, std::max(1, FDatabase->PasswordsCount()));
    window->ProgressBar1->setValue(0);
    window->show();
    // The dialog stays locked while the run works.
    SetRunning(true);
    window->Label1->setText(LangText("TfrmFileProps", "txtUpdatingIcons"));
    window->Label2->clear();
    // Custom icons marked for deletion go now, before the run adds new ones.
    if (FDeleteCustomIcons) {
        // This is not undone by Cancel in the dialog. The mark is cleared as well, or SaveToView
        // would later delete the icons the run has just added.
        FDatabase->ClearIcons();
        FDeleteCustomIcons = false;
    }
    // No owner is kept here: the run registers itself, and either SyncFinished or StopAndWait
    // frees it. The entries are copied on this thread before the worker starts.
    auto* run = new TUpdateIconsThread(this, FCurrentFrame, TUpdateIconsThread::Snapshot(*FDatabase));
    run->Start();
}

TUpdateIconsThread::TUpdateIconsThread(TfrmFileProps* form, IEntryEditingView* view, std::vector<TWebEntry> entries)
    : FForm(form), FView(view), FEntries(std::move(entries))
{
    CurrentRun() = this;
}

TUpdateIconsThread::~TUpdateIconsThread()
{
    // The worker uses members of this object and a QThread must not be deleted while running, so
    // it is waited for first.
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
    if (CurrentRun() == this)
        CurrentRun() = nullptr;
}

int& TUpdateIconsThread::PauseMs()
{
    // Returned by reference, so the pause can be changed for the process; Execute reads it anew
    // for each site and treats a negative value as 0.
    static int pause = 100;
    return pause;
}

std::vector<TUpdateIconsThread::TWebEntry> TUpdateIconsThread::Snapshot(TPassFile& database)
{
    std::vector<TWebEntry> entries;
    WalkWebEntries(database.Passwords(), entries);
    return entries;
}

void TUpdateIconsThread::Start()
{
    // Only Execute runs on the new thread. This object stays with the GUI thread, so calls posted
    // to it with invokeMethod are carried out there, where widgets and database may be touched.
    FThread = QThread::create([this] { Execute(); });
    FThread->setObjectName(QStringLiteral("UpdateIconsThread"));
    // Cancel in the transfer dialog sets the shared flag; the worker and its download read ours.
    if (TfrmInternetDlg* window = RunWindow())
        connect(window->btnCancel, &QPushButton::clicked, this, [this] { Abort(); });
    FThread->start();
}

// Runs on the worker thread. For each site it posts a progress step, downloads the icon, posts its
// storing, and then waits for the pause and that answer.
void TUpdateIconsThread::Execute()
{
    // One connection and one look at the cache folder for the whole run.
    TWebsiteIconFetcher fetcher;
    for (const TWebEntry& entry : FEntries) {
        // Looked at before each site, so nothing more is requested after an abort.
        if (FAbort)
            break;
        // The progress step with its look at Cancel, posted: the GUI thread shows it while
        // the download runs, and a Cancel it sees there ends that download through the flag.
        QMetaObject::invokeMethod(this, [this, url = entry.URL] {
            // This part runs on the GUI thread. The address was copied into the call, so it does
            // not depend on how far the worker has got.
            if (FTerminate || GAbort) {
                Abort();
                FTerminate = true;
                return;
            }
            FURL = url;
            ++FCount;
            SyncProgress();
        }, Qt::QueuedConnection);
        QString cache;
        try {
            // A failed download must not end the thread: the empty result counts the site as
            // failed and the next one follows.
            cache = fetcher.Fetch(entry.URL, &FAbort);
        } catch (...) {
            cache.clear();
        }
        // A download that Cancel stopped counts for nothing; one that arrived is kept.
        if (cache.isEmpty() && FAbort)
            break;
        // The pause keeps the service's answer and the next request apart, so it starts with the
        // answer; the picture's check and the icon's addition on the GUI thread run within it.
        // The next site waits for both the pause and the GUI's answer (Cancel ends both).
        const auto pauseEnd = fetcher.Answered() + std::chrono::milliseconds(std::max(0, PauseMs()));
        {
            // Reset before the call is posted. Done after it, the answer could arrive first and be
            // erased, and the wait below would not end.
            std::lock_guard<std::mutex> lock(FPauseMutex);
            FAnswered = false;
        }
        QMetaObject::invokeMethod(this, [this, fingerPrint = entry.FingerPrint, cache] {
            const int index = cache.isEmpty() ? -1 : SyncApply(fingerPrint, cache);
            if (index == -1)
                ++FFailed;
            else
                ++FSuccess;
            if (GAbort)
                Abort();
            {
                std::lock_guard<std::mutex> lock(FPauseMutex);
                FAnswered = true;
            }
            FPauseWake.notify_all();
        }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(FPauseMutex);
        // The answer alone does not end this first wait; only the time or an abort does. With a
        // pause of 100 ms and an answer after 30 ms the next site starts at 100 ms, with an answer
        // after 250 ms at about 250 ms.
        FPauseWake.wait_until(lock, pauseEnd, [this] { return FAbort.load(); });
        FPauseWake.wait(lock, [this] { return FAnswered || FAbort.load(); });
    }
    // Queued behind the last answer, so the counts are complete when it runs.
    QMetaObject::invokeMethod(this, [this] { SyncFinished(); }, Qt::BlockingQueuedConnection);
}

void TUpdateIconsThread::Abort()
{
    // Called from the GUI thread; the flag is set first, so that it holds when a waiting worker is
    // woken and tests its condition.
    FAbort = true;
    // Taken once, so that a worker about to wait sees the flag or gets the wake-up.
    { std::lock_guard<std::mutex> lock(FPauseMutex); }
    FPauseWake.notify_all();
}

int TUpdateIconsThread::SyncApply(const QString& fingerPrint, const QString& cacheFile)
{
    // A run being stopped must not change the database any more, though calls already posted are
    // still carried out.
    if (FStopping || !FView)
        return -1;
    TPassFile* db = FView->WorkingFile();
    // Looked up at the moment of use, since the entry may have been deleted during the download. A
    // missing one counts as failed.
    TInfo2Item* entry = db ? db->FindItem(fingerPrint) : nullptr;
    if (!entry)
        return -1;
    return ApplyWebsiteIcon(FView, entry, cacheFile);
}

void TUpdateIconsThread::SyncProgress()
{
    if (GAbort) {
        Abort();
        FTerminate = true;
        return;
    }
    if (TfrmInternetDlg* window = RunWindow()) {
        // Limited to the maximum, because the bar's range was fixed before the run and the count
        // could pass it.
        window->ProgressBar1->setValue(std::min(FCount, window->ProgressBar1->maximum()));
        window->Label2->setText(FURL);
    }
}

void TUpdateIconsThread::SyncFinished()
{
    // Set first: the message below runs an event loop, and StopFilePropertiesRuns must not try to
    // stop a run that has reached this point.
    FFinished = true;
    TfrmFileProps* form = FForm;
    if (form) {
        // The dialog has to be unlocked before StopAndWait calls reject, which done would
        // otherwise ignore. The counts then include the new icons.
        form->SetRunning(false);
        form->ShowCounts();
    }
    if (TfrmInternetDlg* window = RunWindow()) {
        // Forgotten before it is hidden and deleted, so no later step finds a window about to go.
        // deleteLater is used because one of its own events may still be in progress.
        RunWindow() = nullptr;
        window->hide();
        window->deleteLater();
    }
    // Cleared so that a Cancel meant for this run does not stop the next transfer.
    GAbort = false;
    if (!FStopping && FView && FView->WorkingFile()) {
        // The view shows the new icons; the database has changed.
        FView->LoadImageLists();
        FView->SetModified(true);
        // If no icon was updated there is no message, even when sites failed.
        if (FSuccess > 0)
            MessageDlg(form, ProgramTitle(),
                       ChooseCountForms(LangText("TfrmFileProps", "txtIconsUpdated"), {FSuccess, FFailed}).arg(FSuccess).arg(FFailed),
                       TDialogIcon::Information);
    }
    // The run frees itself once the worker has left; a stopped run is freed by the stopper.
    if (!FStopping)
        deleteLater();
}

void TUpdateIconsThread::StopAndWait()
{
    // Set before the worker is told to end: posted calls then leave the database alone, and
    // SyncFinished neither shows a message nor schedules its own deletion.
    FStopping = true;
    Abort();
    FTerminate = true;
    // The worker may be waiting in a hand-back: keep serving them until it has ended.
    while (!FFinished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (FThread)
        FThread->wait();
    // The database goes: the dialog on it closes as well.
    if (TfrmFileProps* form = FForm)
        form->reject();
    // The object is gone after this line, so a caller must not use its pointer again.
    delete this;
}

void StopFilePropertiesRuns(IEntryEditingView* view)
{
    // A null view stops the run whatever view it belongs to. A finished run is left alone because
    // it frees itself.
    TUpdateIconsThread* run = CurrentRun();
    if (run && (!view || run->View() == view) && !run->Finished())
        run->StopAndWait();
}

TfrmInternetDlg* IconRunProgressWindow() { return RunWindow(); }

void PrepareIconRunWindow(TfrmInternetDlg& window)
{
    // Wide enough for the text; a long address is cut rather than widening the window.
    window.setMinimumWidth(460);
    // Ignoring the width hint lets the label shrink below its text.
    window.Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    window.Label2->setMinimumWidth(0);
}

// ---------------------------------------------------------------------------------------------

bool ExecuteFileProperties(IEntryEditingView* view, int page)
{
    if (!view || !view->WorkingFile())
        return false;
    TModalDialogGuard modal;
    TfrmFileProps dialog(view->ViewWidget());
    // Must be set before LoadFromView, which takes database and file record from this view.
    dialog.FCurrentFrame = view;
    dialog.PageControl->setCurrentIndex(std::clamp(page, 0, 6));
    // Set by hand because currentChanged is not emitted when the wanted page is already the
    // current one, as with page 0.
    dialog.setProperty("HelpKeyword", dialog.HelpKeyword());
    dialog.LoadFromView();
    TPassFile* db = dialog.FDatabase;
    const TCurFile& cur = view->CurrentFile();
    const bool readOnly = !db->CanModify || cur.IsReadOnly;
    // After LoadFromView, since that sets the title and the enabled states which read-only mode
    // then builds on.
    if (readOnly)
        dialog.SetReadOnlyMode();
    // Closing stops an icon run still going. A master-password change made in the dialog counts even
    // on Cancel.
    const bool ok = dialog.exec() == QDialog::Accepted;
    StopFilePropertiesRuns(view);
    bool result = ok || dialog.FTempWorkingFileCreated;
    // The database may have gone (a lock) while the dialog was open.
    if (view->WorkingFile() != db)
        return false;
    const bool server = IsServer(view);
    // A server database must take the changes; a read-only one still keeps the user's ignored
    // websites.
    if (result && !readOnly) {
        // Comes before the server call, which is handed the same database object and so sends the
        // values just stored.
        dialog.SaveToView();
        if (server) {
            IManager* manager = EditingManager();
            if (!manager || !manager->UpdateDatabase(cur, db)) {
                MessageDlg(view->ViewWidget(), LangText("TfrmFileProps", "txtServerUpdateError"),
                           ServerFailureText(manager, LangText("TfrmFileProps", "txtNotStored")),
                           TDialogIcon::Warning);
                // The caller learns that the server did not take the changes. The local object has
                // already been changed by SaveToView.
                result = false;
            }
        }
    } else if (ok && server && readOnly) {
        // These websites live in the user's settings and not in the database, so they can be kept
        // without the right to modify it, though only on OK.
        SettingsContainer().SitesToIgnoreStatic = dialog.FTempSites;
    }
    return result;
}
