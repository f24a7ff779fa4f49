#pragma once
// The new-database wizard: name and storage location, protection (primary password, key file or
// both) and comment and hint on three pages; Finish builds the empty database, saves it and hands
// record and database to the caller.
#include "model/flCurFile.h"
#include "services/flDialogTemplate.h"

#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TFileStorageItem;
class TLangTexts;
class TPassFile;
class TVirtualKeyboardLink;

class TfrmNewFile : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmNewFile(QWidget* owner = nullptr);
    ~TfrmNewFile() override;

    TCurFile FCurFile;
    TFileStorageItem* FFileStorage = nullptr; // not owned
    QStringList FExistingFiles;               // compared without regard to case

    void BuildLocations();
    // Raises EAbort when the current page is not acceptable (after saying why).
    void ValidateWizardPage();
    void ListExistingFiles();
    void UpdateNextCaption();
    // The texts that depend on state, again after a change of language.
    void UpdateTexts();
    // Builds and saves the database; false (nothing returned) when the key file cannot be read
    // or the save failed (its error shown).
    bool CreateDatabaseFile(TCurFile& ADest, std::unique_ptr<TPassFile>& APassFile);
    // The file name of the name box by the file name rule (extension replaced).
    QString DatabaseFileName(const QString& extension = QStringLiteral(".frle")) const;

    void btnNextClick();
    void btnBackClick();
    void cbAuthenticationTypeChange();
    void edbEnterPasswordChange();
    void sbtnShowText2Click();
    void btnEasyPasswordClick();
    void btnExtKeyFileClick();
    void btnExtKeyGenerateClick();
    void UpdateActions();
    int CurrentCard() const;

    QStackedWidget* CardPanel1;
    QWidget *tsWelcome, *tsEncryption, *tsFinish;
    QLineEdit* edbListName;
    QComboBox* cbLocation;
    QPushButton* btnAddStorage;
    QMenu* popAddStorage;
    QComboBox* cbAuthenticationType;
    QLabel *labPassword, *labRePassword, *lblExtKeyFile;
    QLineEdit *edbEnterPassword, *edbRetypePassword;
    QToolButton *sbnEnterPassword, *btnEasyPassword, *SpeedButton1, *btnExtKeyFile, *btnExtKeyGenerate;
    QLabel *Image1, *lblSecsToCrack;
    QComboBox* cbExtKeyFile;
    QPlainTextEdit *memComments, *memHint;
    TVirtualKeyboardLink* lblVKbd;
    QPushButton *btnBack, *btnNext, *btnCancel;

    // The key-file open dialog (start path in, chosen file out); tests replace it.
    static std::function<bool(QWidget* parent, QString& fileName)>& OpenKeyDialogProbe();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormShow();
    QString Txt(const char* id) const;
    void Warn(const QString& text);
    bool UsesPassword() const;
    bool UsesKeyFile() const;
    void AddKeyFileOnTop(const QString& path);
    std::unique_ptr<TLangTexts> siLang;
    QString FLastName;
};

// The wizard for one creation. The caller owns the database; false when cancelled or failed.
bool ShowNewFileWizard(TCurFile& ACurFile, std::unique_ptr<TPassFile>& APassFile, TFileStorageItem* AFileStorage);
// The wizard while it is shown (null otherwise).
TfrmNewFile* NewFileWizardForm();
// The nine characters a database name may not hold.
bool IsForbiddenNameChar(QChar c);
// The name with them removed.
QString FilterDatabaseName(const QString& name);
// The file name rule: the part from the last dot on replaced by the extension.
QString ReplaceNameExtension(const QString& name, const QString& extension);
