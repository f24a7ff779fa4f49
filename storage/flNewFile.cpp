/*
 * Shows a three-page wizard for a new password database (name and location, protection, comments
 * and hint) and then creates the file. Next validates the page shown and moves on only if nothing
 * was thrown; on the last page it closes the dialog, and ShowNewFileWizard has CreateDatabaseFile
 * read the fields of the form, which still exists. The first page's check stores the chosen
 * location in FFileStorage and FCurFile and the names found there in FExistingFiles, and the later
 * steps rely on all three. Databases for cloud and internet locations are written to a local-copy
 * folder first and uploaded from it.
 */
#include "storage/flNewFile.h"
#include "services/flListCommands.h"
#include "storage/flInternetProgress.h"

#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flKeyFiles.h"
#include "services/flModalDialogs.h"
#include "services/flFileStorage.h"
#include "services/flIconCatalogue.h"
#include "services/flLocalPolicy.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "server/flManager.h"
#include "shell/flMainFrame.h"
#include "shell/flRequiredRoutine.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flPasswordForms.h"
#include "tools/flEasyPwdGenerator.h"
#include "tools/flExtKeyGenerator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

#include <cerrno>

namespace {

// The wizard now on screen, null at other times. It points to a local variable of
// ShowNewFileWizard, which resets it before the form is destroyed.
TfrmNewFile* GWizard = nullptr;

// Folder for the new file of a local location: its current folder, expanded.
QString LocalFolderOf(TFileStorageItem* location)
{
    // Callers that touch the disk pass the result through ExpandLocationPath themselves; the
    // display name is built from it as it is.
    QString folder = location->GetCurrentPath();
    if (folder.isEmpty()) folder = location->Path;
    return folder;
}

// Internet locations are not counted here: they go through the local copy too, but are named and
// uploaded by other calls, so CreateDatabaseFile handles them apart.
bool IsCloudFileLocation(TFileLocation location)
{
    return location == flDropbox || location == flGoogleDrive || location == flOneDrive || location == flBoxNet ||
           location == flHiDrive;
}

// The manager on the Home tab, which connects cloud locations and transfers their files.
TfrmManager* HomeManager()
{
    TfrmMain* main = MainWindow();
    // Null without a main window or with a manager of another type. The add-storage menu then does
    // nothing, while listing and uploading files throw.
    return main ? dynamic_cast<TfrmManager*>(main->Manager()) : nullptr;
}

// The local-copy folder and the display scheme of a cloud location's files.
std::pair<QString, QString> CloudNames(uint32_t id)
{
    const TLocalCopyFolders& f = LocalCopyFolders();
    // The choice goes by location id because two OneDrive ids share one folder and scheme. An
    // unknown id gives two empty strings, and CreateDatabaseFile treats an empty folder as a
    // missing local-copy folder.
    switch (id) {
    case LocationIdDropbox: return {f.Dropbox, flScheme::Dropbox};
    case LocationIdGoogleDrive: return {f.GoogleDrive, flScheme::GDrive};
    case LocationIdOneDrive:
    case LocationIdOneDrive4B: return {f.OneDrive, flScheme::OneDrive};
    case LocationIdBox: return {f.Box, flScheme::Box};
    case LocationIdHiDrive: return {f.HiDrive, flScheme::HiDrive};
    default: return {};
    }
}

QString JoinPath(const QString& folder, const QString& name)
{
    // A folder that ends in either kind of separator gets no second one: "D:/db/" and "D:/db" both
    // give "D:/db/a.frle" for "a.frle".
    if (folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder + name;
    return folder + u'/' + name;
}

} // namespace

// These are the printable characters Windows refuses in file names; they are dropped on other
// platforms as well.
bool IsForbiddenNameChar(QChar c) { return QStringLiteral("\"*/:<>?\\|").contains(c); }

QString FilterDatabaseName(const QString& name)
{
    QString out;
    for (QChar c : name)
        if (!IsForbiddenNameChar(c)) out += c;
    return out;
}

// Only the part from the last dot on is exchanged: with ".frle", "my.old.db" becomes
// "my.old.frle". A name without a dot gets the extension appended, so "my" becomes "my.frle".
QString ReplaceNameExtension(const QString& name, const QString& extension)
{
    const int dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.left(dot)) + extension;
}

TfrmNewFile* NewFileWizardForm() { return GWizard; }

// Returns a reference, so assigning to it swaps the dialog that btnExtKeyFileClick opens. A
// replacement has to keep the contract: true when a file was chosen, with its path in the string,
// which on entry holds the file to start from or nothing.
std::function<bool(QWidget*, QString&)>& TfrmNewFile::OpenKeyDialogProbe()
{
    static std::function<bool(QWidget*, QString&)> probe = [](QWidget* parent, QString& fileName) {
        QFileDialog dlg(parent, QString(),
                        FileDialogStart(QStringLiteral("KeyFile"), fileName.isEmpty() ? QString() : QFileInfo(fileName).path()),
                        LangText("TfrmNewFile", "txtKeyFileFilter"));
        return ExecKeyFileDialog(dlg, fileName);
    };
    return probe;
}

