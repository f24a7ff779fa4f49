// The icon picker and the web site icons.
#include "editor/flImagesEditor.h"

#include "editor/flDocumentEntry.h"
#include "editor/flEditorHelpers.h"
#include "editor/flNewModPasswordFiles.h"
#include "model/flGraphics.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flProductName.h"
#include "services/flModalDialogs.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesClipboard.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flShellInterfaces.h"
#include "platform/flFileUtils.h"
#include "platform/flHttpClient.h"
#include "platform/flUserAgent.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstring>

namespace {

namespace IconsText {
QString Tx(const char* id) { return LangText("TfrmImageLstEditor", id); }
} // namespace IconsText
// The server's copy of a server database's icons follows each change through the controller;
// false (with the reason in the text) when it refused or none is there.
bool UploadIcon(IEntryEditingView* view, TIconItem* icon, QString& reason)
{
    IManager* manager = EditingManager();
    if (manager && manager->UpdateIconItem(view->CurrentFile(), icon)) return true;
    reason = ServerFailureText(manager, IconsText::Tx("txtStoreFailed")
                                            .arg(icon ? icon->Name : QString()));
    return false;
}

// The server deletes by name, not by position. As with UploadIcon, the reason is filled only on
// failure, and a missing manager counts as a failure.
bool DeleteServerIcon(IEntryEditingView* view, const QString& name, QString& reason)
{
    IManager* manager = EditingManager();
    if (manager && manager->DeleteIconItem(view->CurrentFile(), name)) return true;
    reason =
        ServerFailureText(manager, IconsText::Tx("txtDeleteFailed").arg(name));
    return false;
}

// Held as a static inside the function, so it is built at first use and can be set at any time,
// even while other static objects are being built.
std::function<void()>& ChangeObserver()
{
    static std::function<void()> observer;
    return observer;
}

TIconPickerHooks& PickerHooks()
{
    static TIconPickerHooks hooks;
    return hooks;
}

// Without an application object every thread counts as the GUI thread, so OnGui calls the function
// directly and never posts to a null qApp.
bool OnGuiThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

// Runs f on the GUI thread and waits for it.
template <class F>
void OnGui(F&& f)
{
    // The direct call is needed on the GUI thread, because a blocking queued call to one's own
    // thread would wait for itself forever. Since the caller waits in both cases, the functions
    // passed in may capture local variables by reference.
    if (OnGuiThread())
        f();
    else
        QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

QString SizeErrorText() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

// The picture is encoded in memory first, so an image that cannot be encoded throws before the
// target file is touched. A null image, as QList::value gives for a position outside the list,
// ends up here as well.
void WritePng(const QImage& image, const QString& file)
{
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (!image.save(&png, "PNG"))
        throw Exception(IconsText::Tx("txtCannotCreate").arg(file));
    WritePrivateFile(file, png.data());
}

void ServerRefused(QWidget* owner, const QString& text)
{
    ShowTaskMessage(owner, IconsText::Tx("txtServerError"), text, int(TDialogIcon::Warning), tcbOk);
}

// A cache file: private, and written like every other file, so a reader never sees half a picture.
void WriteCacheFile(const QString& path, const QByteArray& data)
{
    fl::AtomicWriteFile(path, data, true);
}

// Both pictures as two SetIcon calls store them; a small one that equals the large one (a 16 x 16
// site icon) is encoded and packed once.
void SetIconPictures(TIconItem& icon, const QImage& small, const QImage& large)
{
    // No exception gets out of here: if encoding or packing fails, the icon keeps whatever was set
    // up to that step, and the caller gets no sign of it.
    try {
        const QByteArray png = PngBytes(small);
        icon.SetImageData(png, true);
        // The checksum is taken from the PNG bytes of the small picture, not from the packed data
        // and not from the large picture.
        icon.CRC = IconChecksum(png);
        if (large == small)
            icon.LargeData = icon.SmallData;
        else
            icon.SetImageData(PngBytes(large), false);
    } catch (...) {
    }
}

} // namespace

// The observer runs just before the database's icon list is changed, in AddIconFromFile and in
// ExecuteIconPicker, so it still sees the old list. An empty function switches it off, as both
// places test it first.
void SetIconChangeObserver(std::function<void()> observer) { ChangeObserver() = std::move(observer); }
// Replaces all hooks at once; a hook left empty brings back the real input dialog or file chooser.
void SetIconPickerHooks(TIconPickerHooks hooks) { PickerHooks() = std::move(hooks); }

// The folder is made on each call, so a caller can use the path even after the folder was removed.
// The path ends with a slash.
QString IconCacheFolder()
{
    const QString folder = DataFolder() + QStringLiteral("/Icons/");
    QDir().mkpath(folder);
    return folder;
}

// May be called from a worker thread: the file is read and decoded on the calling thread, while
// the icon list is only touched inside OnGui. Returns the icon's position in the database's list,
// or -1 on any failure, exceptions included.
int AddIconFromFile(IEntryEditingView* view, const QString& fileName, const QString& name)
{
    try {
        TPassFile* db = view ? view->WorkingFile() : nullptr;
        if (!db)
            return -1;
        QImage small, large;
        if (!LoadIconImageFile(fileName, small, large))
            return -1;
        int index = -1;
        // An icon that already has this name gets the new pictures and keeps its position, so
        // entries that refer to that position stay right. Only an unknown name adds an icon.
        OnGui([&] {
            if (ChangeObserver())
                ChangeObserver()();
            TIconItem* icon = db->IconItems().FindByName(name);
            if (!icon) {
                icon = db->IconItems().Add();
                icon->Name = name;
            }
            SetIconPictures(*icon, small, large);
            index = db->IconItems().IndexOf(icon);
        });
        if (view->IsServerDatabase()) {
            // A refused upload leaves the icon changed locally.
            bool uploaded = false;
            // The icon is looked up again by name instead of keeping the pointer from the first
            // OnGui call, because on a worker thread the GUI can change the list between the two
            // calls. The worker also waits here until ServerRefused has returned.
            OnGui([&] {
                QString reason;
                TIconItem* icon = db->IconItems().FindByName(name);
                uploaded = icon && UploadIcon(view, icon, reason);
                if (!uploaded) ServerRefused(QApplication::activeWindow(), reason);
            });
            if (!uploaded) return -1;
        }
        return index;
    } catch (...) {
        return -1;
    }
}

// The client belongs to the fetcher and reuses its connections, so a run over many entries should
// keep one fetcher instead of making one for each address.
TWebsiteIconFetcher::TWebsiteIconFetcher() : FFolder(IconCacheFolder())
{
    FClient.EnableConnectionReuse();
}

// Gives the path of the cached icon file, or an empty string when there is no usable icon, the
// address is unsuitable, the run was aborted or something threw. The cache holds one file per base
// domain, so entries of the same site share one download.
QString TWebsiteIconFetcher::Fetch(const QString& url, const std::atomic_bool* abort)
{
    // Set here for the returns that need no request, and set again once a response has come, so it
    // holds the time of the last answer or, without one, the start of the call.
    FAnswered = std::chrono::steady_clock::now();
    try {
        if (url.trimmed().isEmpty())
            return {};
        if (!url.startsWith(QLatin1String("https://")) && !url.startsWith(QLatin1String("http://")) &&
            !url.startsWith(QLatin1String("www.")))
            return {};
        const QString domain = GetBaseDomain(url);
        const QString cache = JoinPathChecked(FFolder, domain + QStringLiteral(".ico"));
        const QFileInfo info(cache);
        // A cache file counts for 24 hours, which is 86,400,000 ms: one written 23 hours ago is
        // used, one written 25 hours ago is fetched again. A fresh but empty file records a failed
        // attempt and gives an empty result. A time stamp in the future gives a negative age and
        // so counts as fresh.
        if (info.exists() && info.lastModified().msecsTo(QDateTime::currentDateTime()) <= 24LL * 3600 * 1000)
            return info.size() > 0 ? cache : QString();
        fl::HttpRequest request = FClient.NewRequest("GET", FaviconRequestURL(url));
        request.UserAgent = fl::kBrowserUserAgent;
        request.ConnectTimeoutMs = 20000;
        request.TimeoutMs = 60000;
        request.MaxBodyBytes = kMaxIconFileSize;
        // May be null; otherwise another thread can set it to stop the request while it runs.
        request.Abort = abort;
        // A worker has no event loop to keep going; the GUI thread keeps its own.
        request.PumpEvents = OnGuiThread();
        const fl::HttpResponse response = fl::HttpPerform(request);
        FAnswered = std::chrono::steady_clock::now();
        // An aborted request returns before the cache is written. Otherwise it would leave the
        // empty file that marks the site as failing for a day.
        if (response.Error == fl::HttpError::Aborted || (abort && abort->load()))
            return {};
        // A status up to 399 is let through, because the body still has to prove itself as a
        // picture below.
        bool good = response.Ok() && response.Status >= 200 && response.Status <= 399 &&
                    response.Body.size() <= kMaxIconFileSize;
        if (good) {
            QBuffer buffer;
            buffer.setData(response.Body);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // The size is read before the picture is decoded, so an oversized one is refused
            // without being unpacked: 1024 x 1024 passes, 1025 x 16 does not. A format that does
            // not tell its size passes this test and is judged by the decoding alone.
            const QSize size = reader.size();
            good = reader.canRead() && (!size.isValid() || (size.width() <= 1024 && size.height() <= 1024));
            if (good) {
                reader.setScaledSize(size.isValid() ? size : QSize());
                // The picture is decoded fully only to see that it can be; the result is dropped,
                // and the cache stores the bytes as they were received.
                good = !reader.read().isNull();
            }
        }
        // A failed download leaves an empty file, so a failing site is asked again only a day later.
        const QByteArray body = good ? response.Body : QByteArray();
        // The first failed write is followed by one more try if the folder exists or can be made
        // again. If the second one fails too, its exception goes to the outer handler and the
        // result is empty.
        try {
            WriteCacheFile(cache, body);
        } catch (const Exception&) {
            // The folder went away during the run.
            if (!QDir().mkpath(FFolder))
                throw;
            WriteCacheFile(cache, body);
        }
        return good ? cache : QString();
    } catch (...) {
        return {};
    }
}

// Makes a fetcher for this one call, so no connection is kept for the next address, though the
// cache files are still shared.
QString FetchWebsiteIcon(const QString& url, const std::atomic_bool* abort)
{
    return TWebsiteIconFetcher().Fetch(url, abort);
}

// The second half of AssignWebsiteIcon, apart from the download so that the two can be run
// separately. The entry is changed only after the icon is stored and, for a server database,
// accepted by the server; otherwise the result is -1 and the entry stays as it was.
int ApplyWebsiteIcon(IEntryEditingView* view, TInfo2Item* entry, const QString& cacheFile)
{
    try {
        if (!view || !view->WorkingFile() || !entry || cacheFile.isEmpty())
            return -1;
        // Fetch names its files after the domain plus ".ico", and only that last suffix is cut off
        // here: "example.com.ico" becomes "example.com", which then serves as the icon's name.
        const QString domain = QFileInfo(cacheFile).completeBaseName();
        const int index = AddIconFromFile(view, cacheFile, domain);
        if (index < 0)
            return -1;
        // All of the entry's icon values change in one GUI call, so the GUI thread never sees a
        // new index with an old name. UpdateImage comes last because the position, the custom flag
        // and the name must be set by then.
        OnGui([&] {
            entry->SetImageIndex(index);
            entry->SetImageCustom(true);
            entry->SetImageName(domain);
            entry->UpdateImage(view->WorkingFile()->IconItems());
        });
        return index;
    } catch (...) {
        return -1;
    }
}

// Fetch and apply in one call, both on the calling thread. A cache file younger than a day is
// enough, so this does not always go to the network.
int AssignWebsiteIcon(IEntryEditingView* view, TInfo2Item* entry)
{
    try {
        if (!view || !view->WorkingFile() || !entry)
            return -1;
        const QString cache = FetchWebsiteIcon(entry->GetURL());
        if (cache.isEmpty())
            return -1;
        return ApplyWebsiteIcon(view, entry, cache);
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------------------------------------

TfrmImageLstEditor::TfrmImageLstEditor(QWidget* owner, IEntryEditingView* view) : QDialog(owner), FView(view)
{
    // The dialog edits a copy of the custom icons, FTempIcons, with their pictures in iml32 and
    // iml16. The three lists share one numbering, and each row of lvCustom carries its position
    // there in Qt::UserRole. ExecuteIconPicker copies the list back to the database after OK.
    setObjectName(QStringLiteral("frmImageLstEditor"));
    setProperty("HelpKeyword", QStringLiteral("select-icon"));
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl, 1);

    auto list = [](QWidget* parent, const char* name) {
        auto* lv = Make<QListWidget>(parent, name);
        lv->setViewMode(QListView::IconMode);
        lv->setResizeMode(QListView::Adjust);
        lv->setMovement(QListView::Static);
        lv->setIconSize(QSize(32, 32));
        lv->setGridSize(QSize(64, 64));
        lv->setUniformItemSizes(true);
        lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return lv;
    };
    tsStandard = new QWidget(PageControl);
    tsStandard->setObjectName(QStringLiteral("tsStandard"));
    auto* sl = new QVBoxLayout(tsStandard);
    lvDefault = list(tsStandard, "lvDefault");
    sl->addWidget(lvDefault);
    PageControl->addTab(tsStandard, QString());
    const int standard = IconCount(TIconSet::Entry);
    for (int i = 0; i < standard; ++i) {
        // The label counts from 1 and the stored number from 0: the first icon is shown as "1" and
        // gives index 0.
        auto* item = new QListWidgetItem(CatalogueIcon(TIconSet::Entry, i), QString::number(i + 1), lvDefault);
        item->setData(Qt::UserRole, i);
    }

    tsCustom = new QWidget(PageControl);
    tsCustom->setObjectName(QStringLiteral("tsCustom"));
    auto* cl = new QHBoxLayout(tsCustom);
    lvCustom = list(tsCustom, "lvCustom");
    cl->addWidget(lvCustom, 1);
    auto* side = new QVBoxLayout;
    btnAdd = new QToolButton(tsCustom);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setPopupMode(QToolButton::MenuButtonPopup);
    popImport = new QMenu(btnAdd);
    popImport->setObjectName(QStringLiteral("popImport"));
    connect(MenuAction(popImport, "miFromFiles"), &QAction::triggered, this, &TfrmImageLstEditor::ImportFromFiles);
    connect(MenuAction(popImport, "miFromCache"), &QAction::triggered, this, &TfrmImageLstEditor::ImportFromCache);
    connect(MenuAction(popImport, "miFromURL"), &QAction::triggered, this, &TfrmImageLstEditor::ImportFromURL);
    connect(MenuAction(popImport, "miIcons"), &QAction::triggered, this, &TfrmImageLstEditor::ImportIcons);
    btnAdd->setMenu(popImport);
    // A click on the button itself imports from an address; the menu with the other sources opens
    // from its arrow.
    connect(btnAdd, &QToolButton::clicked, this, &TfrmImageLstEditor::ImportFromURL);
    btnExport = new QToolButton(tsCustom);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setPopupMode(QToolButton::MenuButtonPopup);
    popExport = new QMenu(btnExport);
    popExport->setObjectName(QStringLiteral("popExport"));
    connect(MenuAction(popExport, "miExportAll"), &QAction::triggered, this, &TfrmImageLstEditor::ExportAll);
    connect(MenuAction(popExport, "miExportSelected"), &QAction::triggered, this,
            &TfrmImageLstEditor::ExportSelected);
    btnExport->setMenu(popExport);
    connect(btnExport, &QToolButton::clicked, this, &TfrmImageLstEditor::ExportAll);
    // The states are worked out each time the menu opens. The actions are found by their place in
    // the menu, so the order in which they were added above matters: 0 is all, 1 is the selected
    // one.
    connect(popExport, &QMenu::aboutToShow, this, [this] {
        popExport->actions()[0]->setEnabled(lvCustom->count() > 0);
        popExport->actions()[1]->setEnabled(SelectedCustomIndex() >= 0);
    });
    btnDelete = new QPushButton(tsCustom);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    connect(btnDelete, &QPushButton::clicked, this, &TfrmImageLstEditor::DeleteSelected);
    btnClear = new QPushButton(tsCustom);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    connect(btnClear, &QPushButton::clicked, this, &TfrmImageLstEditor::ClearAll);
    cbViewSize = new QComboBox(tsCustom);
    cbViewSize->setObjectName(QStringLiteral("cbViewSize"));
    // Position 0 stands for large icons and position 1 for small ones, as FillCustom reads them.
    // The signal is connected only afterwards, because adding the first item already changes the
    // current index.
    cbViewSize->addItems({QString(), QString()});
    connect(cbViewSize, &QComboBox::currentIndexChanged, this, [this] { FillCustom(); });
    for (QWidget* w : std::initializer_list<QWidget*>{btnAdd, btnExport, btnDelete, btnClear})
        side->addWidget(w);
    side->addStretch(1);
    auto* lblViewSize = new QLabel(tsCustom);
    lblViewSize->setObjectName(QStringLiteral("lblViewSize"));
    side->addWidget(lblViewSize);
    side->addWidget(cbViewSize);
    cl->addLayout(side);
    PageControl->addTab(tsCustom, QString());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbnOk = new QPushButton(this);
    bbnOk->setObjectName(QStringLiteral("bbnOk"));
    bbnOk->setDefault(true);
    bbnCancel = new QPushButton(this);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    connect(bbnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(bbnOk);
    buttons->addWidget(bbnCancel);
    layout->addLayout(buttons);

    // ClearAll works on the local copy only and sends nothing to a server, so its button is not
    // offered for a server database.
    btnClear->setVisible(!(view && view->IsServerDatabase()));
    for (QListWidget* lv : {lvDefault, lvCustom}) {
        connect(lv, &QListWidget::itemSelectionChanged, this, &TfrmImageLstEditor::UpdateActions);
        // The buttons are brought up to date first, so the double click closes the dialog only
        // when the OK button would.
        connect(lv, &QListWidget::itemDoubleClicked, this, [this] {
            UpdateActions();
            if (bbnOk->isEnabled())
                bbnOk->click();
        });
    }
    connect(PageControl, &QTabWidget::currentChanged, this, &TfrmImageLstEditor::UpdateActions);

    // The working copy of the custom icons, hidden ones included, with their pictures.
    if (TPassFile* db = view ? view->WorkingFile() : nullptr) {
        // Hidden icons get their pictures too. Leaving them out would shift every later position
        // in iml32 and iml16 against FTempIcons.
        FTempIcons.Assign(db->IconItems());
        for (const auto& icon : FTempIcons)
            AppendBitmaps(*icon);
    }
    FillCustom();
    siLang.Attach(this);
    resize(560, 420);
    UpdateActions();
}

// A position inside the lists replaces both pictures there; any other value, such as -1, appends
// them. Callers must append exactly once for each icon added to FTempIcons, or the numbering of
// the three lists drifts apart.
void TfrmImageLstEditor::AppendBitmaps(const TIconItem& icon, int at)
{
    QImage large = IconItemToBitmap(icon, 32, 32);
    QImage small = IconItemToBitmap(icon, 16, 16);
    if (at >= 0 && at < iml32.size()) {
        iml32[at] = large;
        iml16[at] = small;
    } else {
        iml32.append(large);
        iml16.append(small);
    }
}

// Rebuilds all rows from FTempIcons, so it has to follow each change of that list. The old rows
// go, and the selection with them.
void TfrmImageLstEditor::FillCustom()
{
    const bool large = cbViewSize->currentIndex() == 0;
    lvCustom->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    lvCustom->setGridSize(large ? QSize(64, 64) : QSize(96, 24));
    lvCustom->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    lvCustom->clear();
    for (int i = 0; i < FTempIcons.Count(); ++i) {
        const TIconItem* icon = FTempIcons.Items(i);
        if (icon->Hidden)
            continue;
        const QImage& picture = large ? iml32.value(i) : iml16.value(i);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(picture)), icon->Name, lvCustom);
        // Hidden icons have no row, so row numbers and positions differ: with icons 0, 1 and 2 and
        // icon 1 hidden, row 1 stands for position 2. Code that needs the icon must read this
        // value, not the row.
        item->setData(Qt::UserRole, i);
    }
}

// Gives the position in FTempIcons, not the row, or -1 without a selection.
int TfrmImageLstEditor::SelectedCustomIndex() const
{
    const QList<QListWidgetItem*> items = lvCustom->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(Qt::UserRole).toInt();
}

void TfrmImageLstEditor::UpdateActions()
{
    TPassFile* db = FView ? FView->WorkingFile() : nullptr;
    // False without a database, and it stands before db->CanInsert and db->CanDelete in the tests
    // below, so a null db is never followed there.
    const bool modify = db && db->CanModify;
    if (PageControl->currentWidget() == tsStandard) {
        bbnOk->setEnabled(!lvDefault->selectedItems().isEmpty());
    } else {
        bbnOk->setEnabled(SelectedCustomIndex() >= 0);
    }
    btnAdd->setEnabled(modify && db->CanInsert);
    btnDelete->setEnabled(SelectedCustomIndex() >= 0 && modify && db->CanDelete);
    btnClear->setEnabled(lvCustom->count() > 0 && modify && db->CanDelete);
}

// Fails in two ways that the callers treat differently: a file over the size limit throws, and the
// callers show the text; a file that is no usable picture gives false, and the import ends without
// a message.
bool TfrmImageLstEditor::LoadImportFile(const QString& fileName, QImage& small, QImage& large)
{
    if (QFileInfo(fileName).size() > kMaxIconFileSize)
        throw Exception(SizeErrorText());
    return LoadIconImageFile(fileName, small, large);
}

// There is no search for the name here, so importing the same file twice gives two icons with the
// same name, unlike ImportFromURL, which reuses the icon.
bool TfrmImageLstEditor::AddPicture(const QString& name, const QImage& small, const QImage& large)
{
    TIconItem* icon = FTempIcons.Add();
    icon->Name = name;
    SetIconPictures(*icon, small, large);
    QString reason;
    // The upload needs the finished icon, so the icon is added first and removed again when the
    // server refuses. Its pictures are appended only after that, which keeps the three lists
    // equally long.
    if (FView && FView->IsServerDatabase() && !UploadIcon(FView, icon, reason)) {
        ServerRefused(this, reason);
        FTempIcons.Delete(FTempIcons.Count() - 1);
        return false;
    }
    AppendBitmaps(*icon);
    return true;
}

void TfrmImageLstEditor::ImportFromFiles()
{
    const QStringList files = EditorOpenFiles(
        this, {},
        IconsText::Tx("txtImageFilter"),
        true);
    if (files.isEmpty())
        return;
    try {
        for (const QString& file : files) {
            QImage small, large;
            // An unreadable file ends the import, but the files before it stay imported. A picture
            // refused by the server does not end it: AddPicture reports that one and the loop goes
            // on.
            if (!LoadImportFile(file, small, large))
                break;
            QString name = QFileInfo(file).fileName();
            // Only the ending ".ico" is dropped, in any case: "mail.ICO" becomes "mail", while
            // "mail.png" keeps its full name.
            if (name.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive))
                name.chop(4);
            AddPicture(name, small, large);
        }
    } catch (const Exception& e) {
        // Files before the failing one may already have been added, so the list is rebuilt and
        // marked as changed here too, before the message is shown.
        FillCustom();
        FNeedRebuild = true;
        MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Error);
        return;
    }
    FillCustom();
    FNeedRebuild = true;
}

