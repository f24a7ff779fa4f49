// The entry editor's Attachments and Files pages and the certificate rows of certificate entries.
#include "editor/flNewModPasswordFiles.h"
#include "services/flListCommands.h"
#include "platform/flFileUtils.h"
#include "platform/flProductName.h"
#include "platform/flWinErrors.h"

#include "editor/flNewModPassword.h"
#include "editor/flViewer.h"
#include "model/flAttachments.h"
#include "model/flFields.h"
#include "platform/flWait.h"
#include "server/flCheckCertificate.h"
#include "services/WarningStorage.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flNamedObjects.h"
#include "services/flSecureDelete.h"
#include "services/flTaskDialog.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"
#include "shell/flLastUsedEntry.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUuid>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>

namespace {

// The set is a function-local static, built at the first call, so the wrappers below and
// SetEditorFileHooks share one object. A hook that is left empty means that the real dialog or
// program start is used.
TEditorFileHooks& Hooks()
{
    static TEditorFileHooks hooks;
    return hooks;
}

// The editor's texts of the file pages.
namespace FilePagesText {
QString Tx(const char* id) { return LangText("TfrmNewModPasswd", id); }
} // namespace FilePagesText

} // namespace

// Returns an empty list when the user cancels, and then the remembered folder stays as it was. The
// same purpose goes to FileDialogStart before the dialog and to RememberDialogFolder after it, so
// both calls must use the same string. With several files chosen, the first one stands for the
// folder.
QStringList EditorOpenFiles(QWidget* owner, const QString& dir, const QString& filter, bool multi, const char* purpose)
{
    const QString start = FileDialogStart(QLatin1String(purpose), dir);
    QStringList files;
    if (Hooks().OpenFiles) {
        files = Hooks().OpenFiles(owner, start, filter, multi);
    } else if (multi) {
        files = QFileDialog::getOpenFileNames(owner, {}, start, filter);
    } else {
        // getOpenFileName answers a cancel with an empty string. It must not get into the list,
        // because callers test only for an empty list and would take "" as a path.
        const QString file = QFileDialog::getOpenFileName(owner, {}, start, filter);
        if (!file.isEmpty())
            files << file;
    }
    if (!files.isEmpty())
        RememberDialogFolder(QLatin1String(purpose), files.first());
    return files;
}

// The caller gets an empty string on cancel and has to stop there.
QString EditorBrowseFolder(QWidget* owner, const QString& title, const QString& dir, const char* purpose)
{
    const QString start = FileDialogStart(QLatin1String(purpose), dir);
    const QString folder = Hooks().BrowseFolder ? Hooks().BrowseFolder(owner, title, start)
                                                : QFileDialog::getExistingDirectory(owner, title, start);
    RememberDialogFolder(QLatin1String(purpose), folder, true);
    return folder;
}

QString EditorSaveFile(QWidget* owner, const QString& file, const QString& filter, const char* purpose)
{
    const QString start = FileDialogStart(QLatin1String(purpose), file);
    const QString chosen = Hooks().SaveFile ? Hooks().SaveFile(owner, start, filter)
                                            : QFileDialog::getSaveFileName(owner, {}, start, filter);
    RememberDialogFolder(QLatin1String(purpose), chosen);
    return chosen;
}