// Builds the pages in the order of the card numbers that UpdateActions and ValidateWizardPage
// switch on, so a page put in between shifts the cases there. Signals are connected once the
// widgets of all pages exist, because the slots read widgets across pages, and the texts come last
// because UpdateTexts reads the card stack and the password box.
TfrmNewFile::TfrmNewFile(QWidget* owner)
    : TfrmDialogTemplate(owner), siLang(std::make_unique<TLangTexts>(QStringLiteral("TfrmNewFile"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("frmNewFile"));
    setProperty("HelpKeyword", QStringLiteral("db-manager-new-db"));

    CardPanel1 = new QStackedWidget(this);
    CardPanel1->setObjectName(QStringLiteral("CardPanel1"));
    FormLayout()->addWidget(CardPanel1, 1);

    // Welcome.
    {
        QVBoxLayout* l = AddWizardCard(CardPanel1, "tsWelcome", tsWelcome);
        AddWizardHeading(l, "lblWelcomeTitle", "lblWelcomeText");
        auto* form = new QFormLayout;
        edbListName = new QLineEdit(tsWelcome);
        edbListName->setObjectName(QStringLiteral("edbListName"));
        form->addRow(Make<QLabel>(tsWelcome, "lblListName"), edbListName);
        auto* row = new QHBoxLayout;
        cbLocation = new QComboBox(tsWelcome);
        cbLocation->setObjectName(QStringLiteral("cbLocation"));
        btnAddStorage = new QPushButton(tsWelcome);
        btnAddStorage->setObjectName(QStringLiteral("btnAddStorage"));
        popAddStorage = new QMenu(btnAddStorage);
        popAddStorage->setObjectName(QStringLiteral("popAddStorage"));
        for (const char* name : {"acAddInternet", "acAddDropbox", "acAddGDrive", "acAddOneDrive", "acAddOneDrive4B",
                                 "acAddBox", "acAddHiDrive"}) {
            // Each entry only forwards to the manager's action, looked up at the moment of the
            // click, so the wizard can be built before a manager exists.
            QAction* a = Named(popAddStorage->addAction(QString()), name);
            // One entry is named differently here than in the manager: "acAddGDrive" triggers
            // "acAddGoogleDrive". The others share their names.
            const QString action = QString::fromLatin1(name) == u"acAddGDrive" ? QStringLiteral("acAddGoogleDrive")
                                                                                : QString::fromLatin1(name);
            connect(a, &QAction::triggered, this, [this, action] {
                TfrmManager* m = HomeManager();
                QAction* add = m ? m->Action(action) : nullptr;
                if (!add) return;
                // Triggering an action returns no result, so the number of locations tells whether
                // one was added. With 3 before and 4 after, the new one is item 3; after a cancel
                // the count is unchanged and the former choice stays.
                const qsizetype before = AppSettings ? AppSettings->StorageLocations.Count() : 0;
                add->trigger();
                // The new location becomes the wizard's choice.
                if (AppSettings && AppSettings->StorageLocations.Count() > before)
                    FFileStorage = AppSettings->StorageLocations.Items(AppSettings->StorageLocations.Count() - 1);
                // Selects FFileStorage in the list, so it has to come after the assignment above.
                BuildLocations();
            });
        }
        connect(btnAddStorage, &QPushButton::clicked, this,
                [this] { popAddStorage->popup(btnAddStorage->mapToGlobal(btnAddStorage->rect().bottomLeft())); });
        row->addWidget(cbLocation, 1);
        row->addWidget(btnAddStorage);
        form->addRow(Make<QLabel>(tsWelcome, "lblLocation"), row);
        l->addLayout(form);
        l->addStretch(1);
    }

    // Encryption.
    {
        QVBoxLayout* l = AddWizardCard(CardPanel1, "tsEncryption", tsEncryption);
        AddWizardHeading(l, "lblEncryptionTitle", "lblEncryptionText");
        auto* form = new QFormLayout;
        cbAuthenticationType = new QComboBox(tsEncryption);
        cbAuthenticationType->setObjectName(QStringLiteral("cbAuthenticationType"));
        // The entries start without text; what counts is their position. It is passed to
        // AuthUsesPassword and AuthUsesKeyFile and cast to TAuthenticationType when the file is
        // made, so the order must agree with that type.
        cbAuthenticationType->addItems({QString(), QString(), QString()});
        form->addRow(Make<QLabel>(tsEncryption, "lblAuthenticationType"), cbAuthenticationType);
        // Tool buttons show a symbol; their tool tips come from the language data.
        auto tool = [](QWidget* page, const char* name, const QString& text) {
            auto* b = Make<QToolButton>(page, name);
            b->setText(text);
            return b;
        };
        edbEnterPassword = new QLineEdit(tsEncryption);
        edbEnterPassword->setObjectName(QStringLiteral("edbEnterPassword"));
        edbEnterPassword->setEchoMode(QLineEdit::Password);
        sbnEnterPassword = tool(tsEncryption, "sbnEnterPassword", QString());
        // Tag 1 means the passwords are masked, which matches the echo mode set above;
        // sbtnShowText2Click switches between 1 and 0.
        sbnEnterPassword->setProperty("Tag", 1);
        btnEasyPassword = tool(tsEncryption, "btnEasyPassword", QStringLiteral("..."));
        auto* r1 = new QHBoxLayout;
        r1->addWidget(edbEnterPassword, 1);
        r1->addWidget(sbnEnterPassword);
        r1->addWidget(btnEasyPassword);
        labPassword = new QLabel(tsEncryption);
        labPassword->setObjectName(QStringLiteral("labPassword"));
        form->addRow(labPassword, r1);
        edbRetypePassword = new QLineEdit(tsEncryption);
        edbRetypePassword->setObjectName(QStringLiteral("edbRetypePassword"));
        edbRetypePassword->setEchoMode(QLineEdit::Password);
        SpeedButton1 = tool(tsEncryption, "SpeedButton1", QString());
        auto* r2 = new QHBoxLayout;
        r2->addWidget(edbRetypePassword, 1);
        r2->addWidget(SpeedButton1);
        labRePassword = new QLabel(tsEncryption);
        labRePassword->setObjectName(QStringLiteral("labRePassword"));
        form->addRow(labRePassword, r2);
        Image1 = new QLabel(tsEncryption);
        Image1->setObjectName(QStringLiteral("Image1"));
        Image1->setFixedHeight(8);
        // Neither the bar nor the strength text may widen the wizard under the typing user.
        Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        lblSecsToCrack = new QLabel(tsEncryption);
        lblSecsToCrack->setObjectName(QStringLiteral("lblSecsToCrack"));
        lblSecsToCrack->setWordWrap(true);
        auto* r3 = new QVBoxLayout;
        r3->addWidget(Image1);
        r3->addWidget(lblSecsToCrack);
        form->addRow(QString(), r3);
        cbExtKeyFile = new QComboBox(tsEncryption);
        cbExtKeyFile->setObjectName(QStringLiteral("cbExtKeyFile"));
        cbExtKeyFile->setEditable(true);
        btnExtKeyFile = tool(tsEncryption, "btnExtKeyFile", QStringLiteral("..."));
        btnExtKeyGenerate = tool(tsEncryption, "btnExtKeyGenerate", QStringLiteral("+"));
        auto* r4 = new QHBoxLayout;
        r4->addWidget(cbExtKeyFile, 1);
        r4->addWidget(btnExtKeyFile);
        r4->addWidget(btnExtKeyGenerate);
        lblExtKeyFile = new QLabel(tsEncryption);
        lblExtKeyFile->setObjectName(QStringLiteral("lblExtKeyFile"));
        form->addRow(lblExtKeyFile, r4);
        // Tab goes from the password to its confirmation; the row buttons follow.
        QWidget* const order[] = {cbAuthenticationType, edbEnterPassword, edbRetypePassword, sbnEnterPassword,
                                  btnEasyPassword, SpeedButton1, cbExtKeyFile, btnExtKeyFile, btnExtKeyGenerate};
        for (size_t i = 1; i < std::size(order); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
        l->addLayout(form);
        l->addStretch(1);
    }

    // Finish.
    {
        QVBoxLayout* l = AddWizardCard(CardPanel1, "tsFinish", tsFinish);
        AddWizardHeading(l, "lblFinishTitle", "lblFinishText");
        l->addWidget(Make<QLabel>(tsFinish, "lblComments"));
        memComments = new QPlainTextEdit(tsFinish);
        memComments->setObjectName(QStringLiteral("memComments"));
        l->addWidget(memComments);
        l->addWidget(Make<QLabel>(tsFinish, "lblHint"));
        memHint = new QPlainTextEdit(tsFinish);
        memHint->setObjectName(QStringLiteral("memHint"));
        l->addWidget(memHint);
    }

    // Fills in the button members, so the lines that use btnBack, btnNext and btnCancel have to
    // follow it.
    FormLayout()->addLayout(AddWizardButtons(this, lblVKbd, btnBack, btnNext, btnCancel));
    btnBack->setEnabled(false);

    connect(btnNext, &QPushButton::clicked, this, &TfrmNewFile::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TfrmNewFile::btnBackClick);
    connect(cbAuthenticationType, &QComboBox::currentIndexChanged, this, &TfrmNewFile::cbAuthenticationTypeChange);
    connect(edbEnterPassword, &QLineEdit::textChanged, this, &TfrmNewFile::edbEnterPasswordChange);
    connect(sbnEnterPassword, &QToolButton::clicked, this, &TfrmNewFile::sbtnShowText2Click);
    connect(btnEasyPassword, &QToolButton::clicked, this, &TfrmNewFile::btnEasyPasswordClick);
    connect(btnExtKeyFile, &QToolButton::clicked, this, &TfrmNewFile::btnExtKeyFileClick);
    connect(btnExtKeyGenerate, &QToolButton::clicked, this, &TfrmNewFile::btnExtKeyGenerateClick);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        QString p = edbEnterPassword->text();
        if (!p.isEmpty() && dmStorage) dmStorage->CheckPwned(p, false);
        fl::SecureClear(p);
    });
    // Typed and pasted names alike lose the characters a file name may not hold.
    connect(edbListName, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString clean = FilterDatabaseName(text);
        if (clean != text) {
            QApplication::beep();
            // Taken before setText, which moves the cursor to the end. Pasting "a:b" into an empty
            // box leaves the cursor at 3; one character is dropped, so it returns to 2, behind the
            // "b".
            const int pos = edbListName->cursorPosition() - int(text.size() - clean.size());
            // This raises textChanged again, but the nested call finds nothing left to remove and
            // so goes no deeper.
            edbListName->setText(clean);
            edbListName->setCursorPosition(qMax(0, pos));
        }
        UpdateActions();
    });
    connect(cbLocation, &QComboBox::currentIndexChanged, this, &TfrmNewFile::UpdateActions);
    if (dmStorage) dmStorage->UpdateEyeSpeedButton(sbnEnterPassword);
    CardPanel1->setCurrentWidget(tsWelcome);
    siLang->OnChangeLanguage = [this] { UpdateTexts(); };
    siLang->Attach(this);
    UpdateTexts();
    resize(560, 440);
}

