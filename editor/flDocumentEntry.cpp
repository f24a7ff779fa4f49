// The document dialog and its two entry routines.
#include "editor/flDocumentEntry.h"
#include "editor/flEditorHelpers.h"
#include "platform/flProductName.h"
#include "platform/flWinErrors.h"

#include "editor/flImagesEditor.h"
#include "editor/flListEditor.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flServerCopy.h"
#include "editor/flViewer.h"
#include "model/flAccessRights.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDesktopApps.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"
#include "services/flProgress.h"
#include "services/flSecureDelete.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace {

// The dialog's texts by identifier (IDS_…, txt…).
namespace DocumentText {
// Looks a text up under the form's name, so the ids used here must exist in that section of the
// language data. The buttons' captions come by another way, from their object names.
QString Tx(const char* id) { return LangText("TfrmDocumentEntry", id); }
} // namespace DocumentText
// Step for reading and writing file content. A file of 2.5 MB takes three steps: 1 MB, 1 MB and
// the remaining half.
constexpr qint64 kBlock = 1024 * 1024;

// A function-local static, so the hook exists from its first use and needs no order of start-up
// between source files. While none is set, RunForm schedules nothing.
std::function<void(TfrmDocumentEntry&)>& ShownHook()
{
    static std::function<void(TfrmDocumentEntry&)> hook;
    return hook;
}

QString ErrorText(const std::exception& e) { return ExceptionText(e); }

void Warn(QWidget* owner, const QString& text) { MessageDlg(owner, fl::kProductName, text, TDialogIcon::Warning); }

// A document keeps its file data as texts in numbered fields: 0 is the size in bytes, 1 the
// default folder, 2 the original path. An entry with fewer fields gives an empty text here instead
// of an access past the end.
QString DocText(const TInfo2Item* item, int index)
{
    const TPswFields& fields = item->Fields();
    return index < fields.Count() ? fields[index]->GetValue() : QString();
}

// Grows the field list as far as the index needs before writing: index 2 on an item without fields
// makes three of them, with 0 and 1 left for later calls. Code that sets a slot therefore need not
// care about the order.
void SetDocText(TInfo2Item* item, int index, const QString& text)
{
    if (item->Fields().Count() <= index)
        item->Fields().Resize(index + 1);
    item->Fields()[index]->SetValue(text);
}

// True while the database lives on a server and the connection is in use. An offline server
// database counts as local here, so its content is read from the local copy.
bool ServerOnline(IEntryEditingView* view)
{
    const TCurFile& cur = view->CurrentFile();
    return cur.Location == flFRDServer && !cur.Offline;
}

QString WithDelimiter(const QString& folder) { return WithTrailingDelimiter(folder); }

// The progress window (a running bar, no count) while content moves; closed on every path.
struct TContentProgress {
    explicit TContentProgress(const QString& text) { ShowProgress(text, QString(), 0, 0); }
    ~TContentProgress() { CloseProgress(); }
};

// Used for failures around an edited copy, when the user may be working in another program; the
// title says what failed and the text carries the reason.
void EditFailed(QWidget* owner, const QString& text)
{
    ShowTaskMessage(owner, DocumentText::Tx("IDS_9"), text, int(TDialogIcon::Warning), tcbClose);
}

// The saved version names who saved it before it goes to the server, so that the server's copy,
// the other users' views and the history taken from it later name them too. A changed document is
// dated now; a new one keeps its file's date (and leaves the folders' dates to the view).
void StampSave(const TPassFile* db, TInfo2Item& item, bool dated)
{
    if (dated) {
        SetEntryAuthorAndDate(db, item);
        return;
    }
    // SetEntryAuthorAndDate sets author and date together. Running it on a throwaway item lets the
    // author be taken over while the date of the real item stays as SetFileInfo put it.
    TInfo2Item signer;
    SetEntryAuthorAndDate(db, signer);
    item.SetAuthor(signer.Author());
}

} // namespace

// The hook is shared by the dialogs opened after this call; RunForm runs it once per dialog, from
// the dialog's own event loop. An empty function turns it off.
void SetDocumentShownHook(std::function<void(TfrmDocumentEntry&)> hook) { ShownHook() = std::move(hook); }

