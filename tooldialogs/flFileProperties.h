#pragma once
// The database properties dialog: file facts, authentication, content counters and bulk
// deletions, history, recycle bin, password policy, notes, backup settings, entry kinds, the
// database icon and the second password; and the run that gives web entries their site's icon.
#include "model/flCurFile.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QThread;
class QToolButton;
class TFileStorageItem;
class TPassFile;
class TfrmInternetDlg;

class TfrmFileProps : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFileProps(QWidget* owner = nullptr);
    ~TfrmFileProps() override;

    QTabWidget* PageControl;
    QWidget *tsGeneral, *tsContent, *tsAdvanced, *tsNotes, *tsBackup, *tsEntries, *tsSecurity;
    // General
    QLabel* imgIcon;
    QLineEdit* edtFileName;
    QLineEdit* edtLocation;
    QLabel* lblSize;
    QLabel* lblModified;
    QComboBox* cbAuthentication;
    QPushButton* btnChangeAuth;
    QCheckBox* chkCompressed;
    // Content
    QLabel* lblContains;
    QLabel* lblCustomIcons;
    QLabel* lblAttachments;
    QLabel* lblIgnoredURLs;
    QPushButton *btnDeleteIcons, *btnDeleteAttachments, *btnDeleteHistory, *btnEmptyBin, *btnEditURLs,
        *btnRebuildIcons;
    // Advanced
    QCheckBox* chkKeepHistory;
    QLabel* lblMaxHistory;
    QSpinBox* seMaxHistory;
    QRadioButton *rbMoveToBin, *rbDeleteImmediately;
    QSpinBox* seRecycleKeep;
    QGroupBox* gbPolicy;
    QCheckBox* chkPolicyForce;
    QLabel* lblMinLength;
    QSpinBox* seMinLength;
    QRadioButton *rbAtLeast, *rbAllSelected;
    QCheckBox *chkLowercase, *chkUppercase, *chkDigits, *chkSpecial;
    QSpinBox* seMinGroups;
    QCheckBox* chkDictionary;
    QCheckBox* chkExcludeChars;
    QLineEdit* edtExcludeChars;
    QCheckBox* chkMustUseSecondPass;
    QCheckBox* chkPasswordsHidden;
    // Notes
    QPlainTextEdit *memComments, *memHint;
    // Backup
    QCheckBox* chkAutoBackup;
    QSpinBox* seInterval;
    QLabel* lblDays;
    QCheckBox* chkServer;
    QComboBox* cbLocations;
    QPushButton* btnAddStorage;
    QCheckBox* chkLocal;
    QLineEdit* edtBackupPath;
    QToolButton* btnBrowse;
    QPushButton* btnCreate;
    // Entries
    QGroupBox* gbEntryTypes;
    std::vector<QCheckBox*> chkKinds; // by kind ordinal
    // Security
    QWidget* pnlSecondPass;
    QCheckBox* chkSecondEye;
    QPushButton* btnSecondEye;
    QPushButton *btnOK, *btnCancel;

    IEntryEditingView* FCurrentFrame = nullptr;
    TPassFile* FDatabase = nullptr; // the database loaded; the view's may go while the dialog is open
    TCurFile FTempCurFile;
    std::unique_ptr<TPassFile> FTempWorkingFile;
    bool FTempWorkingFileCreated = false;
    QString FNewDatabase;
    QString FLocalFile;
    bool FDeleteCustomIcons = false, FDeleteAttachments = false, FDeleteHistory = false, FDeleteRecycleBin = false;
    int FImageIndex = -1;
    bool FImageCustom = false;
    QString FImageName;
    bool FReadOnly = false;
    QString FTitleCaption; // the database's name in the window title
    QStringList FTempSites;
    QString FNewSecondPassword;
    bool FMustChangeSecondPassword = false;
    bool FLoading = false;
    QString FFileStorage; // UUID of the selected remote backup location
    QString FOldAuthSnapshotHash;

    void LoadFromView();
    void SaveToView();
    void SetReadOnlyMode();
    void ShowCounts();
    void ShowFileFacts();
    void UpdateEnabling();
    void LoadBackupSettings();
    void SaveBackupSettings();
    void BuildLocations();
    void ShowIcon();

    void chkboxLowercaseClick(QObject* sender);
    void btnDeleteIconsClick();
    void btnDeleteAttachmentsClick();
    void btnDeleteHistoryClick();
    void btnEmptyBinClick();
    void btnEditURLsClick();
    void btnRebuildIconsClick();
    void imgIconClick();
    void btnChangeAuthClick();
    void chkSecondEyeClick();
    void btnSecondEyeClick();
    void btnAddStorageClick();
    void btnBrowseClick();
    void btnCreateClick();

    // While the icon run lasts the pages and buttons are disabled and the dialog does not close;
    // the transfer window it owns stays usable.
    void SetRunning(bool running);
    bool Running() const { return FRunning; }

    // The help keyword of the page shown.
    QString HelpKeyword() const;

    TLangTexts siLang{QStringLiteral("TfrmFileProps"), &LangDispatcher()};
    // The texts built from the database (title, size, counts, kinds), again in the active language.
    void UpdateTexts();

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool FRunning = false;
};

// The run of "Update custom icons": the GUI thread takes the web entries (fingerprint and URL, in
// tree order) at the start; the worker only downloads; the icon is added, the entry changed and the
// counts kept in hand-backs on the GUI thread, the entry found again by its fingerprint. The worker
// goes on to the next site only once the GUI thread has answered and the pause is over.
class TUpdateIconsThread : public QObject {
    Q_OBJECT
public:
    struct TWebEntry {
        QString FingerPrint;
        QString URL;
    };
    TUpdateIconsThread(TfrmFileProps* form, IEntryEditingView* view, std::vector<TWebEntry> entries);
    ~TUpdateIconsThread() override;

    int FCount = 0;
    int FSuccess = 0;
    int FFailed = 0;
    QString FURL;

    void Start();
    // Sets the abort flag and waits for the worker, serving its hand-backs meanwhile.
    void StopAndWait();
    bool Finished() const { return FFinished; }
    IEntryEditingView* View() const { return FView; }

    // The web entries of a database in walk order: kinds password, custom and passkey with a
    // browsable URL; folders walked, other kinds skipped.
    static std::vector<TWebEntry> Snapshot(TPassFile& database);
    // Pause after each entry (ms); tests and the bench set it.
    static int& PauseMs();

private:
    void Execute();
    void SyncProgress();
    void SyncFinished();
    int SyncApply(const QString& fingerPrint, const QString& cacheFile);
    // Sets the abort flag and ends a pause at once.
    void Abort();

    QPointer<TfrmFileProps> FForm;
    IEntryEditingView* FView;
    std::vector<TWebEntry> FEntries;
    QThread* FThread = nullptr;
    std::atomic_bool FAbort{false};
    std::mutex FPauseMutex;
    std::condition_variable FPauseWake;
    bool FAnswered = false; // under FPauseMutex
    bool FTerminate = false; // GUI thread only
    bool FStopping = false;
    bool FFinished = false;
};

// Opens the dialog on the page; true on OK or after a completed change of authentication.
bool ExecuteFileProperties(IEntryEditingView* view, int page);
// Ends a running icon update on that view's database.
void StopFilePropertiesRuns(IEntryEditingView* view);
// The transfer dialog of the current icon run (null when none).
TfrmInternetDlg* IconRunProgressWindow();
// Sizes the transfer window for the icon run.
void PrepareIconRunWindow(TfrmInternetDlg& window);