// The caption of the Next button and the strength text are set by code, so each language change
// has to set them anew.
void TfrmNewFile::UpdateTexts()
{
    UpdateNextCaption();
    edbEnterPasswordChange();
}

TfrmNewFile::~TfrmNewFile()
{
    // What was typed does not outlive the form.
    for (QLineEdit* e : {edbEnterPassword, edbRetypePassword}) {
        QString t = e->text();
        fl::SecureClear(t);
        e->clear();
    }
}

// The form's own texts come first; an id they do not hold is looked up among the shared texts of
// the data module.
QString TfrmNewFile::Txt(const char* id) const
{
    const QString t = siLang->GetTextOrDefault(QString::fromLatin1(id));
    return t.isEmpty() ? DataModuleText(QString::fromLatin1(id)) : t;
}

void TfrmNewFile::Warn(const QString& text) { MessageDlg(this, windowTitle(), text, TDialogIcon::Warning); }

int TfrmNewFile::CurrentCard() const { return CardPanel1->currentIndex(); }
bool TfrmNewFile::UsesPassword() const { return AuthUsesPassword(cbAuthenticationType->currentIndex()); }
bool TfrmNewFile::UsesKeyFile() const { return AuthUsesKeyFile(cbAuthenticationType->currentIndex()); }

QString TfrmNewFile::DatabaseFileName(const QString& extension) const
{
    return ReplaceNameExtension(edbListName->text(), extension);
}

