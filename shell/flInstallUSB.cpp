#include "shell/flInstallUSB.h"

#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flFormat.h"
#include "platform/flProductName.h"
#include "platform/flSysError.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QFont>

namespace {

// Beside the client, in this order (the modules loaded on first use too: the copy finds them
// beside itself); missing ones are skipped.
const char* const kProgramFiles[] = {"FerrolockKeep", "flFileTools", "flVirtKbd", "flWebParts.so",
                                     "flDocumentViewers.so"};

const QString kTargetSubDir = QStringLiteral("Norvane/FerrolockKeep/");

QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// "\040" and the like of the mount table.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int c = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3 && c > 0 && c < 256) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

// udev writes blanks and the like in label links as "\x20".
QString UnescapeUdev(const QString& name)
{
    QByteArray in = QFile::encodeName(name), out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int c = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok && c > 0) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

QString LabelOfDevice(const QString& device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty()) return QString();
    QDirIterator it(QStringLiteral("/dev/disk/by-label"), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().canonicalFilePath() == canonical) return UnescapeUdev(it.fileName());
    }
    return QString();
}

bool DefaultFreeSpace(const QString& path, int64_t& freeBytes, QString& error)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) {
        error = fl::SysErrorMessage(errno);
        return false;
    }
    freeBytes = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    return true;
}

// The error text of a failed call, or of the last error code when none.
QString ErrnoText(int code) { return fl::SysErrorMessage(code); }

} // namespace

TInstallSystem& InstallSystem()
{
    static TInstallSystem system{&SystemDrives, &DefaultFreeSpace};
    return system;
}

QList<TInstallDrive> ParseMountInfo(const QByteArray& text)
{
    static const QStringList optical = {QStringLiteral("iso9660"), QStringLiteral("udf")};
    QList<TInstallDrive> drives;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const int dash = f.indexOf("-");
        if (dash < 6 || dash + 2 >= f.size()) continue;
        const QList<QByteArray> dev = f[2].split(':');
        if (dev.size() != 2 || dev[0].toInt() == 0) continue; // no block device behind it
        const QString source = UnescapeMountField(f[dash + 2]);
        if (!source.startsWith(QStringLiteral("/dev/"))) continue;
        const QString type = QString::fromLatin1(f[dash + 1]);
        if (optical.contains(type, Qt::CaseInsensitive) || source.startsWith(QStringLiteral("/dev/sr"))) continue;
        if (f[5].split(',').contains("ro")) continue;
        TInstallDrive d;
        d.Root = UnescapeMountField(f[4]);
        d.Label = LabelOfDevice(source);
        if (d.Label.isEmpty()) d.Label = d.Root == QStringLiteral("/") ? d.Root : QFileInfo(d.Root).fileName();
        d.Kind = IsRemovableDrive(d.Root) ? LangText("TfrmCreateInstall", "txtRemovableDisk")
                                          : LangText("TfrmCreateInstall", "txtLocalDisk");
        drives << d;
    }
    return drives;
}

QList<TInstallDrive> SystemDrives()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return ParseMountInfo(f.readAll());
}

int64_t FileDosTime(const QString& fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(DosPackedTime(st.st_mtim.tv_sec));
}