namespace {

// The program is started detached: the editor does not wait for it, and it goes on after the
// editor closes. True therefore means only that it was started, not that it did its work. The
// arguments travel as a list without a shell, so a path with spaces needs no quotes.
bool StartProgram(const QString& program, const QStringList& args, QString& error)
{
    if (Hooks().StartProgram)
        return Hooks().StartProgram(program, args, error);
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // The program runs in its own folder rather than in the editor's current one.
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    if (process.startDetached())
        return true;
    error = process.errorString();
    return false;
}

// fromLocalFile encodes the path, so a '#' or '%' in a file name stays part of the name instead of
// being read as URL syntax. openUrl gives only a yes or no, hence one fixed text for a failure.
bool OpenWithDesktop(const QString& path, QString& error)
{
    if (Hooks().OpenWithDesktop)
        return Hooks().OpenWithDesktop(path, error);
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    error = FilePagesText::Tx("txtNoApplication");
    return false;
}

void WarnOnFiles(QWidget* owner, const QString& text) { MessageDlg(owner, fl::kProductName, text, TDialogIcon::Warning); }

void TaskMessage(QWidget* owner, const QString& title, const QString& text, TDialogIcon icon, unsigned button)
{
    ShowTaskMessage(owner, title, text, int(icon), button);
}

// Compares the cleaned texts only: "/tmp/x/" and "/tmp/x" are the same, as are "/tmp/a/../x" and
// "/tmp/x". The disk is not asked, so a link and its target count as different folders.
bool SamePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

// Replaces the whole set at once. A member left empty in the new set brings back the real dialog
// or program start for that task.
void SetEditorFileHooks(TEditorFileHooks hooks) { Hooks() = std::move(hooks); }

// The cast to a pointer gives null for a foreign exception instead of throwing, and only then is
// what() read, as UTF-8. Handlers can thus catch std::exception and still show the program's own
// message text.
QString ExceptionText(const std::exception& e)
{
    if (const auto* ex = dynamic_cast<const Exception*>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}

// An empty folder stays empty; adding the slash would turn "no folder" into the root "/".
// "/home/a" becomes "/home/a/", and "/home/a/" comes back unchanged, so a file name can be
// appended directly.
QString WithTrailingDelimiter(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The icon comes as the number of a TDialogIcon and is cast back without a range check, so callers
// must pass a real value of that type, as TaskMessage does.
void ShowTaskMessage(QWidget* owner, const QString& title, const QString& text, int icon, unsigned button)
{
    TTaskDialog d;
    d.Caption = fl::kProductName;
    d.Title = title;
    d.Text = text;
    d.MainIcon = TDialogIcon(icon);
    d.CommonButtons = button;
    d.Execute(owner);
}

// True means go on with writing the file. Once the warning is marked as checked, the answer is
// true without a dialog; otherwise the user sees the attachment's name and the target folder and
// must press OK.
bool ConfirmExtraction(QWidget* owner, const QString& name, const QString& folder)
{
    // The storage may not exist, or its list may be too short to hold this warning. The pointer
    // then stays null, the question is still asked but without the stored title and text, and
    // there is nowhere to keep the check mark.
    TWarningEntry* warning = nullptr;
    if (dmStorage && dmStorage->WarningStorage && dmStorage->WarningStorage->Warnings().Count() > wnExtractAttachment)
        warning = dmStorage->WarningStorage->Warnings().Items(wnExtractAttachment);
    if (warning && warning->Checked)
        return true;
    TTaskDialog d;
    d.Caption = fl::kProductName;
    d.MainIcon = TDialogIcon::Warning;
    d.CommonButtons = tcbOk | tcbCancel;
    d.Title = warning ? warning->Title : QString();
    d.Text = FilePagesText::Tx("txtExtractTo").arg(name) + QLatin1Char('\n') + folder +
             QStringLiteral("\n\n") + (warning ? warning->Text : QString());
    d.VerificationText = FilePagesText::Tx("txtDoNotShowAgain");
    d.Execute(owner);
    // Leaves before the check mark is stored: a user who ticks the box and then cancels is asked
    // again next time.
    if (d.ModalResult != mrOk)
        return false;
    if (warning)
        warning->Checked = d.VerificationChecked;
    return true;
}

namespace {
// Shared by the code that makes, wipes and searches the folders. WipeStaleHandOverFolders reads
// everything after the prefix as a process number, so nothing else may be added to the name.
const QString kHandOverPrefix = QStringLiteral("handover-");

void WipeFolder(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Links are left out so that wiping acts on the files in this folder and not on what a link
    // points to. Hidden files must be asked for, or names with a leading dot would be missed.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& fi : files) {
        // A file that cannot be wiped must not keep the others from their turn. This also runs as
        // an exit routine, where no caller is left to handle an exception.
        try {
            SecureDeleteFile(fi.absoluteFilePath());
        } catch (...) {
        }
    }
    dir.removeRecursively();
}
} // namespace

// Gives the folder for copies that other programs read, with a trailing slash, and creates it if
// needed. Process 4711 gets "handover-4711/" below the temp folder. Each call makes sure that the
// folder exists, so callers may ask again at any time.
QString HandOverFolder()
{
    static bool registered = false;
    // One folder per process: a second instance that starts and hands over must not wipe the
    // copies the first one's players still read.
    const QString folder = GetTempFolder() + kHandOverPrefix + QString::number(QCoreApplication::applicationPid()) +
                           QLatin1Char('/');
    // mkpath does nothing to a folder that is already there, and gives a new one the default
    // rights. The chmod after it limits the folder to the owner, whichever case it was.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // qAddPostRoutine would add the routine anew at each call, hence the flag. Qt runs it when the
    // application object is destroyed; a process that is killed never gets there, which is why
    // WipeStaleHandOverFolders exists.
    if (!registered) {
        registered = true;
        qAddPostRoutine(WipeHandOverFolder);
    }
    return folder;
}

// Builds the name again instead of calling HandOverFolder, which would create the folder just to
// wipe it. If none was ever made, WipeFolder returns at once.
void WipeHandOverFolder()
{
    WipeFolder(GetTempFolder() + kHandOverPrefix + QString::number(QCoreApplication::applicationPid()));
}

// Clears what earlier runs could not wipe themselves. The folders of running instances stay, this
// one's included, because their process numbers are still in use.
void WipeStaleHandOverFolders()
{
    const QDir temp(GetTempFolder());
    for (const QString& name : temp.entryList({kHandOverPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks)) {
        bool ok = false;
        // "handover-4711" gives 4711, while "handover-abc" fails the conversion and is left alone.
        // Zero and negative numbers must be kept out, since kill would take them as process
        // groups. Signal 0 sends nothing and only asks whether the process exists; a refusal for
        // lack of rights sets EPERM, not ESRCH, so another user's live process keeps its folder.
        const qint64 pid = name.mid(kHandOverPrefix.size()).toLongLong(&ok);
        // A folder whose process is gone was left by a crash or a kill.
        if (ok && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            WipeFolder(temp.filePath(name));
    }
}

// Keeps only the last part of the stored name, so the file lands directly in the given folder
// whatever path the name carries. Both separators count, because a backslash is an ordinary
// character in a Linux file name and would otherwise stay.
QString SafeTargetPath(const QString& folder, const QString& storedName)
{
    QString name = storedName;
    // lastIndexOf gives -1 when a separator is missing, so the larger result is the last separator
    // of either kind, and -1 means there is none. In "a/b\c.txt" the positions are 1 and 3, the
    // cut is at 3, and "c.txt" is left.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    return JoinPathChecked(folder, name);
}

void WritePrivateFile(const QString& path, const QByteArray& data)
{
    // The new file is renamed over whatever stands there, so a link is replaced, never followed,
    // and a crash leaves the old file or the new one.
    fl::AtomicWriteFile(path, data, true);
}

namespace {
// Makes a full copy of the content in memory. Callers use it both for writing and for measuring
// the size, so each call on a large attachment costs its whole size again.
QByteArray AttachmentBytes(const TAttachment& a)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    a.SaveToStream(buf);
    return buf.data();
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEditorFilePages& EditorFilePages(TfrmNewModPasswd& form)
{
    // There is one helper object per form, found by the object name that its constructor sets.
    // Only direct children are searched, so an object of that name deeper in the form does not
    // count.
    if (auto* pages = form.findChild<TEditorFilePages*>(QStringLiteral("EditorFilePages"), Qt::FindDirectChildrenOnly))
        return *pages;
    // The constructor passes the form as parent, and Qt deletes the object together with the form;
    // nobody else may delete it.
    return *new TEditorFilePages(form);
}

// The order matters: the actions come first, because the lists, tool bars and menu are built from
// them, and the texts come last, when everything that needs one exists. F is a plain reference,
// which holds because this object is a child of that form.
TEditorFilePages::TEditorFilePages(TfrmNewModPasswd& form) : QObject(&form), F(form)
{
    // EditorFilePages searches for exactly this name. Without it, each call would build another
    // set of actions and connect the lists again.
    setObjectName(QStringLiteral("EditorFilePages"));
    // Caption and hint by the action's name (the form's texts).
    auto action = [this](const char* name, void (TEditorFilePages::*slot)()) {
        // The slots share this wrapper. A slot may end itself quietly by throwing EAbort, and the
        // actions are brought up to date afterwards, also after an early return or an abort, so
        // the slots need not do it themselves.
        auto* a = Make<QAction>(&F, name);
        connect(a, &QAction::triggered, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (const EAbort&) {
            }
            UpdateActions();
        });
        return a;
    };
    acAddEntry = action("acAddEntry", &TEditorFilePages::acAddEntryExecute);
    acDeleteEntry = action("acDeleteEntry", &TEditorFilePages::acDeleteEntryExecute);
    acEraseFile = action("acEraseFile", &TEditorFilePages::acEraseFileExecute);
    acSaveToFile = action("acSaveToFile", &TEditorFilePages::acSaveToFileExecute);
    acOpenEntry = action("acOpenEntry", &TEditorFilePages::acOpenEntryExecute);
    acOpenInternal =
        action("acOpenInternal", &TEditorFilePages::acOpenInternalExecute);
    acEncFileAdd = action("acEncFileAdd", &TEditorFilePages::acEncFileAddExecute);
    acEncFileDelete = action("acEncFileDelete", &TEditorFilePages::acEncFileDeleteExecute);
    acEncFileDecrypt = action("acEncFileDecrypt", &TEditorFilePages::acEncFileDecryptExecute);
    // The tool bars show pictures; the texts are their hints.
    const std::pair<QAction*, QStyle::StandardPixmap> pictures[] = {
        {acAddEntry, QStyle::SP_FileIcon},           {acDeleteEntry, QStyle::SP_TrashIcon},
        {acEraseFile, QStyle::SP_DialogDiscardButton}, {acSaveToFile, QStyle::SP_DialogSaveButton},
        {acOpenInternal, QStyle::SP_FileDialogContentsView}, {acOpenEntry, QStyle::SP_DialogOpenButton},
        {acEncFileAdd, QStyle::SP_FileIcon},         {acEncFileDelete, QStyle::SP_TrashIcon},
        {acEncFileDecrypt, QStyle::SP_DialogOpenButton},
    };
    for (const auto& [a, picture] : pictures)
        a->setIcon(F.style()->standardIcon(picture));

    // The attachments list: names and folders, several rows at a time, a menu to open them.
    QTreeWidget* lv = F.lvAttachments;
    lv->setColumnCount(2);
    lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setEnabled(true);
    lv->setToolTip({});
    // With this policy the context menu consists of the actions added to the list itself, which
    // are the two open actions below.
    lv->setContextMenuPolicy(Qt::ActionsContextMenu);
    lv->addAction(acOpenInternal);
    lv->addAction(acOpenEntry);
    connect(lv, &QTreeWidget::itemSelectionChanged, this, &TEditorFilePages::UpdateActions);
    // A double click goes through the action rather than calling the slot, so it gets the same
    // EAbort handling and the same update afterwards.
    connect(lv, &QTreeWidget::itemDoubleClicked, this, [this] { acOpenInternal->trigger(); });
    lv->setAcceptDrops(true);
    lv->viewport()->setAcceptDrops(true);
    // In a scrolling widget, mouse and drop events reach the viewport and not the list around it,
    // so the filter has to sit there. The pointer is kept so that eventFilter can compare
    // addresses without touching the form's members.
    FViewport = lv->viewport();
    FViewport->installEventFilter(this);
    WireToolBar(F.tsAttachments, {acAddEntry, acDeleteEntry, acEraseFile, acSaveToFile});
    // A split button: a click on it runs the internal viewer, and its arrow opens the menu with
    // both ways to open. Because it has a default action, UpdateActions can switch it together
    // with that action.
    if (auto* bar = F.tsAttachments->findChild<QToolBar*>()) {
        auto* btnAttachOpen = new QToolButton(bar);
        btnAttachOpen->setObjectName(QStringLiteral("btnAttachOpen"));
        btnAttachOpen->setDefaultAction(acOpenInternal);
        auto* popOpenWith = new QMenu(btnAttachOpen);
        popOpenWith->setObjectName(QStringLiteral("popOpenWith"));
        popOpenWith->addAction(acOpenInternal);
        popOpenWith->addAction(acOpenEntry);
        btnAttachOpen->setMenu(popOpenWith);
        btnAttachOpen->setPopupMode(QToolButton::MenuButtonPopup);
        bar->addWidget(btnAttachOpen);
    }

    QTreeWidget* le = F.lvEncFiles;
    // The columns are name, folder, date and size, as UpdateEncFileRow fills them.
    le->setColumnCount(4);
    le->setSelectionMode(QAbstractItemView::SingleSelection);
    le->setEnabled(true);
    le->setToolTip({});
    connect(le, &QTreeWidget::itemSelectionChanged, this, &TEditorFilePages::UpdateActions);
    connect(le, &QTreeWidget::itemDoubleClicked, this, [this] { acEncFileDecrypt->trigger(); });
    WireToolBar(F.tsEncryptedFile, {acEncFileAdd, acEncFileDelete, acEncFileDecrypt});

    UpdateActions();
    // The actions and lists made here after the form took its texts.
    F.siLang.ApplyToForm();
}

// The rows hold finished strings, such as the text for a missing file and the formatted date and
// size. New texts therefore reach them only by filling the rows again, which also looks at the
// disk anew.
void TEditorFilePages::UpdateTexts()
{
    for (int i = 0; i < F.lvEncFiles->topLevelItemCount(); ++i)
        UpdateEncFileRow(F.lvEncFiles->topLevelItem(i));
}

// Can be called again: a wired certificate row is skipped, and the attachment list is cleared
// before it is filled. An edit that this entry does not have is null and is skipped too.
void TEditorFilePages::PagesBuilt()
{
    WireCertificateRow(F.edtCertificatePublic);
    WireCertificateRow(F.edtCertificatePrivate);
    if (F.PageControl1->isTabVisible(F.PageControl1->indexOf(F.tsAttachments)))
        LoadAttachmentList();
    UpdateActions();
}

// True swallows the event; false lets the list handle it as usual. The viewport thus keeps its
// normal selecting and scrolling, and only accepted drags, drops and the start of a drag are taken
// away from it.
bool TEditorFilePages::eventFilter(QObject* watched, QEvent* event)
{
    // Compared by address only: while the form goes, its members may already be gone.
    if (watched != FViewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Qt derives both the enter and the move event from QDropEvent, so one cast serves the two
        // cases.
        auto* e = static_cast<QDropEvent*>(event);
        // Our own drag must not come back in as new attachments.
        if (e->mimeData()->hasUrls() && !F.FReadOnly && e->source() != F.lvAttachments) {
            e->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        QStringList paths;
        // Addresses that are not local files, such as web links dragged from a browser, are
        // dropped silently. The rest goes to DropFilesOnAttachments, which checks the read-only
        // mode itself and skips folders.
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        e->acceptProposedAction();
        DropFilesOnAttachments(paths);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only remembers where the press was; the event goes on to the list, which needs it to
        // select the row.
        if (e->button() == Qt::LeftButton)
            FDragStart = e->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A drag begins only after the mouse has moved far enough with the left button down, so a
        // shaky click stays a click. With a distance of 10, a move from (50, 50) to (56, 55)
        // counts 6 + 5 = 11 and starts it. A null start point means that no drag is waiting.
        if ((e->buttons() & Qt::LeftButton) && !FDragStart.isNull() &&
            (e->position().toPoint() - FDragStart).manhattanLength() >= QApplication::startDragDistance() &&
            !SelectedRows().isEmpty()) {
            // Cleared before the drag, because StartDrag runs until the drop and later moves must
            // not start a second drag from the same press.
            FDragStart = QPoint();
            StartDrag();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Writes the selected attachments to disk and returns their addresses. The list may be empty if
// nothing could be written. The caller owns the returned object until it hands it to a QDrag.
QMimeData* TEditorFilePages::DragData()
{
    // The drop target gets 0600 copies in our private folder, wiped at exit.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    // Each drag gets a subfolder with a new unique name. Two drags of "a.txt" do not overwrite
    // each other, even while the first target is still reading.
    const QString folder = HandOverFolder() + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/');
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    for (QTreeWidgetItem* row : SelectedRows()) {
        TAttachment* a = RowAttachment(row);
        if (!a)
            continue;
        // An attachment that cannot be written is reported and left out; the others are still
        // dragged.
        try {
            const QString path = SafeTargetPath(folder, a->FileName);
            WritePrivateFile(path, AttachmentBytes(*a));
            urls << QUrl::fromLocalFile(path);
        } catch (const std::exception& e) {
            MessageDlg(&F, QApplication::applicationName().isEmpty() ? fl::kProductName : QApplication::applicationName(),
                       ExceptionText(e), TDialogIcon::Warning);
        }
    }
    data->setUrls(urls);
    return data;
}

void TEditorFilePages::StartDrag()
{
    QMimeData* data = DragData();
    // No file was written, so there is nothing to drag. No QDrag has taken the data over yet, so
    // it has to be deleted here.
    if (data->urls().isEmpty()) {
        delete data;
        return;
    }
    // The drag object takes ownership of the data, and Qt disposes of the drag object itself when
    // it is over. Only copying is offered, so the target is not invited to move the files out of
    // our folder.
    auto* drag = new QDrag(F.lvAttachments);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void TEditorFilePages::WireToolBar(QWidget* page, const QList<QAction*>& actions)
{
    auto* bar = page->findChild<QToolBar*>();
    if (!bar)
        return;
    bar->setEnabled(true);
    bar->setToolTip({});
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addActions(actions);
}

void TEditorFilePages::WireCertificateRow(QLineEdit* edit)
{
    // The property marks a row that is already connected. Without it, a second PagesBuilt would
    // connect each button twice, and one click would open two dialogs.
    if (!edit || edit->property("CertificateRowWired").toBool())
        return;
    edit->setProperty("CertificateRowWired", true);
    const QList<QToolButton*> buttons = edit->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    // The row's buttons in order: load, open, save.
    const std::array<std::pair<void (TEditorFilePages::*)(QLineEdit*), const char*>, 3> handlers{{
        {&TEditorFilePages::LoadCertificateClick, "btnLoadCertificate"},
        {&TEditorFilePages::ViewCertificateClick, "btnViewCertificate"},
        {&TEditorFilePages::SaveCertificateClick, "btnSaveCertificate"},
    }};
    // Handlers are assigned purely by position, so the form must create the buttons in this order.
    // A row with fewer buttons gets only the first handlers, and a fourth button would stay
    // untouched.
    for (int i = 0; i < buttons.size() && i < 3; ++i) {
        QToolButton* b = buttons[i];
        b->setObjectName(QString::fromLatin1(handlers[size_t(i)].second));
        b->setToolTip(F.RowHint(b->property("Hint").toString()));
        // CertificateEditChange reads this number back: 0 is the load button, 1 and 2 need a
        // loaded file.
        b->setProperty("CertificateButton", i);
        b->setEnabled(true);
        const auto handler = handlers[size_t(i)].first;
        connect(b, &QToolButton::clicked, this, [this, edit, handler] {
            try {
                (this->*handler)(edit);
            } catch (const EAbort&) {
            }
        });
    }
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { CertificateEditChange(edit); });
    CertificateEditChange(edit);
}

// Rows carry a plain pointer and own nothing; the attachments belong to the entry. Whoever deletes
// an attachment must delete its row as well, or this returns a pointer to freed memory. A row
// without a pointer gives null.
TAttachment* TEditorFilePages::RowAttachment(QTreeWidgetItem* row) const
{
    if (!row)
        return nullptr;
    auto* a = static_cast<TAttachment*>(row->data(0, Qt::UserRole).value<void*>());
    return a;
}

// Goes through the list from top to bottom, so the result is in display order whatever the order
// of the clicks, and first() is the topmost selected row.
QList<QTreeWidgetItem*> TEditorFilePages::SelectedRows() const
{
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < F.lvAttachments->topLevelItemCount(); ++i)
        if (F.lvAttachments->topLevelItem(i)->isSelected())
            rows << F.lvAttachments->topLevelItem(i);
    return rows;
}

// Brings all buttons in line with the selection and the read-only mode. It runs after each action
// and at each change of selection, and must be called by hand after changes that come another way,
// such as a drop. Adding and deleting are off in read-only mode; the other actions depend on the
// selection.
void TEditorFilePages::UpdateActions()
{
    const bool ro = F.FReadOnly;
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    acAddEntry->setEnabled(!ro);
    acDeleteEntry->setEnabled(!rows.isEmpty() && !ro);
    acSaveToFile->setEnabled(!rows.isEmpty());
    // Erasing is about the copy on disk, so it also needs a file at the original place. Only the
    // topmost selected row is looked up for this.
    bool original = false;
    if (!rows.isEmpty())
        if (TAttachment* a = RowAttachment(rows.first()))
            original = QFileInfo::exists(WithTrailingDelimiter(ExpandLocationPath(a->OriginalPath)) + a->FileName);
    acEraseFile->setEnabled(!rows.isEmpty() && original);
    acOpenEntry->setEnabled(rows.size() == 1);
    acOpenInternal->setEnabled(rows.size() == 1);
    const bool link = !F.lvEncFiles->selectedItems().isEmpty();
    acEncFileAdd->setEnabled(!ro);
    acEncFileDelete->setEnabled(link && !ro);
    acEncFileDecrypt->setEnabled(link);
    // The read-only mode switches every button off; these follow their actions instead.
    for (QWidget* page : {F.tsAttachments, F.tsEncryptedFile})
        for (QToolButton* b : page->findChildren<QToolButton*>())
            if (b->defaultAction())
                b->setEnabled(b->defaultAction()->isEnabled());
    for (QLineEdit* edit : {F.edtCertificatePublic, F.edtCertificatePrivate})
        if (edit)
            CertificateEditChange(edit);
}

// ---------------------------------------------------------------------------------------------
// Attachments

void TEditorFilePages::LoadAttachmentList()
{
    // Painting is held back while the rows are replaced. Clearing deletes only the rows; the
    // attachments they point to stay in the entry.
    F.lvAttachments->setUpdatesEnabled(false);
    F.lvAttachments->clear();
    for (const auto& a : F.FTempItem->Attachments()) {
        auto* row = new QTreeWidgetItem(F.lvAttachments);
        row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(a.get()));
        UpdateAttachmentRow(row);
    }
    F.lvAttachments->setUpdatesEnabled(true);
    UpdateActions();
}

void TEditorFilePages::UpdateAttachmentRow(QTreeWidgetItem* row)
{
    TAttachment* a = RowAttachment(row);
    if (!a)
        return;
    // Both texts must be set before the colour is chosen, because the check below joins these two
    // columns: "/home/a" and "letter.pdf" are looked up as "/home/a/letter.pdf".
    row->setText(0, a->FileName);
    row->setText(1, ExpandLocationPath(a->OriginalPath));
    static QFileIconProvider icons;
    row->setIcon(0, icons.icon(QFileInfo(a->FileName)));
    // Navy while a copy lies at its original place, red when none does.
    const bool there = QFileInfo::exists(WithTrailingDelimiter(row->text(1)) + row->text(0));
    // Navy and red, lightened where the dark style would swallow them.
    const bool dark = DarkStyle();
    const QColor colour = there ? (dark ? QColor(120, 160, 255) : QColor(0, 0, 128))
                                : (dark ? QColor(255, 90, 90) : QColor(Qt::red));
    row->setForeground(0, colour);
    row->setForeground(1, colour);
}

// The attachment is added first and loaded in place, and its row is made only when loading worked.
// On failure the entry is left as it was, and the error appears as a task message for dropped
// files or as a plain warning for the Add button.
bool TEditorFilePages::AddAttachment(const QString& fileName, bool asTaskMessage)
{
    TAttachments& list = F.FTempItem->Attachments();
    TAttachment* a = list.Add();
    const QFileInfo info(fileName);
    a->FileName = info.fileName();
    // Stored in the form that MakeProgramRelativePath gives. ExpandLocationPath has to turn it
    // back before it is shown or used on disk, as the other methods here do.
    a->OriginalPath = MakeProgramRelativePath(WithTrailingDelimiter(info.absolutePath()));
    try {
        a->LoadFromFile(fileName);
    } catch (const std::exception& e) {
        // The new attachment is the last one in the list, so this removes exactly the one that
        // failed to load.
        list.Delete(list.Count() - 1);
        if (asTaskMessage)
            TaskMessage(&F, FilePagesText::Tx("txtErrorLoadingAttachment"), ExceptionText(e), TDialogIcon::Warning,
                        tcbOk);
        else
            WarnOnFiles(&F, FilePagesText::Tx("txtErrorLoadingAttachment") + QLatin1Char('\n') + ExceptionText(e));
        return false;
    }
    auto* row = new QTreeWidgetItem(F.lvAttachments);
    row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(a));
    UpdateAttachmentRow(row);
    return true;
}

void TEditorFilePages::acAddEntryExecute()
{
    if (F.FReadOnly)
        return;
    // Attachments cannot be added this way in a server database, so the user is told before
    // choosing a file rather than after.
    if (F.FCurrentFrame->IsServerDatabase()) {
        WarnOnFiles(&F, FilePagesText::Tx("txtAttachmentsOnServer"));
        return;
    }
    const QStringList files = EditorOpenFiles(&F, {}, FilePagesText::Tx("txtAllFiles"), false, "Attachment");
    if (files.isEmpty()) {
        F.lvAttachments->setFocus();
        return;
    }
    // The size is checked on disk, before the content is read into memory. A file of exactly the
    // maximum size still passes.
    if (GetFileSizeByName(files.first()) > kMaxAttachmentSize) {
        WarnOnFiles(&F, FilePagesText::Tx("txtAttachmentTooBig"));
        return;
    }
    AddAttachment(files.first(), false);
    F.lvAttachments->setFocus();
}

// Folders are skipped without a message. A file that fails to load is reported by AddAttachment,
// and the next ones still follow. No action ran here, so the buttons are updated by hand.
void TEditorFilePages::DropFilesOnAttachments(const QStringList& paths)
{
    if (F.FReadOnly)
        return;
    for (const QString& path : paths)
        if (QFileInfo(path).isFile())
            AddAttachment(path, true);
    UpdateActions();
}

void TEditorFilePages::acDeleteEntryExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    if (rows.isEmpty() || F.FReadOnly)
        return;
    TTaskDialog d;
    d.Caption = fl::kProductName;
    d.MainIcon = TDialogIcon::Warning;
    d.Buttons = {{FilePagesText::Tx("txtDelete"), mrYes}, {FilePagesText::Tx("txtDoNotDelete"), mrNo}};
    if (rows.size() == 1) {
        d.Title = FilePagesText::Tx("txtDeleteAttachment");
        d.Text = FilePagesText::Tx("txtAttachmentDeleted").arg(rows.first()->text(0));
    } else {
        d.Title = FilePagesText::Tx("txtDeleteAttachments");
        // The text holds several forms for the number; ChooseCountForms picks one, and arg then
        // puts the number into it.
        d.Text = ChooseCountForms(FilePagesText::Tx("txtAttachmentsDeleted"), {rows.size()}).arg(rows.size());
    }
    d.Execute(&F);
    if (d.ModalResult != mrYes)
        return;
    TAttachments& list = F.FTempItem->Attachments();
    // Runs from the bottom up, because deleting a row moves the ones below it: after deleting row
    // 2, row 3 would become row 2 and be skipped on the way down.
    for (int i = F.lvAttachments->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* row = F.lvAttachments->topLevelItem(i);
        if (!row->isSelected())
            continue;
        // The attachment is found by its address, not by the row number, so the list and the entry
        // need not have the same order. Attachment and row go together, since a row left behind
        // would point to freed memory.
        for (int k = 0; k < list.Count(); ++k)
            if (list.Items(k) == RowAttachment(row)) {
                list.Delete(k);
                break;
            }
        delete row;
    }
    F.lvAttachments->setFocus();
}

void TEditorFilePages::acSaveToFileExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    TAttachment* first = RowAttachment(rows.first());
    // Only a warning; saving goes on after it. The check looks at the topmost selected attachment.
    if (first && AttachmentBytes(*first).size() > kMaxAttachmentSize)
        WarnOnFiles(&F, FilePagesText::Tx("txtAttachmentBig"));
    const QString folder = EditorBrowseFolder(&F, FilePagesText::Tx("txtSelectFolder"),
                                        first ? ExpandLocationPath(first->OriginalPath) : QString(), "Attachment");
    if (folder.isEmpty()) {
        F.lvAttachments->setFocus();
        return;
    }
    int count = 0;
    for (QTreeWidgetItem* row : rows) {
        TAttachment* a = RowAttachment(row);
        if (!a)
            continue;
        try {
            const QString target = SafeTargetPath(folder, a->FileName);
            // exists() follows a link and is false when the target is gone, so a dangling link
            // needs its own test. Otherwise it would be replaced without asking.
            if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
                const int answer = MessageDlg(&F, fl::kProductName,
                                              FilePagesText::Tx("txtReplaceFile").arg(target),
                                              TDialogIcon::Question, tcbYes | tcbNo | tcbCancel);
                // No leaves out this one file; Cancel, or any other answer than Yes, ends the
                // loop. Files written before that stay on disk and are counted in the message
                // below.
                if (answer == mrNo)
                    continue;
                if (answer != mrYes)
                    break;
            }
            WritePrivateFile(target, AttachmentBytes(*a));
            // The new folder becomes the original place, so the row shows the saved copy as
            // present, and a later erase goes to this copy. It comes after the write: a failed
            // write throws and leaves the old place in force.
            a->OriginalPath = MakeProgramRelativePath(WithTrailingDelimiter(folder));
            UpdateAttachmentRow(row);
            ++count;
        } catch (const std::exception& e) {
            WarnOnFiles(&F, FilePagesText::Tx("txtErrorSavingAttachment") + QLatin1Char('\n') + ExceptionText(e));
        }
    }
    if (count > 0) {
        TTaskDialog d;
        d.Caption = fl::kProductName;
        d.MainIcon = TDialogIcon::Information;
        d.CommonButtons = tcbOk;
        d.Title = ChooseCountForms(FilePagesText::Tx("txtAttachmentsSaved"), {count}).arg(count);
        d.Text = FilePagesText::Tx("txtUnprotected");
        d.VerificationText = FilePagesText::Tx("txtOpenFolder");
        d.Execute(&F);
        if (d.ModalResult == mrOk && d.VerificationChecked) {
            // Opening the folder is an extra; if it fails, the files are saved all the same, so
            // the error is not shown.
            QString error;
            OpenWithDesktop(folder, error);
        }
    }
    F.lvAttachments->viewport()->update();
    F.lvAttachments->setFocus();
}

// Deletes the files at the original places on disk; the attachments in the entry stay. The check
// box in the question chooses between SecureDeleteFile and an ordinary removal.
void TEditorFilePages::acEraseFileExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    TTaskDialog d;
    d.Caption = fl::kProductName;
    d.MainIcon = TDialogIcon::Warning;
    d.Buttons = {{FilePagesText::Tx("txtDelete"), mrYes}, {FilePagesText::Tx("txtDoNotDelete"), mrNo}};
    d.Title = FilePagesText::Tx("txtEraseFiles");
    // The full path: the caption alone does not say which copy goes.
    if (rows.size() == 1) {
        TAttachment* a = RowAttachment(rows.first());
        d.Text = FilePagesText::Tx("txtFileDeleted")
                     .arg(a ? WithTrailingDelimiter(ExpandLocationPath(a->OriginalPath)) + a->FileName
                            : rows.first()->text(0));
    } else {
        d.Text = ChooseCountForms(FilePagesText::Tx("txtFilesDeleted"), {rows.size()}).arg(rows.size());
    }
    d.VerificationText = FilePagesText::Tx("txtEraseSecurely");
    d.Execute(&F);
    if (d.ModalResult != mrYes)
        return;
    const bool secure = d.VerificationChecked;
    QString deleted;
    int count = 0;
    for (int i = rows.size() - 1; i >= 0; --i) {
        TAttachment* a = RowAttachment(rows[i]);
        if (!a)
            continue;
        try {
            const QString path = SafeTargetPath(ExpandLocationPath(a->OriginalPath), a->FileName);
            if (secure) {
                SecureDeleteFile(path);
            } else if (!QFile::remove(path)) {
                // QFile::remove only says that it failed. If the file is still there, access was
                // denied; if not, it was never found. Thrown as an exception, it is reported like
                // any other failure, and the file is neither counted nor listed.
                throw Exception(QFileInfo::exists(path) ? fl::WinErrorText(fl::WinErrorAccessDenied)
                                                        : fl::WinErrorText(fl::WinErrorFileNotFound));
            }
            deleted += path + QLatin1Char('\n');
            ++count;
        } catch (const std::exception& e) {
            WarnOnFiles(&F, FilePagesText::Tx("txtErrorDeleting") + QLatin1Char('\n') + ExceptionText(e));
        }
        // Done after success and failure alike, since the colour depends on whether a file is at
        // that place now. After a successful erase the row turns red.
        UpdateAttachmentRow(rows[i]);
    }
    if (count > 0)
        TaskMessage(&F, ChooseCountForms(FilePagesText::Tx("txtFilesErased"), {count}).arg(count), deleted.trimmed(),
                    TDialogIcon::Information, tcbOk);
    F.lvAttachments->viewport()->update();
}

void TEditorFilePages::acOpenEntryExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    QTreeWidgetItem* row = rows.first();
    TAttachment* a = RowAttachment(row);
    if (!a)
        return;
    // Copies handed to another program go to our private folder, wiped at exit; the original
    // place is used only when the user asks to replace the file there.
    const QString temp = HandOverFolder();
    // Without a usable original folder, for example on another computer where that path does not
    // exist, the copy goes to the private folder straight away.
    QString folder = ExpandLocationPath(a->OriginalPath);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = temp;
    try {
        // The question comes only if a file stands at the target outside our own folder; a copy in
        // our folder is replaced without asking. Replace keeps the folder, Temporary switches to
        // the private one, and anything else ends without writing.
        if (!SamePath(folder, temp) && QFileInfo::exists(SafeTargetPath(folder, a->FileName))) {
            TTaskDialog d;
            d.Caption = fl::kProductName;
            d.MainIcon = TDialogIcon::Question;
            d.CommonButtons = tcbCancel;
            d.Buttons = {{FilePagesText::Tx("txtReplace"), mrYes}, {FilePagesText::Tx("txtTemporary"), mrNo}};
            d.Title = FilePagesText::Tx("txtFileExists").arg(a->FileName);
            d.Text = FilePagesText::Tx("txtReplaceOrTemporary");
            d.Execute(&F);
            if (d.ModalResult == mrNo)
                folder = temp;
            else if (d.ModalResult != mrYes)
                return;
        }
        // Built again, because the answer above may have changed the folder. The confirmation that
        // follows must name the folder that is really used.
        const QString target = SafeTargetPath(folder, a->FileName);
        if (!ConfirmExtraction(&F, row->text(0), QFileInfo(target).absolutePath()))
            return;
        try {
            QDir().mkpath(folder);
            WritePrivateFile(target, AttachmentBytes(*a));
            // The file may now lie at the original place, so the row is coloured anew before the
            // program opens.
            UpdateAttachmentRow(row);
            QString error;
            // Turned into an exception so that a failed start shows the same message as a failed
            // write. The file that was written stays.
            if (!OpenWithDesktop(target, error))
                throw Exception(error);
        } catch (const std::exception& e) {
            TaskMessage(&F, FilePagesText::Tx("txtErrorOpening"), ExceptionText(e), TDialogIcon::Warning,
                        tcbClose);
        }
    } catch (const std::exception& e) {
        TaskMessage(&F, FilePagesText::Tx("txtErrorOpening"), ExceptionText(e), TDialogIcon::Warning, tcbClose);
    }
    F.lvAttachments->viewport()->update();
}