void TfrmNewFile::showEvent(QShowEvent* e)
{
    TfrmDialogTemplate::showEvent(e);
    FormShow();
}

void TfrmNewFile::hideEvent(QHideEvent* e)
{
    if (dmStorage) dmStorage->HideBallon();
    TfrmDialogTemplate::hideEvent(e);
}

bool TfrmNewFile::eventFilter(QObject* watched, QEvent* e) { return TfrmDialogTemplate::eventFilter(watched, e); }

// Runs at each showing of the form and puts the protection page back to its start: first type,
// recent key files in the list, none chosen. The name and the location are left alone, since the
// caller may have set them before.
void TfrmNewFile::FormShow()
{
    cbAuthenticationType->setCurrentIndex(0);
    cbExtKeyFile->clear();
    cbExtKeyFile->addItems(CleanKeyFileList(Options().MRUKeys));
    // Filling an empty combo box selects its first entry, so the text is cleared afterwards;
    // otherwise the last used key file would look like the user's choice.
    cbExtKeyFile->setEditText(QString());
    // Called directly, because setCurrentIndex(0) sends no signal when the index was 0 already.
    cbAuthenticationTypeChange();
    edbEnterPasswordChange();
    UpdateNextCaption();
    UpdateActions();
    if (edbListName->isEnabled()) edbListName->setFocus();
}

// Refills the location box from the settings and selects FFileStorage again. It runs before the
// wizard is shown, after the add-storage menu and from the hook for changed locations.
void TfrmNewFile::BuildLocations()
{
    // Clearing and filling change the current index several times; with the signals blocked,
    // UpdateActions runs once, at the end.
    const QSignalBlocker block(cbLocation);
    cbLocation->clear();
    if (AppSettings)
        for (const auto& item : AppSettings->StorageLocations) {
            const uint32_t id = item->LocationID;
            if (id == LocationIdServer || !IsLocationIdAllowed(id)) continue;
            // The entry carries a plain pointer to the location held by the settings, which
            // ValidateWizardPage casts back. It is good only as long as that location exists, so
            // the box must be rebuilt whenever the locations change.
            cbLocation->addItem(CatalogueIcon(TIconSet::Storage, StorageLocationImageIndex(id)), item->Title,
                                QVariant::fromValue<void*>(item.get()));
        }
    if (cbLocation->count() > 0) {
        // Stays -1 when the preset location is null or was filtered out above; the first entry is
        // then selected.
        int index = -1;
        for (int i = 0; i < cbLocation->count(); ++i)
            if (FFileStorage && cbLocation->itemData(i).value<void*>() == FFileStorage) index = i;
        cbLocation->setCurrentIndex(index >= 0 ? index : 0);
    }
    UpdateActions();
}

