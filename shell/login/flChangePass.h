#pragma once
// The change of a database's authentication: a three-page wizard (old credentials, new settings,
// description and hint) that checks the old credentials against the open database's key, builds
// the new key under PBKDF2/CBC/16384 and, for a zip container, writes the re-keyed documents into
// the ".tmpdb" beside it. The commit that then writes the database under the new key is
// CommitChangePass (flChangePassCommit.h).
#include "model/flCurFile.h"
#include "services/flLangTexts.h"
#include "services/flTaskDialog.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TPassFile;
class TPasswordEditXP;
class TVirtualKeyboardLink;

// Stand-ins for the tools' generators (GeneratePrimaryPassword, GenerateKeyFile), for tests.
struct TChangePassGenerators {
    // A new primary password (and the template used); false when cancelled.
    std::function<bool(QString& password, QString& templ)> GeneratePrimaryPassword;
    // Writes a new key file; the proposed name in, the saved full path out; false when cancelled.
    std::function<bool(QString& fileName)> GenerateKeyFile;
};
// Tests: replaces either (an empty member: the tools' generator).
void SetChangePassGenerators(TChangePassGenerators generators);

class TfrmChangePass : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChangePass(QWidget* owner = nullptr);
    ~TfrmChangePass() override;

    void Setup(TPassFile* AWorkingFile, const TCurFile& ACurFile);
    // After OK: the new values into the caller's record and the database.
    void ApplyChanges(TCurFile& ACurFile, QString& ANewDatabase);

    // Pages to move: 1 advances, 0 stays (after saying why).
    virtual int GoForward();
    virtual int GoBack();
    void UpdateActions();

    void btnNextClick();
    void btnBackClick();
    void cbAuthenticationTypeChange();
    void edbNewPasswordChange();
    void edbNewPasswordExit();
    void OldEyeClick();
    void NewEyeClick();
    void GeneratePasswordClick();
    void GenerateKeyFileClick();
    void BrowseKeyFileClick();
    void BrowseOldKeyFileClick();
    void Button1Click();

    int PageIndex() const;
    int ChosenType() const;
    // The text for an old sign-in that this wizard cannot confirm (types 4 to 6).
    QString CannotConfirmText() const;
    // The texts that depend on the state, in the active language.
    void UpdateTexts();

    // The key-file open dialog (start path in, chosen file out); tests replace it.
    static std::function<bool(QWidget* parent, QString& fileName)>& OpenKeyDialogProbe();

    TPassFile* FWorkingFile = nullptr;
    TCurFile FCurFile;
    TCurFile FNewFile;
    QString FNewDatabase;

    QStackedWidget* CardPanel;
    QWidget *ts1, *ts2, *ts3;
    QLabel *Label3, *Label6, *labPassword, *Label2, *lblCannotConfirm;
    TPasswordEditXP* edbOldPassword;
    QToolButton* btnOldPasswordEye;
    QLineEdit* cbExtKeyFileOld;
    QToolButton* btnOldKeyFileBrowse;
    QLabel *Label10, *Label11, *Label4, *labNewPassword, *labRetypeNew, *lblExtKeyFile;
    QComboBox* cbAuthenticationType;
    TPasswordEditXP *edbNewPassword, *edbRetypeNew;
    QToolButton *btnNewPasswordEye, *btnGeneratePassword;
    QLineEdit* cbExtKeyFile;
    QToolButton *btnGenerateKeyFile, *btnKeyFileBrowse;
    QLabel *Image1, *Image2, *lblSecsToCrack;
    QPushButton* Button1;
    QLabel *Label14, *Label17, *labListComments, *Label1, *Label18;
    QPlainTextEdit *memComments, *memHint;
    TVirtualKeyboardLink* lblVKbd;
    QPushButton *btnBack, *btnNext, *btnCancel;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void CreatePage1();
    void CreatePage2();
    void CreatePage3();
    void FormShow();
    void ApplyPageCaptions();
    QString Text(const char* id) const;
    // Messages and the question before a new password go through the task dialog's presenter.
    void Say(TDialogIcon icon, const QString& text);
    bool Confirm(const QString& text);
    int ForwardFromPage1();
    int ForwardFromPage2();
    int ForwardFromPage3();
    void WipeNewKeyFile();
    TLangTexts siLang;
    // The new key file as page 2 read it; page 3 makes the key with it.
    std::unique_ptr<TKey256> FNewKeyFile;
};

// Runs the wizard for the open database and its record. True when it finished: the record then
// holds the new key and settings, the database the new description, hint, history record and
// header values, and ANewDatabase the ".tmpdb" name (a file only for a zip container).
bool ExecuteChangePass(TPassFile* APassFile, TCurFile& ACurFile, QString& ANewDatabase);
// The wizard while it runs (tests); null otherwise.
TfrmChangePass* ChangePassForm();