// Builds the controls and connects them, but loads no entry. The entry routines must set
// FTempItem, FItem and FStatus afterwards and fill the controls before the dialog runs; until then
// just the parts that tolerate a missing FTempItem, such as UpdateTexts, may be called.
TfrmDocumentEntry::TfrmDocumentEntry(QWidget* owner, IEntryEditingView* view) : QDialog(owner), FCurrentFrame(view)
{
    setObjectName(QStringLiteral("frmDocumentEntry"));
    setProperty("HelpKeyword", QStringLiteral("entry-document"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto* descRow = new QHBoxLayout;
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    imgEntryIcon = new QLabel(this);
    imgEntryIcon->setObjectName(QStringLiteral("imgEntryIcon"));
    imgEntryIcon->setFixedSize(36, 36);
    imgEntryIcon->setAlignment(Qt::AlignCenter);
    imgEntryIcon->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the mouse release is caught in eventFilter.
    imgEntryIcon->installEventFilter(this);
    descRow->addWidget(edtDescription, 1);
    descRow->addWidget(imgEntryIcon);
    // Row captions are labels of their own: some rows hold a layout, not a single field.
    form->addRow(Make<QLabel>(this, "lblDocument"), descRow);

    auto* pathRow = new QHBoxLayout;
    edtFileOnDisk = new QLineEdit(this);
    edtFileOnDisk->setObjectName(QStringLiteral("edtFileOnDisk"));
    btnFileOnDisk = new QToolButton(this);
    btnFileOnDisk->setObjectName(QStringLiteral("btnFileOnDisk"));
    btnFileOnDisk->setText(QStringLiteral("..."));
    btnErase = Make<QPushButton>(this, "btnErase");
    pathRow->addWidget(edtFileOnDisk, 1);
    pathRow->addWidget(btnFileOnDisk);
    pathRow->addWidget(btnErase);
    form->addRow(Make<QLabel>(this, "lblOriginalPath"), pathRow);

    auto* folderRow = new QHBoxLayout;
    edtDefaultFolder = new QLineEdit(this);
    edtDefaultFolder->setObjectName(QStringLiteral("edtDefaultFolder"));
    btnDefaultFolder = new QToolButton(this);
    btnDefaultFolder->setObjectName(QStringLiteral("btnDefaultFolder"));
    btnDefaultFolder->setText(QStringLiteral("..."));
    folderRow->addWidget(edtDefaultFolder, 1);
    folderRow->addWidget(btnDefaultFolder);
    form->addRow(Make<QLabel>(this, "lblDefaultFolder"), folderRow);

    lblType = new QLabel(this);
    lblType->setObjectName(QStringLiteral("lblType"));
    lblSize = new QLabel(this);
    lblSize->setObjectName(QStringLiteral("lblSize"));
    lblModified = new QLabel(this);
    lblModified->setObjectName(QStringLiteral("lblModified"));
    form->addRow(QString(), lblType);
    form->addRow(QString(), lblSize);
    form->addRow(QString(), lblModified);

    auto* catRow = new QHBoxLayout;
    cbCategory = new QComboBox(this);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    // Editable, so that a category missing from the database's list can be typed; ControlsToItem
    // reads the text, not the index.
    cbCategory->setEditable(true);
    btnSelCat = Make<QPushButton>(this, "btnSelCat");
    catRow->addWidget(cbCategory, 1);
    catRow->addWidget(btnSelCat);
    form->addRow(Make<QLabel>(this, "lblCategory"), catRow);
    memComments = new QPlainTextEdit(this);
    memComments->setObjectName(QStringLiteral("memComments"));
    form->addRow(QString(), memComments);

    auto* actions = new QHBoxLayout;
    btnView = Make<QPushButton>(this, "btnView");
    btnOpenDocument = Make<QPushButton>(this, "btnOpenDocument");
    btnLoadFromDisk = Make<QPushButton>(this, "btnLoadFromDisk");
    btnSaveToDisk = Make<QPushButton>(this, "btnSaveToDisk");
    for (QPushButton* b : {btnView, btnOpenDocument, btnLoadFromDisk, btnSaveToDisk})
        actions->addWidget(b);
    actions->addStretch(1);
    layout->addLayout(actions);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnOK = Make<QPushButton>(this, "btnOK");
    btnOK->setDefault(true);
    btnCancel = Make<QPushButton>(this, "btnCancel");
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    // Wraps a button handler: EAbort means the user was already told or chose to stop, so it ends
    // here without a message. An exception must not travel on through Qt's signal delivery, so
    // handlers deal with other errors themselves.
    auto guarded = [this](void (TfrmDocumentEntry::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const EAbort&) {
            }
            // Runs after success and after an abort alike, because a handler may have changed the
            // content or removed the file on disk before it ended.
            UpdateActions();
        };
    };
    connect(btnOK, &QPushButton::clicked, this, guarded(&TfrmDocumentEntry::btnOKClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnView, &QPushButton::clicked, this, guarded(&TfrmDocumentEntry::btnViewClick));
    connect(btnOpenDocument, &QPushButton::clicked, this, guarded(&TfrmDocumentEntry::btnOpenDocumentClick));
    connect(btnLoadFromDisk, &QPushButton::clicked, this, guarded(&TfrmDocumentEntry::btnLoadFromDiskClick));
    connect(btnSaveToDisk, &QPushButton::clicked, this, guarded(&TfrmDocumentEntry::btnSaveToDiskClick));
    connect(btnErase, &QPushButton::clicked, this, guarded(&TfrmDocumentEntry::btnEraseClick));
    connect(btnSelCat, &QPushButton::clicked, this,
            [this] { EditDatabaseCategories(FCurrentFrame, cbCategory, DocumentText::Tx("txtEditCategories")); });
    // Opens the folder that holds the file, not the file itself: for /docs/plan.odt the desktop
    // shows /docs.
    connect(btnFileOnDisk, &QToolButton::clicked, this, [this] {
        if (!edtFileOnDisk->text().isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(edtFileOnDisk->text()).absolutePath()));
    });
    connect(btnDefaultFolder, &QToolButton::clicked, this, [this] {
        const QString folder = EditorBrowseFolder(this, {}, edtDefaultFolder->text());
        if (!folder.isEmpty())
            edtDefaultFolder->setText(WithDelimiter(folder));
    });
    // Keeps the erase and folder buttons in step with the path while it is typed, and also when
    // SaveContentToFile sets it.
    connect(edtFileOnDisk, &QLineEdit::textChanged, this, &TfrmDocumentEntry::UpdateActions);
    FWatcher = new QFileSystemWatcher(this);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, &TfrmDocumentEntry::WatchedFileChanged);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
    resize(560, 480);
}