void TfrmNewFile::UpdateActions()
{
    switch (CurrentCard()) {
    case 0: {
        btnBack->setEnabled(false);
        const QString name = edbListName->text().trimmed();
        // Replacing the extension of a name made of dots leaves no real name: ".." would become
        // "..frle". ValidateWizardPage applies the same test, so the two must be changed together.
        const bool onlyDots = !name.isEmpty() && name.count(u'.') == name.size();
        btnNext->setEnabled(!name.isEmpty() && !onlyDots && cbLocation->currentIndex() >= 0);
        break;
    }
    case 1:
        btnBack->setEnabled(true);
        btnNext->setEnabled(true);
        break;
    // The last page is entered from page 1, which has enabled both buttons already.
    default: break;
    }
}

void TfrmNewFile::UpdateNextCaption()
{
    btnNext->setText(CurrentCard() == CardPanel1->count() - 1 ? Txt("IDS_7") : Txt("IDS_8"));
}

// Collects the database names at the chosen location for the question about replacing. It throws
// when the location cannot be listed, which keeps the wizard on the first page: EAbort without a
// message, other exceptions with their text.
void TfrmNewFile::ListExistingFiles()
{
    FExistingFiles.clear();
    switch (FCurFile.Location) {
    case flLocal: {
        const QString folder = ExpandLocationPath(LocalFolderOf(FFileStorage));
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists()) throw EOSError(ENOENT, fl::SysErrorMessage(ENOENT));
        // Hidden and system files are listed too, because a new database of the same name would
        // replace them just the same.
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (f.fileName().endsWith(QStringLiteral(".frle"), Qt::CaseInsensitive)) FExistingFiles << f.fileName();
        break;
    }
    case flUSB:
    case flFRDServer: throw EAbort();
    case flDropbox:
    case flGoogleDrive:
    case flOneDrive:
    case flBoxNet:
    case flHiDrive: {
        TfrmManager* m = HomeManager();
        if (!m) ThrowNotRegistered("ManagerFactory");
        if (!m->LoginStorageItem(FFileStorage)) throw EAbort();
        TStorageConnector* c = FFileStorage->Connector();
        QList<TCloudFileEntry> files;
        // A failed or empty first answer leads to one refresh and a second query; a list with
        // entries is used as it is.
        if (!c->CloudAppFolderFiles(files) || files.isEmpty()) {
            c->CloudRefreshAppFolder();
            c->CloudAppFolderFiles(files);
        }
        for (const TCloudFileEntry& f : files)
            if (f.Name.endsWith(QStringLiteral(".frle"), Qt::CaseInsensitive)) FExistingFiles << f.Name;
        break;
    }
    case flInternet: {
        // The list is only borrowed through the pointer: nothing here frees it, and it is read
        // while the dialog still exists.
        TfrmInternetDlg dlg;
        QList<TRemoteFileItem>* items = nullptr;
        if (!dlg.ListDirOnServer(*FFileStorage, items)) throw EAbort();
        for (const TRemoteFileItem& f : *items)
            if (!f.IsFolder && f.Name.endsWith(QStringLiteral(".frle"), Qt::CaseInsensitive)) FExistingFiles << f.Name;
        break;
    }
    default: throw std::logic_error("no file list for this kind of location");
    }
}

