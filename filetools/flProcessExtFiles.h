#pragma once
// The one window of the file tools program: a card for the mode (encrypt, decrypt, erase), a
// progress card, an error card that retries or skips the failed file and a completion card. It
// hands the password of newly encrypted files to a running client and asks the client for the
// stored password of files to decrypt.
#include "filetools/flFileList.h"
#include "services/flDialogTemplate.h"

#include <QDBusConnection>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TPasswordEditXP;

namespace fl {
class TflApplicationProxy;
}

class TfrmExternalFiles : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmExternalFiles(QWidget* owner = nullptr);
    ~TfrmExternalFiles() override;

    // Prepares a run: the file list, the size limit, the single-output box, the erase list and the
    // card of the mode. Raises the limit and folder failures.
    void Prepare(fl::TFileToolsMode mode, const QStringList& list);
    fl::TFileToolsMode Mode() const { return FMode; }
    // True when the window ended on the error card (the run failed).
    bool EndedWithError() const;

    void EncryptRun();
    void DecryptRun();
    void EraseRun();
    bool CreateDummyExe(const QString& AFileName);
    bool CreateQuenbarryptor(const QString& ASourceFile, const QString& ATargetFile, const QString& APassword);
    bool EncryptOneFile(const QString& source, const QString& target);
    // CreateDummyExe and CreateQuenbarryptor into a private file that becomes target when complete.
    bool WriteSelfDecrypting(const QString& source, const QString& target);

    // Where the stub comes from: the "DUMMY_EXE" resource of this program file (default: the
    // running program).
    static void SetStubSource(const QString& programFile);
    // The bus of the client's automation service (default: the session bus).
    static void SetAutomationBus(const QDBusConnection& bus);
    // The program folder in which "FerrolockKeep" and "flVirtKbd" are looked for.
    static void SetProgramFolder(const QString& folder);
    // Stands in for the save dialog (tests); returns the chosen name or empty when closed.
    static void SetSaveDialog(std::function<QString(QWidget*, const QString&)> dialog);
    // The client runs when its instance socket accepts a connection within a short time.
    static bool IsClientRunning();

    // Controls, by their names.
    QStackedWidget* PageControl;
    QWidget *tsEncrypt, *tsDecrypt, *tsErase, *tsProgress, *tsError, *tsComplete;
    QCheckBox *chkWipeFiles, *chkSingleFile, *chkSelfExtract, *chkStoreWithFL, *chkDeleteFile;
    TPasswordEditXP *edtPassword1, *edtPassword2, *edtPassword3, *edtPassword4;
    QToolButton* sbtnShowText;
    QPushButton* bbnGenPass;
    QLabel* Image5;
    QPlainTextEdit* reErase;
    QLabel *lblPassword1, *lblPassword2, *lblQuality, *lblPassword4, *lblEraseWarning;
    QLabel *lblFileName, *lblError, *lblPassword3, *lblComplete, *btnStoreWithFL, *lblVKbd;
    QProgressBar* ProgressBar;
    QPushButton *btnOK, *btnCancel, *btnContinue;

    // State.
    fl::TFileListState FState;
    QString FPass;
    bool FAbort = false;
    int FCount = 0;
    QStringList FEraseErrors;
    QString FLastError;
    int FExtractMr = 0;
    QStringList FFileList2;
    bool FStoredWithFL = false;

    // The dialog's texts (section TfrmExternalFiles); the window follows a change of language.
    TLangTexts siLang{QStringLiteral("TfrmExternalFiles"), &LangDispatcher()};

    // Runs at each progress step of a run, after pending events (tests press Cancel from here).
    std::function<void()> OnProgressStep;

public slots:
    void btnOKClick();
    void btnContinueClick();
    void btnCancelClick();
    void btnStopClick();
    void btnStoreWithFLClick();
    void lblVKbdClick();
    void edtPassword1Change();
    void sbtnShowTextClick();
    void bbnGenPassClick();
    void KeyboardMessage(int wParam);

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    void hideEvent(QHideEvent* event) override; // FormHide
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowCard(QWidget* card); // and PageControlChange
    void PageControlChange();
    void UpdateButtons();
    bool OkEnabled() const;
    // The error card with the text of id formatted with a and b (kept, so that it follows a
    // change of language).
    void ShowError(const QString& id, const QString& a, const QString& b, bool passwordRow);
    void ShowCompletion(const QString& doneId);
    QString ErrorText() const;
    QString CompletionText() const;
    // The texts that depend on the card and the state, in the active language.
    void UpdateTexts();
    // Asks about an existing target; remembers the answer in FExtractMr.
    int AskOverwrite(const QString& target, bool toAll, bool withCancel);
    // Yes/No/… answer → the target to write, or empty to skip.
    QString ResolveTarget(const QString& target, int answer);
    bool Progress(int64_t position); // cipher and zlib steps; true to abort
    void Step();                     // one bar step with pending events
    void EraseOriginals();
    // The "Error creating Self-Decrypting Archive" box; false.
    bool SelfDecryptingFailed(const QString& text);
    // Wipes a file; a failure joins FEraseErrors.
    void EraseCollecting(const QString& file);
    // The remembered overwrite answer, asked again unless it was one "to All".
    int RememberedAnswer(const QString& target, bool toAll);
    void RemoveFolders();
    fl::TflApplicationProxy& Client();
    void DropClient();
    void FetchStoredPassword();
    QString ExtFilesProgramFile(const QString& name) const;

    fl::TFileToolsMode FMode = fl::ftmNone;
    int64_t FProgressBase = 0;
    std::unique_ptr<fl::TflApplicationProxy> flApplication;
    bool FRunning = false;
    QString FErrorId, FErrorA, FErrorB, FDoneId;
};