void TEditorFilePages::acOpenInternalExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    if (TAttachment* a = RowAttachment(rows.first())) {
        try {
            ShowAttachmentInViewer(*a);
        } catch (const std::exception& e) {
            WarnOnFiles(&F, ExceptionText(e));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Links to encrypted files

void TEditorFilePages::LoadEncFileList()
{
    // The links are kept as fields of the entry: the name is the file name and the value is its
    // folder. Rows hold plain pointers to these fields, just as in the attachment list.
    F.lvEncFiles->clear();
    for (const auto& field : F.FTempItem->Fields()) {
        auto* row = new QTreeWidgetItem(F.lvEncFiles);
        row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(field.get()));
        UpdateEncFileRow(row);
    }
    UpdateActions();
}

void TEditorFilePages::UpdateEncFileRow(QTreeWidgetItem* row)
{
    auto* field = static_cast<TPswField*>(row->data(0, Qt::UserRole).value<void*>());
    if (!field)
        return;
    row->setText(0, field->Name());
    row->setText(1, field->GetValue());
    // The link is checked on disk each time the row is filled. The value "/home/a" and the name
    // "plan.txt" give "/home/a/plan.txt"; a folder of that name does not count as found.
    const QFileInfo info(WithTrailingDelimiter(field->GetValue()) + field->Name());
    const bool found = info.isFile();
    row->setText(2, found ? QLocale().toString(info.lastModified(), QLocale::ShortFormat) : FilePagesText::Tx("txtNA"));
    row->setText(3, found ? TdmStorage::BytesToString(info.size()) : FilePagesText::Tx("txtNA"));
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // Keeps the result next to the pointer: 0 for found, -1 for missing.
    row->setData(0, Qt::UserRole + 1, found ? 0 : -1);
    static QFileIconProvider icons;
    row->setIcon(0, icons.icon(info));
    // Taken from the palette, so a missing file looks like disabled text in both light and dark
    // styles.
    const QColor colour = found ? QApplication::palette().color(QPalette::WindowText)
                                : QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    for (int c = 0; c < 4; ++c)
        row->setForeground(c, colour);
}

void TEditorFilePages::acEncFileAddExecute()
{
    if (F.FReadOnly)
        return;
    const QStringList files = EditorOpenFiles(&F, {}, FilePagesText::Tx("txtEncFilter"), true);
    // Only the name and folder are stored; the file itself is not read or copied. After a cancel
    // the list is empty and the loop does nothing.
    for (const QString& file : files) {
        const QFileInfo info(file);
        TPswField* field = F.FTempItem->Fields().Add();
        field->SetName(info.fileName());
        field->SetValue(WithTrailingDelimiter(info.absolutePath()));
        auto* row = new QTreeWidgetItem(F.lvEncFiles);
        row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(field));
        UpdateEncFileRow(row);
    }
}