// Refuses a page by throwing; a normal return lets btnNextClick go on. EAbort stands for a refusal
// that needs no further message, while other exceptions carry a text to show. The first page also
// stores the chosen location, so going back and picking another one takes effect when Next is
// pressed again.
void TfrmNewFile::ValidateWizardPage()
{
    switch (CurrentCard()) {
    case 0: {
        const QString name = edbListName->text().trimmed();
        if (name.isEmpty() || name.count(u'.') == name.size() || cbLocation->currentIndex() < 0) throw EAbort();
        FFileStorage = static_cast<TFileStorageItem*>(cbLocation->currentData().value<void*>());
        FCurFile.FileStorageUUID = FFileStorage->UUID;
        FCurFile.Location = LocationIdToFileLocation(FFileStorage->LocationID);
        // Has to follow the assignments above, since it switches on FCurFile.Location and reads
        // FFileStorage.
        ListExistingFiles();
        // Compared without regard to case, as "Work.frle" and "work.frle" are one file on Windows.
        if (FExistingFiles.contains(DatabaseFileName(), Qt::CaseInsensitive) &&
            MessageDlg(this, windowTitle(), Txt("txtReplaceList"), TDialogIcon::Warning, tcbYes | tcbNo) != mrYes) {
            if (edbListName->isEnabled()) edbListName->setFocus();
            throw EAbort();
        }
        break;
    }
    case 1: {
        if (UsesPassword()) {
            QString password = edbEnterPassword->text();
            // A guard rather than a call at the end, because most ways out of this block are
            // exceptions.
            auto wipe = qScopeGuard([&password] { fl::SecureClear(password); });
            if (password.isEmpty()) {
                edbEnterPassword->selectAll();
                Warn(Txt("txtNoPassword"));
                throw EAbort();
            }
            QString retype = edbRetypePassword->text();
            // The result is kept in a flag so that the second copy can be wiped before a message
            // box holds up the code.
            const bool same = retype == password;
            fl::SecureClear(retype);
            if (!same) {
                Warn(Txt("txtLAKNotRetyped"));
                edbRetypePassword->clear();
                throw EAbort();
            }
            TPolicyCheckArgs args;
            args.Password = password;
            // The policy check works on its own copy of the password, which needs a wipe of its
            // own.
            auto wipeArgs = qScopeGuard([&args] { fl::SecureClear(args.Password); });
            try {
                LocalPolicy().CheckFeature(pfMasterPassword, args);
            } catch (...) {
                if (edbEnterPassword->isEnabled()) edbEnterPassword->setFocus();
                // Whatever the policy check threw becomes EAbort, so btnNextClick adds no message
                // of its own.
                throw EAbort();
            }
        }
        if (UsesKeyFile()) {
            const QString path = ExpandLocationPath(cbExtKeyFile->currentText());
            if (path.isEmpty() || !QFileInfo(path).isFile()) {
                Warn(fl::Format(DataModuleText(QStringLiteral("txtErrorOpeningFile")), {path}) + QStringLiteral("\r\n") +
                     fl::Format(DataModuleText(QStringLiteral("txtError")), {fl::SysErrorMessage(ENOENT)}) +
                     QStringLiteral("\r\n\r\n"));
                throw EAbort();
            }
            // A trial read: an unusable key file is noticed here and not after the last page. The
            // key is wiped at once, and CreateDatabaseFile reads the file again.
            std::unique_ptr<TKey256> key;
            if (!ReadKeyFile(path, key)) throw EAbort();
            fl::SecureZero(key->data(), key->size());
        }
        break;
    }
    default: {
        if (UsesPassword()) {
            QString password = edbEnterPassword->text();
            auto wipe = qScopeGuard([&password] { fl::SecureClear(password); });
            // The comparison ignores case, so the password "Secret1" is found in "it is SECRET1".
            // An empty password would be found in any text, but page 1 does not let one through.
            if (memHint->toPlainText().contains(password, Qt::CaseInsensitive)) {
                Warn(Txt("txtPassInHint"));
                throw EAbort();
            }
            if (memComments->toPlainText().contains(password, Qt::CaseInsensitive)) {
                Warn(Txt("txtPassInComment"));
                throw EAbort();
            }
        }
        // A file of that name that appeared after the first page is not replaced unasked.
        if (FCurFile.Location == flLocal && FFileStorage) {
            const QString target = ExpandLocationPath(JoinPath(LocalFolderOf(FFileStorage), DatabaseFileName()));
            // A name already in FExistingFiles was agreed to on the first page and is not asked
            // about twice.
            if (QFileInfo::exists(target) && !FExistingFiles.contains(DatabaseFileName(), Qt::CaseInsensitive)) {
                if (MessageDlg(this, windowTitle(), Txt("txtReplaceList"), TDialogIcon::Warning, tcbYes | tcbNo) != mrYes)
                    throw EAbort();
                FExistingFiles << DatabaseFileName();
            }
        }
        break;
    }
    }
}

void TfrmNewFile::btnNextClick()
{
    try {
        ValidateWizardPage();
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& e) {
        // What the application's handler would show; the page stays.
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
        return;
    }
    if (CurrentCard() == CardPanel1->count() - 1) {
        // Only ends exec(); the database is made afterwards by ShowNewFileWizard.
        accept();
        return;
    }
    CardPanel1->setCurrentIndex(CurrentCard() + 1);
    UpdateNextCaption();
    UpdateActions();
    if (CardPanel1->currentWidget() == tsEncryption && edbEnterPassword->isEnabled()) edbEnterPassword->setFocus();
    if (CardPanel1->currentWidget() == tsFinish) memComments->setFocus();
}

// Going back checks nothing and keeps what was typed; the page is validated again on the way
// forward.
void TfrmNewFile::btnBackClick()
{
    if (CurrentCard() > 0) CardPanel1->setCurrentIndex(CurrentCard() - 1);
    UpdateNextCaption();
    UpdateActions();
}

void TfrmNewFile::cbAuthenticationTypeChange()
{
    const bool key = UsesKeyFile(), password = UsesPassword();
    for (QWidget* w : std::initializer_list<QWidget*>{lblExtKeyFile, cbExtKeyFile, btnExtKeyFile, btnExtKeyGenerate})
        w->setEnabled(key);
    for (QWidget* w : std::initializer_list<QWidget*>{labPassword, labRePassword, edbEnterPassword, edbRetypePassword,
                                                      btnEasyPassword, Image1, sbnEnterPassword})
        w->setEnabled(password);
}

void TfrmNewFile::edbEnterPasswordChange()
{
    QString password = edbEnterPassword->text();
    ShowPasswordQuality(password, lblSecsToCrack, Image1, edbRetypePassword->width());
}

void TfrmNewFile::sbtnShowText2Click()
{
    // Any value other than 1 counts as shown in plain text, so a click then masks the passwords
    // again.
    const int tag = sbnEnterPassword->property("Tag").toInt() == 1 ? 0 : 1;
    sbnEnterPassword->setProperty("Tag", tag);
    if (dmStorage) dmStorage->UpdateEyeSpeedButton(sbnEnterPassword);
    for (QLineEdit* e : {edbEnterPassword, edbRetypePassword})
        e->setEchoMode(tag == 1 ? QLineEdit::Password : QLineEdit::Normal);
}