// Runs at construction, after a change of language and from SetReadOnly. The title and the size
// line are put together in code, so they have to be rebuilt here; the size comes from the entry
// again, not from the label.
void TfrmDocumentEntry::UpdateTexts()
{
    setWindowTitle(FReadOnly ? DocumentText::Tx("txtDocument") + QLatin1Char(' ') + DocumentText::Tx("IDS_8") : DocumentText::Tx("txtDocument"));
    // The constructor calls this before an entry routine has set the working copy. With one, a
    // stored "1536" becomes 1536 / 1024 = 1.50, and a text that is no number shows as zero.
    if (FTempItem) {
        bool ok = false;
        const double size = DocText(FTempItem, 0).toDouble(&ok);
        lblSize->setText(DocumentText::Tx("txtKB").arg(QLocale().toString(ok ? size / 1024 : 0.0, 'f', 2)));
    }
}

// The content is the plain document, so its memory is wiped and not just released when the dialog
// goes.
TfrmDocumentEntry::~TfrmDocumentEntry() { fl::SecureClear(FDataStream); }

bool TfrmDocumentEntry::eventFilter(QObject* watched, QEvent* event)
{
    // An event filter also sees mouse events of a disabled widget. Without the isEnabled check the
    // icon could still be changed after SetReadOnly.
    if (watched == imgEntryIcon && event->type() == QEvent::MouseButtonRelease && imgEntryIcon->isEnabled()) {
        imgEntryIconClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting, rejecting and closing the window all end in this method, so one flag here covers each
// way out. btnOpenDocumentClick can still be in its wait loop at that moment, further down the
// call stack.
void TfrmDocumentEntry::done(int result)
{
    // Ends a running edit watch, which then looks at nothing more.
    FClosed = true;
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Content

void TfrmDocumentEntry::LoadContent()
{
    // Reads the stored content into a local array and swaps it in at the end. A failure is shown
    // here and not passed on: the dialog still opens, with empty content, and the entry's texts
    // can be edited. UpdateActions then turns off view, open and save, and btnOKClick stores no
    // content.
    TContentProgress progress(DocumentText::Tx("IDS_10"));
    setEnabled(false);
    QByteArray content;
    try {
        const TCurFile& cur = FCurrentFrame->CurrentFile();
        // The buffer writes straight into the local array and must be gone before the array is
        // wiped or moved. Its scope inside the try block sees to that on both paths.
        QBuffer buf(&content);
        buf.open(QIODevice::ReadWrite);
        if (ServerOnline(FCurrentFrame)) {
            // The server keeps the documents apart from the entries.
            IManager* manager = EditingManager();
            if (!manager || !manager->LoadDocument(cur, FItem, buf))
                throw Exception(ServerFailureText(manager, DocumentText::Tx("txtReadFailed")));
        } else {
            cur.LoadDocumentFromDB(*FItem, buf);
        }
    } catch (const std::exception& e) {
        fl::SecureClear(content);
        MessageDlg(QApplication::activeWindow(), fl::kProductName, DocumentText::Tx("IDS_0") + QLatin1Char('\n') + ErrorText(e),
                   TDialogIcon::Warning);
    }
    // The old content is wiped before the move, since assigning over it would release its memory
    // with the document still in it.
    fl::SecureClear(FDataStream);
    FDataStream = std::move(content);
    setEnabled(true);
}

void TfrmDocumentEntry::SaveContent()
{
    // Stores FDataStream under the working copy FTempItem, not under FItem, as the working copy
    // carries the new name and size. Failures leave as exceptions; btnOKClick shows them and keeps
    // the dialog open for another try.
    TContentProgress progress(DocumentText::Tx("IDS_11"));
    setEnabled(false);
    // Enables the dialog again on every way out, including the exceptions below; otherwise a
    // failed store would leave a dialog that can't be used or closed by its buttons.
    struct TEnable {
        QWidget* W;
        ~TEnable() { W->setEnabled(true); }
    } again{this};
    const TCurFile& cur = FCurrentFrame->CurrentFile();
    QBuffer buf(&FDataStream);
    buf.open(QIODevice::ReadOnly);
    if (cur.Location == flFRDServer && !cur.Offline) {
        IManager* manager = EditingManager();
        if (!manager || !manager->CreateDocument(cur, FTempItem, buf))
            throw Exception(ServerFailureText(manager, DocumentText::Tx("txtStoreFailed")));
        return;
    }
    // Offline the document waits in the local copy until the changes are posted.
    cur.SaveDocumentToDB(*FTempItem, buf);
}

// Replaces the content with that of a file, all or nothing: until the last byte is read
// FDataStream keeps its old value. An unreadable file throws Exception, one above kMaxDocumentSize
// throws EAbort after its message. The entry's name, size and date are not touched; callers follow
// with SetFileInfo.
void TfrmDocumentEntry::LoadContentFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(DocumentText::Tx("txtCannotOpen").arg(fileName, f.errorString()));
    // The size is taken once and sets both the limit check and the array's length. Bytes added to
    // the file during the read are not taken.
    const qint64 size = f.size();
    if (size > kMaxDocumentSize) {
        MessageDlg(this, fl::kProductName, DocumentText::Tx("IDS_12"), TDialogIcon::Warning);
        throw EAbort();
    }
    TContentProgress progress(DocumentText::Tx("IDS_10"));
    setEnabled(false);
    QByteArray content;
    try {
        content.resize(size);
        qint64 done = 0;
        // A read may return less than asked for, so the loop goes by the bytes received. If the
        // file has shrunk since its size was taken, read gives 0 and the load fails, instead of
        // keeping an array with an unread tail.
        while (done < size) {
            const qint64 got = f.read(content.data() + done, std::min(kBlock, size - done));
            if (got <= 0)
                throw Exception(DocumentText::Tx("txtCannotRead").arg(fileName, f.errorString()));
            done += got;
        }
    } catch (...) {
        // What was read so far is already document content, so it is wiped before the error goes
        // on.
        fl::SecureClear(content);
        setEnabled(true);
        throw;
    }
    fl::SecureClear(FDataStream);
    FDataStream = std::move(content);
    setEnabled(true);
}

// Writes the content to a file and, once that is complete, makes the file the entry's original
// path. On failure both the path box and the entry keep their old path. Used for plain saving and
// for the copy that btnOpenDocumentClick hands to another program.
void TfrmDocumentEntry::SaveContentToFile(const QString& target)
{
    TContentProgress progress(DocumentText::Tx("IDS_11"));
    setEnabled(false);
    try {
        // Private from the first byte, and durable: a crash leaves the old file or the new one.
        fl::AtomicFileWriter file(target, true);
        // Cleared so that a code left by some earlier call is not reported as the reason for this
        // failure.
        errno = 0;
        for (qint64 at = 0; at < FDataStream.size(); at += kBlock) {
            const qint64 n = std::min(kBlock, qint64(FDataStream.size()) - at);
            if (file.device().write(FDataStream.constData() + at, n) != n) {
                // A short write need not set errno. EIO then stands in, so that the message never
                // reports error 0.
                const int err = errno ? errno : EIO;
                file.cancel();
                throw EOSError(err, LangText("flFileUtils", "txtCannotWrite")
                                        .arg(QDir::toNativeSeparators(target), fl::SysErrorSentence(err)));
            }
        }
        // Up to this point the target name still holds the old file, if there was one. Commit is
        // inside the try block because it can fail too.
        file.commit();
    } catch (...) {
        setEnabled(true);
        throw;
    }
    setEnabled(true);
    // The original path follows the last written copy, also through a later file-info refresh.
    edtFileOnDisk->setText(target);
    if (FTempItem)
        SetDocText(FTempItem, 2, target);
}

// ---------------------------------------------------------------------------------------------
// File information and controls

void TfrmDocumentEntry::SetFileInfo(const QString& fileName, bool withPaths)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return;
    FTempItem->SetID(info.fileName());
    FTempItem->SetCDate(fl::QDateTimeToDateTime(info.lastModified()));
    SetDocText(FTempItem, 0, QString::number(info.size()));
    // False when an edited copy is taken back: the copy may lie in the hand-over folder, which
    // must not become the entry's default folder.
    if (withPaths) {
        SetDocText(FTempItem, 1, WithDelimiter(info.absolutePath()));
        SetDocText(FTempItem, 2, info.absoluteFilePath());
    }
}

// Shows the working copy's file data and overwrites name, folder and path in the edit boxes with
// it. Call it after the item has been brought up to date, as typed text that has not gone through
// ControlsToItem is replaced.
void TfrmDocumentEntry::ShowFileInfo()
{
    QMimeDatabase mime;
    // Goes by the extension of the name alone. The document lies in the database and there may be
    // no file on disk to look into.
    lblType->setText(mime.mimeTypeForFile(FTempItem->ID(), QMimeDatabase::MatchExtension).comment());
    bool ok = false;
    double size = DocText(FTempItem, 0).toDouble(&ok);
    if (!ok)
        size = 0;
    lblSize->setText(DocumentText::Tx("txtKB").arg(QLocale().toString(size / 1024, 'f', 2)));
    // An entry imported without a date shows none.
    lblModified->setText(FTempItem->CDate() < 1 ? QString()
                                                : QLocale().toString(fl::DateTimeToQDateTime(FTempItem->CDate()),
                                                                     QLocale::ShortFormat));
    edtDescription->setText(FTempItem->ID());
    edtDefaultFolder->setText(DocText(FTempItem, 1));
    edtFileOnDisk->setText(DocText(FTempItem, 2));
    btnFileOnDisk->setEnabled(!edtFileOnDisk->text().isEmpty());
}

// Fills the controls from the working copy; ControlsToItem is the way back. Size, type and date
// are left to ShowFileInfo, so the entry routines call both.
void TfrmDocumentEntry::ItemToControls()
{
    cbCategory->clear();
    if (TPassFile* db = FCurrentFrame->WorkingFile())
        cbCategory->addItems(db->Categories);
    edtDescription->setText(FTempItem->ID());
    edtDefaultFolder->setText(DocText(FTempItem, 1));
    edtFileOnDisk->setText(DocText(FTempItem, 2));
    LoadKeptText(memComments, FTempItem->GetComment(), FTempItem->GetComment());
    // Has to follow addItems: adding to an empty combo box selects its first item, so the entry
    // would otherwise show, and on OK receive, the first category of the list.
    cbCategory->setEditText(FTempItem->Category());
    const int image = GetEntryImageIndex(FCurrentFrame->WorkingFile(), *FTempItem);
    imgEntryIcon->setPixmap(FCurrentFrame->imlMainLarge(image).pixmap(32, 32));
}

// Collects what the user can type. Size and date come from SetFileInfo and the image from
// imgEntryIconClick, which write to the working copy directly, so they are not read here.
void TfrmDocumentEntry::ControlsToItem()
{
    FTempItem->SetID(edtDescription->text());
    SetDocText(FTempItem, 1, edtDefaultFolder->text());
    SetDocText(FTempItem, 2, edtFileOnDisk->text());
    FTempItem->SetCategory(cbCategory->currentText());
    FTempItem->SetComment(KeptText(memComments));
}

// Blocks the ways to change the entry, while viewing, opening and saving a copy stay with
// UpdateActions. The line edits are made read-only rather than disabled, so their text can still
// be selected and copied. btnOKClick and ExecuteDocumentEntry check FReadOnly as well, so nothing
// is stored.
void TfrmDocumentEntry::SetReadOnly()
{
    FReadOnly = true;
    UpdateTexts();
    for (QLineEdit* e : {edtDescription, edtDefaultFolder, edtFileOnDisk})
        e->setReadOnly(true);
    for (QWidget* w : std::initializer_list<QWidget*>{btnLoadFromDisk, cbCategory, btnSelCat, memComments,
                                                      btnDefaultFolder, imgEntryIcon})
        w->setEnabled(false);
}

// Derives the button states from the present content and path, so it can be called at any time and
// in any order. The path is looked up on disk each time, because the file can vanish while the
// dialog is open.
void TfrmDocumentEntry::UpdateActions()
{
    const bool content = !FDataStream.isEmpty();
    btnView->setEnabled(content);
    btnOpenDocument->setEnabled(content);
    btnSaveToDisk->setEnabled(content);
    btnErase->setEnabled(!edtFileOnDisk->text().isEmpty() && QFileInfo::exists(edtFileOnDisk->text()));
    btnFileOnDisk->setEnabled(!edtFileOnDisk->text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TfrmDocumentEntry::SaveOver(const TInfo2Item& theirs, TInfo2Item& typed)
{
    // Runs when the user's version is to replace a newer one on the server. Their version goes
    // into the history of the typed entry first, before anything of it is overwritten.
    KeepTheirsAsVersion(theirs, typed);
    // The server's content may be theirs by now; the entry that replaces theirs must go with the
    // content it describes.
    if (!FDataStream.isEmpty()) {
        // Makes btnOKClick send the content after the entry, even if the user changed nothing but
        // texts.
        FModified = true;
        return;
    }
    // Nothing of the user's to send (the content could not be read): the entry goes on describing
    // the content the server keeps, under a name the user did not change.
    SetDocText(&typed, 0, DocText(&theirs, 0));
    // Opened as a.pdf and renamed to b.pdf by the other user: a name still a.pdf here becomes
    // b.pdf, while c.pdf typed by this user stays.
    if (typed.ID() == FItem->ID())
        typed.SetID(theirs.ID());
}

// Stores in two steps, first the entry and then the content, and closes the dialog when both are
// through. Each early return without accept leaves it open for another OK. FEntrySent and
// FVersionAdded remember what is already done, so that a second OK does not send the entry or add
// the history version twice.
void TfrmDocumentEntry::btnOKClick()
{
    if (FReadOnly) {
        accept();
        return;
    }
    ControlsToItem();
    const TCurFile& cur = FCurrentFrame->CurrentFile();
    const bool server = cur.Location == flFRDServer;
    IManager* manager = EditingManager();
    if (!FEntrySent) {
        // FStatus is 1 for a new entry and 2 for an existing one, as the entry routines set it.
        if (FStatus == 1)
            StampSave(FCurrentFrame->WorkingFile(), *FTempItem, false);
        if (FStatus == 1 && server) {
            if (!manager)
                return;
            manager->EnsureConnected(cur);
            // A new entry overwrites nothing: after a reconnect the server's copy is read with the
            // dialog open, and the entry goes.
            std::unique_ptr<TPassFile> copy;
            if (!ReadServerCopy(this, manager, cur, FTempItem->FingerPrint(), copy))
                return;
            if (!manager->CreateItem(cur, FItem->Collection()->GetOwner(), FTempItem)) {
                Warn(this, manager->LastServerResponse());
                return;
            }
            FEntrySent = true;
        } else if (FStatus == 2 && (FModified || FTempItem->CountDifferences(*FItem) > 0)) {
            // An existing entry comes here if its content was replaced or a field differs from the
            // original. Without either, OK just closes the dialog and no version or new date
            // arises.
            TPassFile* db = FCurrentFrame->WorkingFile();
            // The entry's own setting wins over the database's: 1 keeps a version in any case, 0
            // keeps none, any other value follows the database.
            if (!FVersionAdded &&
                (FTempItem->KeepHistory() == 1 || (db && db->KeepHistory && FTempItem->KeepHistory() != 0))) {
                // FItem still holds the state from before the edit, and that state goes into the
                // history of the working copy, which is what gets sent.
                FItem->AddToHistory(FTempItem->HistoryItems());
                FVersionAdded = true;
            }
            StampSave(db, *FTempItem, true);
            if (server && !cur.Offline) {
                if (!manager)
                    return;
                manager->EnsureConnected(cur);
                // Compares with the server's present copy before overwriting it. The outcome
                // decides whether to stay open, drop this edit, treat the entry as already stored
                // or go on to UpdateItem below.
                switch (ReadServerCopyFirst(this, manager, cur, *FItem, *FTempItem, {},
                                            [this](const TInfo2Item& theirs, TInfo2Item& typed) { SaveOver(theirs, typed); })) {
                case TServerCopyStep::StayOpen:
                    return;
                case TServerCopyStep::TheirsKept:
                    // Their entry describes their content: nothing of this dialog is stored.
                    FTheirsKept = true;
                    FModified = false;
                    accept();
                    return;
                case TServerCopyStep::Done:
                    FEntrySent = true;
                    break;
                case TServerCopyStep::Send:
                    break;
                }
            }
            // FEntrySent is already set if the step above has brought the entry to the server; a
            // second UpdateItem is then left out.
            if (server && !cur.Offline && !FEntrySent) {
                if (!manager->UpdateItem(cur, FTempItem)) {
                    Warn(this, manager->LastServerResponse());
                    return;
                }
            }
            // Also reached for local and offline databases, where nothing was sent: it marks the
            // entry part as finished, so that a retry goes straight to the content.
            FEntrySent = true;
        }
    }
    // Empty content is not stored, so a document that could not be read does not replace the
    // stored one with nothing.
    if (FModified && !FDataStream.isEmpty()) {
        try {
            SaveContent();
        } catch (const std::exception& e) {
            // The entry went through; a second OK stores only the content.
            Warn(this, ErrorText(e));
            return;
        }
        FModified = false;
    }
    accept();
}

void TfrmDocumentEntry::btnLoadFromDiskClick()
{
    const QString folder = ExpandLocationPath(edtDefaultFolder->text());
    // Proposes the entry's name inside the default folder. If that folder does not exist on this
    // machine, the bare name is passed.
    const QString start = QFileInfo(folder).isDir() ? WithDelimiter(folder) + edtDescription->text() : edtDescription->text();
    const QStringList files = EditorOpenFiles(this, start, DocumentText::Tx("txtAllFiles"), false);
    if (files.isEmpty())
        return;
    const QString file = files.first();
    // A file of another name would also rename the entry through SetFileInfo, so the user confirms
    // it first.
    if (QFileInfo(file).fileName() != edtDescription->text() &&
        MessageDlg(this, fl::kProductName, DocumentText::Tx("IDS_4"), TDialogIcon::Warning, tcbYes | tcbCancel) != mrYes)
        return;
    try {
        // Loading comes first because it can fail; the entry's name, size and paths change only
        // once the content they describe is in memory.
        LoadContentFromFile(file);
        SetFileInfo(file, true);
        ShowFileInfo();
        FModified = true;
    } catch (const EAbort&) {
        // The size message has already been shown. Passing EAbort on to the guarded wrapper avoids
        // a second warning from the handler below.
        throw;
    } catch (const std::exception& e) {
        Warn(this, ErrorText(e));
    }
}

void TfrmDocumentEntry::btnSaveToDiskClick()
{
    const QString folder = ExpandLocationPath(edtDefaultFolder->text());
    const QString target = EditorSaveFile(this, WithDelimiter(folder) + edtDescription->text(), DocumentText::Tx("txtAllFiles"));
    if (target.isEmpty())
        return;
    try {
        SaveContentToFile(target);
    } catch (const std::exception& e) {
        Warn(this, ErrorText(e));
    }
}

// Compares the copy with the time and size noted when it was written or last asked about. The size
// catches a save within the same time stamp: 2048 bytes noted and 2050 found is a change even at
// an equal time. A missing file counts as unchanged, as there is nothing to take back.
bool TfrmDocumentEntry::CopyChanged(const QString& path) const
{
    const QFileInfo info(path);
    return info.exists() && (info.lastModified() > FEditTime || info.size() != FEditSize);
}

// Offers to take the saved copy back into the dialog. Load errors go to the two callers, which
// show them. The database is untouched until OK, as this just replaces FDataStream and sets
// FModified.
void TfrmDocumentEntry::AskToTakeBack(const QString& path)
{
    const QFileInfo info(path);
    // Noted before the question, so one save is asked about once: after a No, or when the watcher
    // reports the same save again while the box is open, CopyChanged finds no difference.
    FEditTime = info.lastModified();
    FEditSize = info.size();
    if (MessageDlg(this, fl::kProductName, DocumentText::Tx("IDS_7").arg(edtDescription->text()), TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
        return;
    LoadContentFromFile(path);
    SetFileInfo(path, false);
    ShowFileInfo();
    FModified = true;
}

// Takes over from the wait loop in btnOpenDocumentClick. While that loop runs, FEditStarted holds
// this handler back, so the two do not ask about the same save. Signals for a former copy or a
// closed dialog are dropped.
void TfrmDocumentEntry::WatchedFileChanged(const QString& path)
{
    // A program that handed the file to an instance already running has ended long ago.
    if (FEditStarted || FClosed || path != FWatchedFile || !CopyChanged(path))
        return;
    try {
        AskToTakeBack(path);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        EditFailed(this, ErrorText(e));
    }
    // Editors that replace the file drop it from the watch.
    if (!FWatcher->files().contains(path) && QFileInfo::exists(path))
        FWatcher->addPath(path);
    // The watcher's signal does not pass through the guarded wrapper, so the buttons are brought
    // up to date here.
    UpdateActions();
}

// Writes the content to a file, opens it in the desktop's program for its type and offers to take
// changes back. Changes are noticed in two ways: by waiting for the started process, and by the
// file watcher once that process has ended or was started without waiting. The call therefore can
// last as long as the other program runs, with the dialog still reacting.
void TfrmDocumentEntry::btnOpenDocumentClick()
{
    const QString temp = HandOverFolder();
    QString folder = ExpandLocationPath(edtDefaultFolder->text());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = temp;
    QString target = SafeTargetPath(folder, edtDescription->text());
    // Asks before replacing a file in the user's own folder; a copy in the hand-over folder is
    // replaced without a question. Both paths are cleaned first, since a trailing slash alone
    // would make equal folders look different.
    if (QFileInfo::exists(target) && QDir::cleanPath(folder) != QDir::cleanPath(temp)) {
        TTaskDialog d;
        d.Caption = fl::kProductName;
        d.MainIcon = TDialogIcon::Warning;
        d.Title = DocumentText::Tx("IDS_61").arg(edtDescription->text());
        d.Text = DocumentText::Tx("IDS_61A");
        d.Buttons = {{DocumentText::Tx("IDS_5Replace"), mrYes}, {DocumentText::Tx("IDS_6"), mrNo}, {DocumentText::Tx("IDS_17"), mrCancel}};
        d.Execute(this);
        // "No" keeps the existing file and works on a copy in the hand-over folder instead.
        // Closing the question in any way other than the two choices gives up.
        if (d.ModalResult == mrNo) {
            folder = temp;
            target = SafeTargetPath(folder, edtDescription->text());
        } else if (d.ModalResult != mrYes) {
            return;
        }
    }
    if (!ConfirmExtraction(this, edtDescription->text(), QFileInfo(target).absolutePath()))
        return;
    FEditStarted = true;
    // Declared outside the try block, so the flag is still set while the handlers below show their
    // message, and is cleared on every return.
    struct TEditEnd {
        bool& Flag;
        ~TEditEnd() { Flag = false; }
    } editEnd{FEditStarted};
    try {
        QDir().mkpath(folder);
        SaveContentToFile(target);
        const QFileInfo written(target);
        // Read back after the write, so the dialog's own writing does not count as a change by the
        // user.
        FEditTime = written.lastModified();
        FEditSize = written.size();
        // One copy is watched at a time. A former one is let go, and later saves to it are no
        // longer offered.
        if (!FWatchedFile.isEmpty())
            FWatcher->removePath(FWatchedFile);
        FWatchedFile = target;
        FWatcher->addPath(target);
        const TDesktopApp app = DefaultAppForFile(target);
        if (!app.IsValid()) {
            // No default for the type: the user picks one of the programs that take it, which
            // then runs on its own; the watch on the copy still sees it saved.
            const QList<TDesktopApp> apps = AppsForFile(target);
            if (apps.isEmpty())
                throw Exception(DocumentText::Tx("txtNoApplication"));
            // Filled in the order of apps, so that an index found in this list can be used for the
            // programs too. A program without a name appears under its desktop file's base name.
            QStringList names;
            for (const TDesktopApp& a : apps)
                names << (a.Name.isEmpty() ? QFileInfo(a.DesktopFile).completeBaseName() : a.Name);
            bool ok = false;
            const QString chosen = QInputDialog::getItem(this, DocumentText::Tx("txtOpenWith"), edtDescription->text(),
                                                         names, 0, false, &ok);
            if (!ok)
                return;
            const TDesktopApp& pick = apps[names.indexOf(chosen)];
            if (!QProcess::startDetached(pick.Program, pick.Arguments, QFileInfo(target).absolutePath()))
                throw Exception(DocumentText::Tx("txtCannotStart").arg(pick.Program));
            return;
        }
        // Started detached, so that closing the dialog never ends the user's program; the wait
        // looks for the process id every 10 ms and pumps events in between.
        QProcess process;
        process.setProgram(app.Program);
        process.setArguments(app.Arguments);
        process.setWorkingDirectory(QFileInfo(target).absolutePath());
        qint64 pid = 0;
        // The id is checked as well, because kill treats zero and negative numbers as process
        // groups, and the loop below would then watch the wrong thing.
        if (!process.startDetached(&pid) || pid <= 0)
            throw Exception(DocumentText::Tx("txtCannotStart").arg(app.Program));
        // Signal 0 sends nothing and just tells whether the process exists; the loop ends when the
        // call fails.
        while (::kill(static_cast<pid_t>(pid), 0) == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
            // Events handled above may have closed the dialog. Leaving at once means no question
            // appears on a closed dialog.
            if (FClosed || QCoreApplication::closingDown())
                return;
        }
        // A launcher that passes the file on ends at once, with the copy still unchanged. No
        // question comes then, and WatchedFileChanged reports the later save.
        if (CopyChanged(target))
            AskToTakeBack(target);
    } catch (const EAbort&) {
        EditFailed(this, DocumentText::Tx("IDS_12"));
    } catch (const std::exception& e) {
        EditFailed(this, ErrorText(e));
    }
}

void TfrmDocumentEntry::btnViewClick()
{
    try {
        // The preview reads directly from FDataStream without a copy of the content; the buffer is
        // opened for reading, so the preview can't change it.
        QBuffer buf(&FDataStream);
        buf.open(QIODevice::ReadOnly);
        ShowFilePreview(edtDescription->text(), buf);
    } catch (const std::exception& e) {
        Warn(this, ErrorText(e));
    }
}

// Erases the file on disk named in the path box. The document in the database and the path in the
// entry stay as they are.
void TfrmDocumentEntry::btnEraseClick()
{
    const QString path = edtFileOnDisk->text();
    TTaskDialog d;
    d.Caption = fl::kProductName;
    d.MainIcon = TDialogIcon::Warning;
    d.Title = DocumentText::Tx("IDS_14");
    d.Text = DocumentText::Tx("IDS_15").arg(path);
    d.Buttons = {{DocumentText::Tx("IDS_13"), mrYes}, {DocumentText::Tx("IDS_17"), mrCancel}};
    d.Execute(this);
    if (d.ModalResult != mrYes)
        return;
    try {
        SecureDeleteFile(path);
        // A deletion that returns without an error is checked against the disk, so the success
        // message appears only when the file is really gone. The guarded wrapper then turns the
        // erase button off.
        if (QFileInfo::exists(path))
            throw Exception(fl::WinErrorText(fl::WinErrorAccessDenied));
        MessageDlg(this, fl::kProductName, DocumentText::Tx("IDS_16"), TDialogIcon::Information);
    } catch (const std::exception& e) {
        Warn(this, ErrorText(e));
    }
}

void TfrmDocumentEntry::imgEntryIconClick()
{
    // The picker works on local copies, so cancelling leaves the entry as it was. An index of -1
    // means no image of its own, and the picker then starts at 133, the index EditNewDocumentEntry
    // gives a new document.
    int index = FTempItem->ImageIndex() == -1 ? 133 : FTempItem->ImageIndex();
    bool custom = FTempItem->ImageCustom();
    QString name = FTempItem->ImageName();
    bool rebuild = false;
    if (!ExecuteIconPicker(FCurrentFrame, index, custom, name, rebuild, false))
        return;
    FTempItem->SetImageIndex(index);
    FTempItem->SetImageCustom(custom);
    FTempItem->SetImageName(name);
    if (TPassFile* db = FCurrentFrame->WorkingFile())
        FTempItem->UpdateImage(db->IconItems());
    // The picker reports here that the image lists have to be loaded again. This must come before
    // the pixmap is fetched below, and it marks the database itself as changed, regardless of
    // whether this dialog ends with OK.
    if (rebuild) {
        FCurrentFrame->LoadImageLists();
        FCurrentFrame->SetModified(true);
    }
    imgEntryIcon->setPixmap(
        FCurrentFrame->imlMainLarge(GetEntryImageIndex(FCurrentFrame->WorkingFile(), *FTempItem)).pixmap(32, 32));
}

// ---------------------------------------------------------------------------------------------
// Entry routines

namespace {
int RunForm(TfrmDocumentEntry& form)
{
    form.UpdateActions();
    // A zero timer fires once exec runs its event loop, so the hook meets a dialog that is already
    // shown. With the form as context, the call is dropped if the form is gone first.
    if (ShownHook())
        QTimer::singleShot(0, &form, [&form] { ShownHook()(form); });
    return form.exec();
}
} // namespace

// Edits an existing document on a private copy and returns true if the item was changed. On a
// server the entry is locked for the whole time, and the lock is given back after the dialog
// object is gone. Errors from the preparation end as false, just like Cancel.
bool ExecuteDocumentEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly)
{
    bool locked = false;
    const TCurFile& cur = view->CurrentFile();
    // A lock is needed just for editing on a connected server; read-only and offline views store
    // nothing there.
    const bool server = cur.Location == flFRDServer && !readOnly && !cur.Offline;
    IManager* manager = EditingManager();
    try {
        TPassFile* db = view->WorkingFile();
        if (dmStorage)
            dmStorage->CheckItemPolicy(db, item, arRead, false, false);
        if (server) {
            if (!manager)
                return false;
            manager->EnsureConnected(cur);
            if (!manager->LockItem(cur, item))
                return false;
            locked = true;
        }
        view->UseItem(item);
        bool result = false;
        {
            TModalDialogGuard modal;
            TfrmDocumentEntry form(owner ? owner : view->ViewWidget(), view);
            // The working copy gets a collection of its own with the same parent and database as
            // the item. It thus finds its surroundings, while the real folder does not see a
            // second entry.
            form.FDummyCollection = std::make_unique<TInfo2Items>(item->ParentItem(), db);
            auto copy = std::make_unique<TInfo2Item>();
            form.FTempItem = copy.get();
            form.FDummyCollection->AddItem(std::move(copy));
            form.FTempItem->Assign(*item);
            form.FStatus = 2;
            form.FItem = item;
            // The content comes before the controls are filled and shown, as RunForm sets the
            // buttons by whether there is any.
            form.LoadContent();
            form.ItemToControls();
            form.ShowFileInfo();
            if (readOnly || cur.Offline)
                form.SetReadOnly();
            // OK in a read-only dialog also gives Accepted, so FReadOnly is checked too, and the
            // item is not assigned.
            result = RunForm(form) == QDialog::Accepted && !form.FReadOnly;
            if (result)
                item->Assign(*form.FTempItem);
        }
        if (locked)
            manager->UnlockItem(cur, item);
        return result;
    } catch (...) {
        // Any exception after the lock was taken passes here, so that other users are not kept out
        // of the entry.
        if (locked)
            manager->UnlockItem(cur, item);
        return false;
    }
}

// Adds a document from a file: the caller's item must already lie in its target folder and carry
// the file's path in field 2. Unlike ExecuteDocumentEntry this catches nothing, so a file that
// can't be read or is too large ends in an exception for the caller. True means the item has
// received the edited data.
bool EditNewDocumentEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item)
{
    TPassFile* db = view->WorkingFile();
    TInfo2Items* folder = item->Collection();
    // Inside a group, the right to modify that group decides; at the top level, where there is no
    // owner, the database's CanInsert does.
    if (TInfo2Item* group = folder->GetOwner()) {
        if (dmStorage)
            dmStorage->CheckItemPolicy(db, group, arModify, false, false);
    } else if (db && !db->CanInsert) {
        return false;
    }
    if (IManager* manager = EditingManager())
        manager->EnsureConnected(view->CurrentFile());
    TModalDialogGuard modal;
    TfrmDocumentEntry form(owner ? owner : view->ViewWidget(), view);
    // The working copy stands in the real folder while the dialog runs and must not remain there.
    // TFreeCopy takes it out on every way out, exceptions included, and after the Assign at the
    // end has read it.
    TInfo2Item* temp = folder->Add();
    struct TFreeCopy {
        TInfo2Items* Folder;
        TInfo2Item* Copy;
        ~TFreeCopy() { Folder->Extract(Copy); }
    } freeCopy{folder, temp};
    temp->Assign(*item);
    form.FTempItem = temp;
    form.FStatus = 1;
    form.FItem = item;
    // Set after Assign, which would otherwise bring back the image of the source item.
    temp->SetImageIndex(133);
    const QString file = DocText(item, 2);
    form.LoadContentFromFile(file);
    form.SetFileInfo(file, true);
    form.ShowFileInfo();
    form.ItemToControls();
    // The content exists only in memory so far; without this flag OK would store the entry and
    // leave the document out.
    form.FModified = true;
    if (RunForm(form) != QDialog::Accepted)
        return false;
    item->Assign(*temp);
    return true;
}