// Removes links only, and the files stay on disk, so there is no question first. As with
// attachments, it runs from the bottom up and finds the field by its address.
void TEditorFilePages::acEncFileDeleteExecute()
{
    if (F.FReadOnly)
        return;
    TPswFields& fields = F.FTempItem->Fields();
    for (int i = F.lvEncFiles->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* row = F.lvEncFiles->topLevelItem(i);
        if (!row->isSelected())
            continue;
        auto* field = static_cast<TPswField*>(row->data(0, Qt::UserRole).value<void*>());
        for (int k = 0; k < fields.Count(); ++k)
            if (fields[k] == field) {
                fields.Delete(k);
                break;
            }
        delete row;
    }
}

QString TEditorFilePages::FileToolsProgram() { return ProgramFolder() + QStringLiteral("/flFileTools"); }

void TEditorFilePages::acEncFileDecryptExecute()
{
    const QList<QTreeWidgetItem*> rows = F.lvEncFiles->selectedItems();
    if (rows.isEmpty())
        return;
    auto* field = static_cast<TPswField*>(rows.first()->data(0, Qt::UserRole).value<void*>());
    if (!field)
        return;
    const QString path = WithTrailingDelimiter(field->GetValue()) + field->Name();
    // Filled through the reference before the start, so the record is complete by the time the
    // other program runs. It is kept even if the start fails.
    TLastUsedEntry& last = LastUsedEntry();
    last.EntryFingerPrint = F.FTempItem->FingerPrint();
    last.Ticks = fl::GetTickCount32();
    last.FileFieldName = field->Name();
    last.FileFieldFolder = field->GetValue();
    QString error;
    // A self-decrypting program starts itself; any other file goes to the file tools program
    // as its only argument.
    const bool ok = path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
                        ? StartProgram(path, {}, error)
                        : StartProgram(FileToolsProgram(), {path}, error);
    if (!ok)
        MessageDlg(&F, QApplication::applicationName().isEmpty() ? fl::kProductName : QApplication::applicationName(), error,
                   TDialogIcon::Warning);
}