void TfrmNewFile::btnEasyPasswordClick()
{
    QString password, templ;
    if (GeneratePrimaryPassword(password, templ)) {
        edbEnterPassword->setText(password);
        // Filling in both boxes lets the comparison on the way to the next page succeed without
        // retyping.
        edbRetypePassword->setText(password);
    }
    fl::SecureClear(password);
    fl::SecureClear(templ);
}

// Moves an entry to the top instead of adding it twice: with a, b, c in the list, choosing c gives
// c, a, b. The path is stored in the form MakeProgramRelativePath returns, so readers of the box
// expand it first.
void TfrmNewFile::AddKeyFileOnTop(const QString& path)
{
    const QString name = MakeProgramRelativePath(path);
    const int old = cbExtKeyFile->findText(name);
    if (old >= 0) cbExtKeyFile->removeItem(old);
    cbExtKeyFile->insertItem(0, name);
    cbExtKeyFile->setCurrentIndex(0);
    cbExtKeyFile->setEditText(name);
}

void TfrmNewFile::btnExtKeyFileClick()
{
    const QString current = ExpandLocationPath(cbExtKeyFile->currentText());
    // The dialog starts from the entered path only if that is an existing file; otherwise it gets
    // an empty name.
    QString fileName = QFileInfo(current).isFile() ? current : QString();
    if (OpenKeyDialogProbe()(this, fileName)) AddKeyFileOnTop(fileName);
}

void TfrmNewFile::btnExtKeyGenerateClick()
{
    // Suggests the database's name for the key file: "work" gives "work.flk". Without a database
    // name there is no suggestion.
    QString fileName = edbListName->text().isEmpty() ? QString() : DatabaseFileName(QStringLiteral(".flk"));
    if (GenerateKeyFile(fileName)) AddKeyFileOnTop(fileName);
}