int CompareFileVersions(const QString& first, const QString& second)
{
    // Program files carry no version information here: the times decide.
    const int64_t diff = FileDosTime(first) - FileDosTime(second);
    return diff > 0 ? 1 : diff < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------

TfrmCreateInstall::TfrmCreateInstall(QWidget* owner)
    : QDialog(owner), FTexts(std::make_unique<TLangTexts>(QStringLiteral("TfrmCreateInstall"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("frmCreateInstall"));
    setProperty("HelpKeyword", QStringLiteral("usb-installation"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // Destination
    tsDestination = new QWidget;
    tsDestination->setObjectName(QStringLiteral("tsDestination"));
    {
        auto* v = new QVBoxLayout(tsDestination);
        QLabel* head = Make<QLabel>(tsDestination, "lblDestinationTitle");
        QFont bold = head->font();
        bold.setBold(true);
        head->setFont(bold);
        v->addWidget(head);
        QLabel* intro = Make<QLabel>(tsDestination, "lblDestinationText");
        intro->setWordWrap(true);
        v->addWidget(intro);
        v->addWidget(Make<QLabel>(tsDestination, "lblDisk"));
        cbDisk = new QComboBox(tsDestination);
        cbDisk->setObjectName(QStringLiteral("cbDisk"));
        v->addWidget(cbDisk);
        v->addWidget(Make<QLabel>(tsDestination, "lblPswFiles"));
        lvPswFiles = new QTreeWidget(tsDestination);
        lvPswFiles->setObjectName(QStringLiteral("lvPswFiles"));
        lvPswFiles->setColumnCount(2);
        lvPswFiles->setRootIsDecorated(false);
        lvPswFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lvPswFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        lvPswFiles->setContextMenuPolicy(Qt::CustomContextMenu);
        PopupMenu1 = new QMenu(lvPswFiles);
        QAction* all = PopupMenu1->addAction(QString());
        all->setObjectName(QStringLiteral("Checkall1"));
        QAction* none = PopupMenu1->addAction(QString());
        none->setObjectName(QStringLiteral("Uncheckall1"));
        connect(all, &QAction::triggered, this, [this] { Checkall1Click(); });
        connect(none, &QAction::triggered, this, [this] { Uncheckall1Click(); });
        connect(lvPswFiles, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& p) { PopupMenu1->popup(lvPswFiles->viewport()->mapToGlobal(p)); });
        v->addWidget(lvPswFiles, 1);
        chkInfFile = new QCheckBox(tsDestination);
        chkInfFile->setObjectName(QStringLiteral("chkInfFile"));
        chkIniFile = new QCheckBox(tsDestination);
        chkIniFile->setObjectName(QStringLiteral("chkIniFile"));
        v->addWidget(chkInfFile);
        v->addWidget(chkIniFile);
    }
    PageControl->addWidget(tsDestination);

    // Progress
    tsProgress = new QWidget;
    tsProgress->setObjectName(QStringLiteral("tsProgress"));
    {
        auto* v = new QVBoxLayout(tsProgress);
        v->addWidget(Make<QLabel>(tsProgress, "lblProgressTitle"));
        v->addWidget(Make<QLabel>(tsProgress, "lblProgressText"));
        auto* form = new QFormLayout;
        lblSource = new QLabel(tsProgress);
        lblSource->setObjectName(QStringLiteral("lblSource"));
        lblTarget = new QLabel(tsProgress);
        lblTarget->setObjectName(QStringLiteral("lblTarget"));
        for (QLabel* l : {lblSource, lblTarget}) {
            l->setMinimumWidth(300);
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        form->addRow(Make<QLabel>(tsProgress, "lblSourceTitle"), lblSource);
        form->addRow(Make<QLabel>(tsProgress, "lblTargetTitle"), lblTarget);
        ProgressBar1 = new QProgressBar(tsProgress);
        ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
        ProgressBar2 = new QProgressBar(tsProgress);
        ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
        form->addRow(Make<QLabel>(tsProgress, "lblFileProgress"), ProgressBar1);
        form->addRow(Make<QLabel>(tsProgress, "lblTotalProgress"), ProgressBar2);
        v->addLayout(form);
        v->addStretch();
    }
    PageControl->addWidget(tsProgress);

    // Finish
    tsFinish = new QWidget;
    tsFinish->setObjectName(QStringLiteral("tsFinish"));
    {
        auto* v = new QVBoxLayout(tsFinish);
        v->addWidget(Make<QLabel>(tsFinish, "lblFinishTitle"));
        v->addWidget(Make<QLabel>(tsFinish, "lblFinishText"));
        v->addWidget(Make<QLabel>(tsFinish, "lblLog"));
        memLog = new QPlainTextEdit(tsFinish);
        memLog->setObjectName(QStringLiteral("memLog"));
        memLog->setReadOnly(true);
        memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        v->addWidget(memLog, 1);
    }
    PageControl->addWidget(tsFinish);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btBack = new QPushButton(this);
    btBack->setObjectName(QStringLiteral("btBack"));
    btBack->setEnabled(false);
    btNext = new QPushButton(this);
    btNext->setObjectName(QStringLiteral("btNext"));
    btNext->setDefault(true);
    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btBack);
    buttons->addWidget(btNext);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btBack, &QPushButton::clicked, this, [this] { btBackClick(); });
    connect(btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(cbDisk, &QComboBox::activated, this, [this] { cbDiskChange(true); });

    // FormCreate
    ShowPage(tsDestination);
    FillDriveList();
    if (cbDisk->count() > 0) {
        const int last = Options().LastUSBDisk;
        cbDisk->setCurrentIndex(last >= 0 && last < cbDisk->count() ? last : cbDisk->count() - 1);
    }
    cbDiskChange(false);
    UpdateActions();
    FTexts->OnChangeLanguage = [this] { UpdateTexts(); };
    FTexts->Attach(this);
    UpdateButtons();
}

void TfrmCreateInstall::UpdateTexts()
{
    UpdateButtons();
    // The kinds of the drives are texts too; the choice stays.
    if (!FInProgres && PageControl->currentWidget() == tsDestination) {
        const QSignalBlocker block(cbDisk);
        const int index = cbDisk->currentIndex();
        FillDriveList();
        if (index < cbDisk->count()) cbDisk->setCurrentIndex(index);
    }
}

TfrmCreateInstall::~TfrmCreateInstall() = default;

QString TfrmCreateInstall::Text(const char* id) const { return FTexts->GetTextOrDefault(QString::fromLatin1(id)); }

QString TfrmCreateInstall::DatabasesFolder() const
{
    return WithSlash(ExpandLocationPath(Options().Passwords));
}

void TfrmCreateInstall::ShowPage(QWidget* page)
{
    PageControl->setCurrentWidget(page);
    UpdateActions();
}

void TfrmCreateInstall::FillDriveList()
{
    cbDisk->clear();
    AllDrives.clear();
    const QList<TInstallDrive> drives = InstallSystem().Drives ? InstallSystem().Drives() : QList<TInstallDrive>();
    for (const TInstallDrive& d : drives) {
        AllDrives << d.Root;
        cbDisk->addItem(QStringLiteral("%1 - %2").arg(d.Label, d.Kind), d.Root);
    }
}

void TfrmCreateInstall::UpdateTargetDir()
{
    const QString root = cbDisk->currentIndex() >= 0 ? cbDisk->currentData().toString() : QString();
    FTargetDir = root.isEmpty() ? QString() : WithSlash(root) + kTargetSubDir;
    FTargetPassDir = FTargetDir.isEmpty() ? QString() : FTargetDir + QStringLiteral("Passwords/");
}

bool TfrmCreateInstall::CheckDiskAccess(bool silent)
{
    const QString root = cbDisk->currentData().toString();
    int64_t freeBytes = 0;
    QString error;
    const bool ok = !root.isEmpty() && InstallSystem().FreeSpace &&
                    InstallSystem().FreeSpace(root, freeBytes, error);
    if (!ok && !silent) {
        MessageDlg(this, fl::kProductName, fl::Format(Text("STR_4"), {root, error}), TDialogIcon::Warning);
    }
    return ok;
}

void TfrmCreateInstall::FillDatabaseList()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto restore = qScopeGuard([this] {
        lvPswFiles->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
    });
    lvPswFiles->setUpdatesEnabled(false);
    lvPswFiles->clear();
    const QDir folder(DatabasesFolder());
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : files) {
        const QString suffix = fi.suffix().toLower();
        if (suffix != QStringLiteral("frld") && suffix != QStringLiteral("frle")) continue;
        auto* item = new QTreeWidgetItem(lvPswFiles);
        item->setText(0, fi.absoluteFilePath());
        item->setText(1, QLocale().toString(fi.lastModified(), QLocale::ShortFormat));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool newer = CompareFileVersions(fi.absoluteFilePath(), FTargetPassDir + fi.fileName()) > 0;
        item->setCheckState(0, newer ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmCreateInstall::AddFileIfNewer(const QString& source, const QString& target)
{
    const QFileInfo src(source);
    if (!src.isFile() || FSourceList.contains(source) || FTargetList.contains(target)) return;
    if (CompareFileVersions(source, target) <= 0) return;
    FSourceList << source;
    FTargetList << target;
    FSpaceRequired += InstallBlockSize(src.size());
    const QFileInfo dst(target);
    if (dst.isFile()) FSpaceRequired -= InstallBlockSize(dst.size());
}

void TfrmCreateInstall::BuildCopyList()
{
    FSourceDir = WithSlash(ProgramFolder());
    FSpaceRequired = 0;
    FSourceList.clear();
    FTargetList.clear();
    for (const char* name : kProgramFiles) {
        const QString file = QString::fromLatin1(name);
        if (QFileInfo::exists(FSourceDir + file)) AddFileIfNewer(FSourceDir + file, FTargetDir + file);
    }
    const QString options = DataFolder() + u'/' + OptionsFileName;
    if (chkIniFile->isChecked()) AddFileIfNewer(options, FTargetDir + QFileInfo(options).fileName());
    const QString settings = UserSettingsFileName(options);
    AddFileIfNewer(settings, FTargetDir + QFileInfo(settings).fileName());
    const QString databases = DatabasesFolder();
    for (int i = 0; i < lvPswFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvPswFiles->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) continue;
        const QString path = item->text(0);
        const QString relative = path.startsWith(databases) ? path.mid(databases.size()) : QFileInfo(path).fileName();
        AddFileIfNewer(path, FTargetPassDir + relative);
        const int dot = path.lastIndexOf(u'.');
        const int relDot = relative.lastIndexOf(u'.');
        if (dot < 0 || relDot < 0) continue;
        AddFileIfNewer(path.left(dot) + QStringLiteral(".frle"), FTargetPassDir + relative.left(relDot) + QStringLiteral(".frle"));
    }
}

bool TfrmCreateInstall::CheckFreeSpace()
{
    const QString root = cbDisk->currentData().toString();
    int64_t freeBytes = 0;
    QString error;
    if (!InstallSystem().FreeSpace || !InstallSystem().FreeSpace(root, freeBytes, error)) return false;
    if (freeBytes > FSpaceRequired) return true;
    MessageDlg(this, fl::kProductName,
               fl::Format(Text("STR_0"), {root, qlonglong(FSpaceRequired / 1024), qlonglong(freeBytes / 1024)}),
               TDialogIcon::Warning);
    return false;
}

bool TfrmCreateInstall::CopyProgressRoutine(int64_t total, int64_t done)
{
    // The bar counts in steps that fit its range, for files of any size.
    int shift = 0;
    while ((total >> shift) > INT_MAX) ++shift;
    ProgressBar1->setMaximum(int(total >> shift));
    ProgressBar1->setValue(int(done >> shift));
    // The copy runs on the GUI thread: Cancel reaches it through the pending events.
    QCoreApplication::processEvents();
    return !FAbort;
}

void TfrmCreateInstall::CopyOneFile(const QString& source, const QString& target)
{
    // Installing is no use of the databases: their access times stay (where the owner may say so).
    int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (in < 0 && errno == EPERM) in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fl::RaiseOSError(errno);
    auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0) fl::RaiseOSError(errno);
    (void)::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A stopped copy must leave the older file whole, and a pulled stick the old file or the new
    // one: the data goes to a new name first and is renamed over the target durably.
    fl::AtomicFileWriter file(target);
    const int out = file.device().handle();
    const int64_t total = st.st_size;
    int64_t copied = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    if (!CopyProgressRoutine(total, 0)) throw EAbort();
    while (copied < total) {
        constexpr size_t chunk = 16 * 1024 * 1024;
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            buffer.resize(1024 * 1024);
            n = ::read(in, buffer.data(), buffer.size());
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::write(out, buffer.data() + written, size_t(n - written));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) fl::RaiseOSError(errno);
                written += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fl::RaiseOSError(errno);
        if (n == 0) break; // the source shrank meanwhile
        copied += n;
        if (!CopyProgressRoutine(total, copied)) throw EAbort();
    }
    // Program files stay runnable; filesystems without modes (FAT) refuse quietly.
    (void)::fchmod(out, st.st_mode & 07777);
    file.commit();
}

void TfrmCreateInstall::CopyFileTimes(const QString& source, const QString& target)
{
    struct stat st {};
    if (::stat(QFile::encodeName(source).constData(), &st) != 0) return;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
}

void TfrmCreateInstall::WriteAutorunInf()
{
    const QString root = WithSlash(cbDisk->currentData().toString());
    const QString fileName = root + QStringLiteral("autorun.inf");
    TFLIniFile ini(fileName);
    const QString program = QStringLiteral("\"./") + kTargetSubDir + QFileInfo(ProgramFileName()).fileName() + u'"';
    const QString section = QStringLiteral("autorun");
    ini.WriteString(section, QStringLiteral("icon"), program);
    ini.WriteString(section, QStringLiteral("open"), program);
    ini.WriteString(section, QStringLiteral("action"), fl::kProgramTitle);
    ini.WriteString(section, QStringLiteral("shell\\start"), fl::kProgramTitle);
    ini.WriteString(section, QStringLiteral("shell\\start\\command"), program);
    ini.UpdateFile();
    memLog->appendPlainText(fl::Format(Text("STR_2"), {fileName, ErrnoText(0)}));
}

void TfrmCreateInstall::InstallFiles()
{
    // The chosen drive is remembered.
    Options().LastUSBDisk = cbDisk->currentIndex();
    memLog->clear();
    ProgressBar2->setMaximum(int(FSourceList.size()));
    ProgressBar2->setValue(1);
    // The progress page; Cancel stops the copy instead of closing the wizard.
    FCancelCloses = false;
    FAbort = false;
    FInProgres = true;
    ShowPage(tsProgress);
    UpdateButtons();
    repaint();
    auto finally = qScopeGuard([this] {
        FInProgres = false;
        FCancelCloses = true;
        UpdateActions();
    });
    // The portable marker "usb.ini", the files, then the copy's options: the language, the
    // open database and the folders relative to the drive.
    try {
        if (QDir().mkpath(FTargetDir)) {
            QFile usb(FTargetDir + QStringLiteral("usb.ini"));
            if (usb.open(QIODevice::WriteOnly | QIODevice::Truncate)) usb.close();
        }
        for (qsizetype i = 0; i < FSourceList.size(); ++i) {
            const QString& source = FSourceList[i];
            const QString& target = FTargetList[i];
            lblSource->setText(lblSource->fontMetrics().elidedText(source, Qt::ElideMiddle, lblSource->width()));
            lblTarget->setText(lblTarget->fontMetrics().elidedText(target, Qt::ElideMiddle, lblTarget->width()));
            lblSource->setToolTip(source);
            lblTarget->setToolTip(target);
            ProgressBar2->setValue(int(i + 1));
            QCoreApplication::processEvents();
            if (FAbort) throw EAbort();
            if (!QDir().mkpath(QFileInfo(target).path())) fl::RaiseOSError(errno ? errno : EACCES);
            errno = 0;
            CopyOneFile(source, target);
            memLog->appendPlainText(fl::Format(Text("STR_2"), {target, ErrnoText(0)}));
            CopyFileTimes(source, target);
        }
        TFLIniFile ini(FTargetDir + OptionsFileName);
        ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("Language"), LangDispatcher().ActiveLanguage());
        if (IDatabaseView* view = ActiveView()) {
            const QString name = view->CurFileDisplayName();
            if (!name.isEmpty() && QFileInfo(name).isFile())
                ini.WriteString(QStringLiteral("Directories"), QStringLiteral("LastFile"),
                                QStringLiteral("Passwords/") + QFileInfo(name).fileName());
        }
        ini.WriteString(QStringLiteral("Directories"), QStringLiteral("Passwords"), QStringLiteral("Passwords/"));
        ini.WriteString(QStringLiteral("Directories"), QStringLiteral("Backups"), QStringLiteral("Backup/"));
        ini.UpdateFile();
        if (chkInfFile->isChecked()) WriteAutorunInf();
    } catch (const std::exception& e) {
        // A failure is told and the destination page comes back.
        MessageDlg(this, fl::kProductName, QString::fromUtf8(e.what()), TDialogIcon::Warning);
        ShowPage(tsDestination);
        UpdateButtons();
        return;
    }
    ShowPage(tsFinish);
    UpdateButtons();
}