// ---------------------------------------------------------------------------------------------
// Certificate rows

int TEditorFilePages::CertificateIndex(QLineEdit* edit) const
{
    // The result is also the position in the entry's attachments: the public certificate is number
    // 0 and the private one number 1. Testing edit first keeps a null argument from matching a row
    // that was not created; any other edit throws.
    if (edit && edit == F.edtCertificatePublic)
        return 0;
    if (edit && edit == F.edtCertificatePrivate)
        return 1;
    throw Exception(FilePagesText::Tx("txtNoControl"));
}

void TEditorFilePages::LoadCertificateClick(QLineEdit* edit)
{
    if (F.FReadOnly)
        return;
    const int index = CertificateIndex(edit);
    try {
        const QStringList files = EditorOpenFiles(&F, {}, index == 0 ? FilePagesText::Tx("txtPublicFilter") : FilePagesText::Tx("txtPrivateFilter"), false);
        if (files.isEmpty())
            return;
        TAttachments& list = F.FTempItem->Attachments();
        // Fills the list up to the needed position. If the private file is loaded into an entry
        // without attachments, index 1 needs two additions, and the empty one at 0 keeps the place
        // of the public certificate.
        while (list.Count() <= index)
            list.Add();
        TAttachment* a = list.Items(index);
        // A copy of the present attachment, because loading may fail after it has begun to change
        // the object. The inner handler puts the old content back and passes the error on to the
        // outer one, which shows it.
        TAttachment before(nullptr);
        before.Assign(*a);
        const QFileInfo info(files.first());
        try {
            a->LoadFromFile(files.first());
        } catch (...) {
            a->Assign(before);
            throw;
        }
        a->FileName = info.fileName();
        a->OriginalPath = MakeProgramRelativePath(WithTrailingDelimiter(info.absolutePath()));
        // Name and place change only after the file was loaded. Setting the text also fires
        // textChanged, which enables the view and save buttons of this row.
        edit->setText(a->FileName);
        // Only the public certificate sets the expiry date, and only if the form has that field.
        // The entry's password is passed along for files that need one to be read.
        if (index == 0 && F.dtExpiresOn) {
            // A file that is no certificate simply leaves the date alone.
            const QString password = F.edtPassword ? F.edtPassword->Text() : QString();
            QFile f(files.first());
            if (f.open(QIODevice::ReadOnly))
                if (TX509Ptr cert = LoadCertificateFromStream(f, password)) {
                    const QDateTime notAfter = GetCertificateInfo(*cert).NotAfter;
                    // A certificate without a readable end date leaves the user's own date as it
                    // is.
                    if (notAfter.isValid()) {
                        if (F.dtExpiresOn->HasCheckBox())
                            F.dtExpiresOn->SetChecked(true);
                        F.dtExpiresOn->Edit()->setDate(notAfter.date());
                    }
                }
        }
    } catch (const std::exception& e) {
        WarnOnFiles(&F, FilePagesText::Tx("txtErrorLoadingCertificate") + QLatin1Char('\n') + ExceptionText(e));
    }
}