void TfrmImageLstEditor::ImportFromCache()
{
    const QStringList files = EditorOpenFiles(this, IconCacheFolder(), IconsText::Tx("txtIconFilter"), false);
    if (files.isEmpty())
        return;
    try {
        QImage small, large;
        if (!LoadImportFile(files.first(), small, large))
            return;
        QString name = QFileInfo(files.first()).fileName();
        if (name.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive))
            name.chop(4);
        AddPicture(name, small, large);
    } catch (const Exception& e) {
        MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Error);
        return;
    }
    FillCustom();
    FNeedRebuild = true;
}

// Downloads a site's icon and stores it under the base domain. The address of the active entry is
// offered as a start, and the hook gets it by reference and may change it.
void TfrmImageLstEditor::ImportFromURL()
{
    QString url;
    if (FView)
        if (TInfo2Item* active = FView->ActiveInfoItem())
            url = GetBaseDomainURL(active->GetURL());
    bool ok = false;
    if (PickerHooks().InputURL) {
        ok = PickerHooks().InputURL(url);
    } else {
        url = QInputDialog::getText(this, IconsText::Tx("txtRetrieveIcon"), IconsText::Tx("txtEnterURL"),
                                    QLineEdit::Normal, url, &ok);
    }
    if (!ok || url.trimmed().isEmpty())
        return;
    try {
        const QString domain = GetBaseDomain(url);
        // The same name as in TWebsiteIconFetcher::Fetch, so both share one cache file per domain.
        const QString cache = JoinPathChecked(IconCacheFolder(), domain + QStringLiteral(".ico"));
        QString error;
        if (!DownloadFavicon(url, cache, error)) {
            MessageDlg(QApplication::activeWindow(), fl::kProductName,
                       IconsText::Tx("txtDownloadError") + QLatin1Char('\n') + error, TDialogIcon::Warning);
            return;
        }
        QImage small, large;
        if (!LoadImportFile(cache, small, large))
            return;
        // A known domain keeps its icon and position and gets new pictures, and an icon that was
        // deleted earlier shows up again, since Hidden is cleared below.
        TIconItem* icon = FTempIcons.FindByName(domain);
        const bool added = !icon;
        if (added) {
            icon = FTempIcons.Add();
            icon->Name = domain;
        }
        SetIconPictures(*icon, small, large);
        icon->Hidden = false;
        const int index = FTempIcons.IndexOf(icon);
        QString reason;
        if (FView && FView->IsServerDatabase() && !UploadIcon(FView, icon, reason)) {
            MessageDlg(this, IconsText::Tx("txtServerError"), reason, TDialogIcon::Warning);
            // Only an icon added just now is taken out again; it is the last one, so no other
            // position moves.
            if (added)
                FTempIcons.Delete(index);
            return;
        }
        // With three icons, a new one has index 3 and its pictures are appended as number 3; a
        // known one at index 1 has its pictures replaced in place.
        AppendBitmaps(*icon, added ? -1 : index);
        FillCustom();
        FNeedRebuild = true;
        // The row has to be searched for by its stored position, because hidden icons have no row
        // and the rebuilt list has lost its selection.
        for (int i = 0; i < lvCustom->count(); ++i)
            if (lvCustom->item(i)->data(Qt::UserRole).toInt() == index) {
                lvCustom->setCurrentRow(i);
                lvCustom->scrollToItem(lvCustom->item(i));
            }
    } catch (const Exception& e) {
        MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Error);
    }
}