// Needs an accepted wizard, since the location comes from the first page's check. Both results are
// handed over only after the file is written and, where needed, uploaded: on failure ADest keeps
// its value and APassFile is empty. False means the key file could not be read, the local-copy
// folder is missing, or writing or uploading failed. An unsupported kind of location throws
// std::logic_error.
bool TfrmNewFile::CreateDatabaseFile(TCurFile& ADest, std::unique_ptr<TPassFile>& APassFile)
{
    APassFile.reset();
    const int type = cbAuthenticationType->currentIndex();
    // The key-file type ignores what the password boxes hold.
    QString password = UsesPassword() ? edbEnterPassword->text() : QString();
    auto wipe = qScopeGuard([&password] { fl::SecureClear(password); });
    const QString fileName = DatabaseFileName();
    std::unique_ptr<TKey256> keyFile;
    if (UsesKeyFile() && !ReadKeyFile(ExpandLocationPath(cbExtKeyFile->currentText()), keyFile)) return false;
    // Guards the second secret in the same way as the password, on each way out of the method.
    auto wipeKey = qScopeGuard([&keyFile] {
        if (keyFile) fl::SecureZero(keyFile->data(), keyFile->size());
    });
    // The database's fingerprint is the salt its key is made with.
    auto db = std::make_unique<TPassFile>();
    FCurFile.FileType = ftFRLE;
    FCurFile.KDFSalt = db->FingerPrint;
    FCurFile.KDFType = kdfPBKDF2;
    FCurFile.EncType = etAES_CBC;
    FCurFile.KDFIterations = 16384;
    // The salt, the derivation type and the iteration count must be set before this call:
    // KeyFromPassword is given only the password and the key file and works on FCurFile for the
    // rest.
    FCurFile.Key = FCurFile.KeyFromPassword(password, keyFile.get());
    FCurFile.AuthType = TAuthenticationType(type);
    db->Comments = memComments->toPlainText();
    db->Hint = memHint->toPlainText();
    // Empty for the type that uses a key file alone, which therefore starts without a history
    // entry. Without a master password policy the history length is 12.
    if (!password.isEmpty())
        db->MPHistoryItems().AddNew(password, LocalPolicy().MasterPassword ? LocalPolicy().MasterPassword->History : 12);
    db->AuthType = FCurFile.AuthType; // the header tells the log-in which keys to ask for
    // These have to equal the values the key was made with above; with others stored, a later
    // log-in would derive a different key from the same password.
    db->EncType = FCurFile.EncType;
    db->KDFType = FCurFile.KDFType;
    db->KDFIterations = FCurFile.KDFIterations;
    db->Categories = {Txt("IDS_9"), Txt("IDS_11"), Txt("IDS_12"), Txt("IDS_13"), Txt("IDS_14")};
    // A database of a cloud or internet location is written to its local-copy folder and uploaded
    // from there.
    const bool internet = FFileStorage && FCurFile.Location == flInternet;
    // From here on, cloud includes internet locations: both need the local copy and the upload.
    // The separate flag only picks the naming and the upload call.
    const bool cloud = FFileStorage && (IsCloudFileLocation(FCurFile.Location) || internet);
    // The location list offers only these kinds.
    if ((FCurFile.Location != flLocal && !cloud) || !FFileStorage)
        throw std::logic_error("a new database for this kind of location");
    // The main window sets up the local-copy folders; without one the copy has nowhere to go.
    auto noLocalCopyFolder = [this] {
        MessageDlg(this, QApplication::applicationDisplayName(), Txt("txtNoLocalCopyFolder").arg(FFileStorage->Title),
                   TDialogIcon::Error);
        return false;
    };
    if (internet) {
        const QString folder = LocalCopyFolders().Internet;
        if (folder.isEmpty()) return noLocalCopyFolder();
        QDir().mkpath(ExpandLocationPath(folder));
        // Three names for one database: what the user sees, the path of the local copy, and the
        // name under which it is uploaded.
        FCurFile.DisplayFileName = FFileStorage->CombineURL(fileName);
        FCurFile.LocalFileName = ExpandLocationPath(JoinPath(folder, fileName));
        FCurFile.RemoteFileName = fileName;
    } else if (cloud) {
        const auto [folder, scheme] = CloudNames(FFileStorage->LocationID);
        if (folder.isEmpty()) return noLocalCopyFolder();
        QDir().mkpath(ExpandLocationPath(folder));
        FCurFile.DisplayFileName = scheme + fileName;
        FCurFile.LocalFileName = ExpandLocationPath(JoinPath(folder, fileName));
        FCurFile.RemoteFileName = fileName;
    } else {
        FCurFile.DisplayFileName = JoinPath(LocalFolderOf(FFileStorage), fileName);
        FCurFile.LocalFileName = ExpandLocationPath(FCurFile.DisplayFileName);
        // FCurFile began as a copy of the caller's record, so a remote name from there must not
        // stay with a local database.
        FCurFile.RemoteFileName.clear();
    }
    // A fresh container beside the target replaces it whole: nothing of an old file of that
    // name (documents, journal) is carried into the new database.
    const QString target = FCurFile.LocalFileName;
    // The temporary name goes into a copy, so FCurFile, which is handed back at the end, keeps the
    // final one: "work.frle" is written as "work.frle.new".
    TCurFile fresh = FCurFile;
    fresh.LocalFileName = target + QStringLiteral(".new");
    // The local copy of a cloud database is written first and uploaded under its own name.
    if (cloud) fresh.Location = flLocal;
    try {
        // Clears away what an interrupted earlier run may have left under the temporary name.
        QFile::remove(fresh.LocalFileName);
        SaveDatabaseFile(fresh, *db);
        // Up to here a file already at the target is untouched; it gives way only to a completely
        // written one.
        fl::ReplaceFileDurably(fresh.LocalFileName, target);
        // The temporary file has already become the target. If the upload fails, the handler's
        // remove finds nothing and the local copy stays where it is.
        if (cloud) {
            TfrmManager* m = HomeManager();
            if (!m) ThrowNotRegistered("ManagerFactory");
            if (internet) {
                QString message;
                // This upload reports failure by its return value; throwing the message brings it
                // to the same handler as the exceptions.
                if (!m->UploadInternetFile(FFileStorage, fileName, target, message, false)) throw Exception(message);
            } else {
                m->UploadCloudFile(FFileStorage, fileName, target, false);
            }
        }
    } catch (const std::exception& e) {
        QFile::remove(fresh.LocalFileName);
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Error);
        return false;
    }
    // Filling in the new database may have marked it as changed, yet all of it has just been
    // saved.
    db->Modified = false;
    ADest = FCurFile;
    APassFile = std::move(db);
    // The next log-in starts with this kind of protection selected.
    Options().LastAuthType = type;
    // The key file just used heads the recent list, also when it was typed in.
    if (UsesKeyFile()) AddKeyFileOnTop(cbExtKeyFile->currentText());
    QStringList keys;
    for (int i = 0; i < cbExtKeyFile->count(); ++i) keys << cbExtKeyFile->itemText(i);
    Options().MRUKeys = keys;
    return true;
}

// Returns false both for a cancelled wizard and for a database that could not be created; in the
// second case a message has been shown by then. ACurFile serves as the starting record and
// receives the new one only on success. AFileStorage, which may be null, is the location selected
// at first.
bool ShowNewFileWizard(TCurFile& ACurFile, std::unique_ptr<TPassFile>& APassFile, TFileStorageItem* AFileStorage)
{
    TModalDialogGuard modal;
    TfrmNewFile form(MainForm());
    GWizard = &form;
    SetLocationsChangedHook([] {
        if (GWizard) GWizard->BuildLocations();
    });
    // Declared after the form, so it runs before the form's destructor: by the time the form goes,
    // neither the hook nor NewFileWizardForm can reach it.
    auto clear = qScopeGuard([] {
        GWizard = nullptr;
        SetLocationsChangedHook(nullptr);
    });
    form.FCurFile = ACurFile;
    form.FFileStorage = AFileStorage;
    // Comes after the two assignments, because it selects the entry that matches FFileStorage.
    form.BuildLocations();
    if (form.exec() != QDialog::Accepted) return false;
    return form.CreateDatabaseFile(ACurFile, APassFile);
}
