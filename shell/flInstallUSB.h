#pragma once
// The installation on a removable drive: the program, its settings and chosen databases copied
// to "<drive>/Norvane/FerrolockKeep/" as a portable installation, only what is newer than the
// copy already there.
#include <QDialog>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class TLangTexts;

// A mounted filesystem the installation can write to.
struct TInstallDrive {
    QString Root;  // mount point
    QString Label; // filesystem label, else the mount point's name
    QString Kind;  // "Removable Disk" or "Local Disk"
};

// What the installation asks the system; tests put their own folders and figures here.
struct TInstallSystem {
    std::function<QList<TInstallDrive>()> Drives;
    // Free bytes available to the user on the filesystem of path; false with errno's text.
    std::function<bool(const QString& path, int64_t& freeBytes, QString& error)> FreeSpace;
};
TInstallSystem& InstallSystem();

// The writable block-device filesystems of a mount table in the form of /proc/self/mountinfo
// (pseudo, read-only and optical ones left out), in its order.
QList<TInstallDrive> ParseMountInfo(const QByteArray& text);
// The drives of the running system (/proc/self/mountinfo).
QList<TInstallDrive> SystemDrives();

// The file's modification time in the packed DOS form (local time, 2-second steps); -1 when
// the file cannot be read.
int64_t FileDosTime(const QString& fileName);
// Above 0 when the first file is newer than the second (or the second is missing).
int CompareFileVersions(const QString& first, const QString& second);
// The space a file takes on the drive as the installation counts it.
inline int64_t InstallBlockSize(int64_t size) { return (size + 16384) / 16384 * 16384; }

class TfrmCreateInstall : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateInstall(QWidget* owner = nullptr);
    ~TfrmCreateInstall() override;

    void FillDriveList();
    void UpdateTargetDir();
    bool CheckDiskAccess(bool silent);
    void FillDatabaseList();
    void BuildCopyList();
    void AddFileIfNewer(const QString& source, const QString& target);
    bool CheckFreeSpace();
    void InstallFiles();
    static void CopyFileTimes(const QString& source, const QString& target);
    void WriteAutorunInf();
    void UpdateButtons();
    // The texts that depend on state, again after a change of language.
    void UpdateTexts();
    void UpdateActions();
    // Answers false ("stop") once Cancel was pressed.
    bool CopyProgressRoutine(int64_t total, int64_t done);

    void btNextClick();
    void btBackClick();
    void btCancelClick();
    // Silent without a sender (the form's own call at creation).
    void cbDiskChange(bool bySender = true);
    void Checkall1Click();
    void Uncheckall1Click();

    QStringList FSourceList, FTargetList;
    int64_t FSpaceRequired = 0;
    QString FSourceDir, FTargetDir, FTargetPassDir;
    bool FInProgres = false;
    bool FAbort = false;
    QStringList AllDrives;

    QStackedWidget* PageControl;
    QWidget *tsDestination, *tsProgress, *tsFinish;
    QComboBox* cbDisk;
    QTreeWidget* lvPswFiles;
    QMenu* PopupMenu1;
    QCheckBox *chkInfFile, *chkIniFile;
    QLabel *lblSource, *lblTarget;
    QProgressBar *ProgressBar1, *ProgressBar2;
    QPlainTextEdit* memLog;
    QPushButton *btBack, *btNext, *btCancel;

    // Cancel and the close button: asks first; during the copy it stops the copy instead.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QString Text(const char* id) const;
    QString DatabasesFolder() const;
    // FormCloseQuery: whether a close that is not Finish may go ahead.
    bool FormCloseQuery();
    void ShowPage(QWidget* page);
    void CopyOneFile(const QString& source, const QString& target);
    std::unique_ptr<TLangTexts> FTexts;
    bool FCancelCloses = true;
};

// The main window's "USB Installation" after its policy check: shows the form when a drive is
// there to install on.
void ShowInstallUSB();