void TfrmImageLstEditor::ImportIcons()
{
    QString file = Options().LastIconFile;
    int index = -1;
    if (PickerHooks().PickIcon) {
        if (!PickerHooks().PickIcon(file, index))
            return;
    } else {
        // Our stand-in for the icon chooser: an icon file, then its picture when it holds several.
        QString dir = QFileInfo::exists(file) ? QFileInfo(file).absolutePath() : QString();
        // Starts in the folder of the last icon file if that file still exists, else in the first
        // "icons" folder of the system's data locations. If there is none, the path stays empty.
        if (dir.isEmpty()) {
            const QStringList themes = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                                 QStringLiteral("icons"), QStandardPaths::LocateDirectory);
            dir = themes.value(0);
        }
        file = QFileDialog::getOpenFileName(this, IconsText::Tx("txtIcons"), dir, IconsText::Tx("txtIconsFilter"));
        if (file.isEmpty())
            return;
        QImageReader count(file);
        index = 0;
        // Asked only when the file is known to hold several pictures. The number counts from 0, so
        // a file with five pictures allows 0 to 4.
        if (count.imageCount() > 1) {
            bool ok = false;
            index = QInputDialog::getInt(this, IconsText::Tx("txtIcons"), IconsText::Tx("txtPicture"), 0, 0,
                                         count.imageCount() - 1, 1, &ok);
            if (!ok)
                return;
        }
    }
    if (file.isEmpty() || index < 0)
        return;
    QImageReader reader(file);
    // The first picture is read without a jump, because a format that cannot jump would otherwise
    // fail even for its only picture.
    if (index > 0 && !reader.jumpToImage(index))
        return;
    QImage large = reader.read();
    if (large.isNull())
        return;
    // Remembered only after a picture could be read, so a cancelled or failed choice does not
    // change the folder offered next time.
    Options().LastIconFile = file;
    // The proportions are kept, so a 64 x 32 picture becomes 16 x 8. The large one is passed on in
    // the size it was read.
    QImage small = large.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The picture's number becomes part of the name, so picture 2 of "tools.ico" is called
    // "tools_2" and several pictures of one file can be told apart.
    if (!AddPicture(QFileInfo(file).completeBaseName() + QLatin1Char('_') + QString::number(index), small, large))
        return;
    FillCustom();
    FNeedRebuild = true;
}