void TEditorFilePages::ViewCertificateClick(QLineEdit* edit)
{
    const int index = CertificateIndex(edit);
    try {
        // Nothing has been loaded at this position yet, so there is nothing to show.
        if (index >= F.FTempItem->AttachmentsCount())
            return;
        const QByteArray bytes = AttachmentBytes(*F.FTempItem->Attachments().Items(index));
        const QString password = F.edtPassword ? F.edtPassword->Text() : QString();
        if (TX509Ptr cert = LoadCertificateFromBytes(bytes, password)) {
            // activeWindow is null while no window of this program has the focus; the editor then
            // serves as the owner.
            ViewCertificate(*cert, QApplication::activeWindow() ? QApplication::activeWindow() : &F, false,
                            FilePagesText::Tx("txtCertificateProperties").arg(edit->text()));
            return;
        }
        // No certificate inside (a key file): the internal viewer shows it.
        ShowAttachmentInViewer(*F.FTempItem->Attachments().Items(index));
    } catch (const std::exception& e) {
        WarnOnFiles(&F, FilePagesText::Tx("txtErrorOpeningCertificate") + QLatin1Char('\n') + ExceptionText(e));
    }
}

void TEditorFilePages::SaveCertificateClick(QLineEdit* edit)
{
    const int index = CertificateIndex(edit);
    try {
        if (index >= F.FTempItem->AttachmentsCount())
            return;
        TAttachment* a = F.FTempItem->Attachments().Items(index);
        // Suggests the stored file name. Qt's save dialog asks by itself before an existing file
        // is replaced, so there is no question of our own here, unlike when attachments are saved
        // to a folder.
        const QString file = EditorSaveFile(&F, a->FileName, index == 0 ? FilePagesText::Tx("txtPublicFilter") : FilePagesText::Tx("txtPrivateFilter"));
        if (file.isEmpty())
            return;
        WritePrivateFile(file, AttachmentBytes(*a));
        TTaskDialog d;
        d.Caption = fl::kProductName;
        d.MainIcon = TDialogIcon::Information;
        d.CommonButtons = tcbOk;
        d.Title = FilePagesText::Tx("txtCertificateSaved").arg(QFileInfo(file).fileName());
        d.Text = FilePagesText::Tx("txtUnprotected");
        d.VerificationText = FilePagesText::Tx("txtOpenFolder");
        d.Execute(&F);
        if (d.ModalResult == mrOk && d.VerificationChecked)
            ShowFileInExplorer(file);
    } catch (const std::exception& e) {
        WarnOnFiles(&F, FilePagesText::Tx("txtErrorSavingCertificate") + QLatin1Char('\n') + ExceptionText(e));
    }
}

// Runs at each change of the text, once when the row is wired, and from UpdateActions, because
// switching the read-only mode also affects these buttons.
void TEditorFilePages::CertificateEditChange(QLineEdit* edit)
{
    const bool filled = !edit->text().isEmpty();
    for (QToolButton* b : edit->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        // A missing property also reads as 0, the number of the load button, so isValid must be
        // asked before the number is used. Loading needs a writable entry; opening and saving need
        // a file name in the edit and work in read-only mode as well.
        const int role = b->property("CertificateButton").toInt();
        if (b->property("CertificateButton").isValid())
            b->setEnabled(role == 0 ? !F.FReadOnly : filled);
    }
}