void TfrmCreateInstall::UpdateButtons()
{
    if (PageControl->currentWidget() == tsFinish) {
        btNext->setText(Text("STR_6"));
        btCancel->setEnabled(false);
    } else {
        btNext->setText(Text("STR_7"));
        btCancel->setEnabled(true);
    }
}

void TfrmCreateInstall::UpdateActions()
{
    QWidget* page = PageControl->currentWidget();
    btBack->setEnabled(page != tsDestination && !FInProgres);
    if (page == tsDestination) btNext->setEnabled(cbDisk->currentIndex() >= 0);
    else btNext->setEnabled(page == tsFinish);
}

void TfrmCreateInstall::btNextClick()
{
    UpdateButtons();
    if (PageControl->currentWidget() == tsFinish) {
        accept();
        return;
    }
    if (PageControl->currentWidget() != tsDestination) {
        ShowPage(PageControl->widget(PageControl->currentIndex() + 1));
    } else if (CheckDiskAccess(false)) {
        BuildCopyList();
        if (CheckFreeSpace()) InstallFiles();
    }
    UpdateButtons();
}

void TfrmCreateInstall::btBackClick()
{
    UpdateButtons();
    if (PageControl->currentWidget() == tsFinish) ShowPage(tsDestination);
    else if (PageControl->currentIndex() > 0) ShowPage(PageControl->widget(PageControl->currentIndex() - 1));
    UpdateButtons();
}