void TfrmImageLstEditor::DeleteSelected()
{
    const int index = SelectedCustomIndex();
    if (index < 0)
        return;
    if (MessageDlg(this, fl::kProductName, IconsText::Tx("txtDeleteIcon"),
                   TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
        return;
    QString reason;
    // The server is asked first, and the icon is hidden here only when it agreed, so a refusal
    // leaves the list as it was.
    if (FView && FView->IsServerDatabase() && !DeleteServerIcon(FView, FTempIcons.Items(index)->Name, reason)) {
        ServerRefused(this, reason);
        return;
    }
    // Positions never move: the icon is only hidden.
    FTempIcons.Items(index)->Hidden = true;
    FillCustom();
    FNeedRebuild = true;
}

// Unlike DeleteSelected, this really empties the list, hidden icons included, so the next icon
// added starts again at position 0. The picture lists must be emptied with it to keep the common
// numbering. The database itself changes only after OK.
void TfrmImageLstEditor::ClearAll()
{
    // Counts the visible rows, so nothing happens when only hidden icons are left.
    if (lvCustom->count() == 0)
        return;
    if (MessageDlg(this, fl::kProductName, IconsText::Tx("txtDeleteAllIcons"),
                   TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
        return;
    FTempIcons.Clear();
    iml32.clear();
    iml16.clear();
    FillCustom();
    FNeedRebuild = true;
}

void TfrmImageLstEditor::ExportAll()
{
    const QString folder = EditorBrowseFolder(this, {}, {});
    if (folder.isEmpty())
        return;
    QString base;
    if (FView) {
        const TCurFile& cur = FView->CurrentFile();
        base = QFileInfo(cur.DisplayFileName.isEmpty() ? cur.LocalFileName : cur.DisplayFileName).completeBaseName();
    }
    try {
        for (int i = 0; i < FTempIcons.Count(); ++i) {
            // Goes through all positions, hidden icons included, and numbers the files by position
            // plus 1: for "work" the first is "work_ico_1.png". The first file that cannot be
            // written ends the export; those already written stay.
            WritePng(iml32.value(i), JoinPathChecked(folder, base + QStringLiteral("_ico_%1.png").arg(i + 1)));
        }
    } catch (const Exception& e) {
        MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Warning);
    }
}

void TfrmImageLstEditor::ExportSelected()
{
    const int index = SelectedCustomIndex();
    if (index < 0)
        return;
    const QString file = EditorSaveFile(this, FTempIcons.Items(index)->Name + QStringLiteral(".png"),
                                        IconsText::Tx("txtPngFilter"));
    if (file.isEmpty())
        return;
    try {
        // The large picture is written, whichever size the list shows at the moment.
        WritePng(iml32.value(index), file);
    } catch (const Exception& e) {
        MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Warning);
    }
}

// On Cancel the result is false, index, custom and name keep the caller's values, and needRebuild
// is false. On OK without a selected icon the index is -1.
bool ExecuteIconPicker(IEntryEditingView* view, int& index, bool& custom, QString& name, bool& needRebuild,
                       bool standardOnly)
{
    needRebuild = false;
    TModalDialogGuard modal;
    TfrmImageLstEditor form(view ? view->ViewWidget() : nullptr, view);
    if (standardOnly)
        form.PageControl->setTabVisible(form.PageControl->indexOf(form.tsCustom), false);
    if (custom && !standardOnly) {
        form.PageControl->setCurrentWidget(form.tsCustom);
        for (int i = 0; i < form.lvCustom->count(); ++i) {
            QListWidgetItem* item = form.lvCustom->item(i);
            // The first row that fits by name, in any case, or by stored position is taken, so an
            // icon can still be found when only one of the two is right.
            if (item->text().compare(name, Qt::CaseInsensitive) == 0 || item->data(Qt::UserRole).toInt() == index) {
                form.lvCustom->setCurrentItem(item);
                break;
            }
        }
    } else {
        form.PageControl->setCurrentWidget(form.tsStandard);
        // The standard list hides nothing, so here the row is the index itself.
        if (index >= 0 && index < form.lvDefault->count())
            form.lvDefault->setCurrentRow(index);
    }
    form.UpdateActions();
    if (form.exec() != QDialog::Accepted)
        return false;
    needRebuild = form.FNeedRebuild;
    // The list is copied back even if the user chose a standard icon, since icons may have been
    // added or deleted before that. The observer runs first, while the database still holds the
    // old icons.
    if (needRebuild && view && view->WorkingFile()) {
        if (ChangeObserver())
            ChangeObserver()();
        view->WorkingFile()->IconItems().Assign(form.FTempIcons);
    }
    if (form.PageControl->currentWidget() == form.tsCustom) {
        custom = true;
        // The position is valid for the database as well, because its list was just replaced by
        // FTempIcons or was never changed.
        index = form.SelectedCustomIndex();
        name = index >= 0 ? form.FTempIcons.Items(index)->Name : QString();
    } else {
        custom = false;
        const QList<QListWidgetItem*> items = form.lvDefault->selectedItems();
        index = items.isEmpty() ? -1 : items.first()->data(Qt::UserRole).toInt();
        name.clear();
    }
    return true;
}

// Puts the functions into the registry through which other parts of the program call them. Running
// it twice only sets the same functions again.
void RegisterEntryFileRoutines()
{
    TRoutineRegistry<TEntryFileRoutines>& routines = EntryFileRoutineRegistry();
    routines.Set(&TEntryFileRoutines::ExecuteDocumentEntry, &ExecuteDocumentEntry);
    routines.Set(&TEntryFileRoutines::EditNewDocumentEntry, &EditNewDocumentEntry);
    routines.Set(&TEntryFileRoutines::AssignWebsiteIcon, &AssignWebsiteIcon);
    routines.Set(&TEntryFileRoutines::FetchWebsiteIcon, [](const QString& url, const std::atomic_bool* abort) {
        return FetchWebsiteIcon(url, abort);
    });
    routines.Set(&TEntryFileRoutines::ApplyWebsiteIcon, &ApplyWebsiteIcon);
}