void TfrmCreateInstall::btCancelClick()
{
    FAbort = true;
    if (FCancelCloses) reject();
}

void TfrmCreateInstall::cbDiskChange(bool bySender)
{
    UpdateTargetDir();
    if (CheckDiskAccess(!bySender)) FillDatabaseList();
    else lvPswFiles->clear();
    UpdateActions();
}

void TfrmCreateInstall::Checkall1Click()
{
    for (int i = 0; i < lvPswFiles->topLevelItemCount(); ++i) lvPswFiles->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TfrmCreateInstall::Uncheckall1Click()
{
    for (int i = 0; i < lvPswFiles->topLevelItemCount(); ++i)
        lvPswFiles->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

bool TfrmCreateInstall::FormCloseQuery()
{
    if (ClosingModalDialogs()) return true;
    return MessageDlg(this, fl::kProductName, Text("STR_5"), TDialogIcon::Question,
                      tcbYes | tcbNo) == mrYes;
}

void TfrmCreateInstall::reject()
{
    // While files are copied, closing means stopping the copy.
    if (FInProgres) {
        FAbort = true;
        return;
    }
    if (FormCloseQuery()) QDialog::reject();
}

void TfrmCreateInstall::closeEvent(QCloseEvent* e)
{
    e->ignore();
    reject();
}

void ShowInstallUSB()
{
    TModalDialogGuard modal;
    TfrmCreateInstall form(QApplication::activeWindow());
    if (form.cbDisk->count() > 0) form.exec();
}
