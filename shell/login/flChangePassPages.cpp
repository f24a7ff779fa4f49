// The change-of-authentication wizard's page checks, its result and its entry routine.
#include "shell/login/flChangePass.h"

#include "model/flDatabaseRekey.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/login/flDatabaseHistory.h"
#include "shell/login/flLoginCore.h"
#include "services/_langman.h"
#include "services/flKeyFiles.h"
#include "services/flModalDialogs.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>
#include <openssl/crypto.h>

#include <cerrno>

namespace {

TfrmChangePass* GForm = nullptr;

void WipeKey(std::unique_ptr<TKey256>& key)
{
    if (key) fl::SecureZero(key->data(), key->size());
    key.reset();
}

bool ReadKey(const QString& name, std::unique_ptr<TKey256>& key)
{
    // The reader tells its own failure.
    return dmStorage ? dmStorage->LoadExternalKeyFromFile(name, key) : ReadKeyFile(name, key);
}

int HistoryLimit() { return LocalPolicy().MasterPassword ? LocalPolicy().MasterPassword->History : 12; }

} // namespace

TfrmChangePass* ChangePassForm() { return GForm; }

void TfrmChangePass::WipeNewKeyFile() { WipeKey(FNewKeyFile); }

void TfrmChangePass::Setup(TPassFile* AWorkingFile, const TCurFile& ACurFile)
{
    const int type = ACurFile.AuthType;
    // The old secret's rows by the database's type; the note where it cannot be confirmed here.
    labPassword->setEnabled(AuthUsesPassword(type));
    edbOldPassword->setEnabled(AuthUsesPassword(type));
    btnOldPasswordEye->setEnabled(AuthUsesPassword(type));
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, cbExtKeyFileOld, btnOldKeyFileBrowse})
        w->setEnabled(AuthUsesKeyFile(type));
    lblCannotConfirm->setVisible(type > atIntegrated);
    FWorkingFile = AWorkingFile;
    FCurFile = ACurFile;
    FNewFile = ACurFile;
    memComments->setPlainText(AWorkingFile ? AWorkingFile->Comments : QString());
    memHint->setPlainText(AWorkingFile ? AWorkingFile->Hint : QString());
    UpdateActions();
}

int TfrmChangePass::GoForward()
{
    if (dmStorage) dmStorage->HideBallon();
    switch (PageIndex()) {
    case 0: return ForwardFromPage1();
    case 1: return ForwardFromPage2();
    default: return ForwardFromPage3();
    }
}

int TfrmChangePass::ForwardFromPage1()
{
    const int type = FCurFile.AuthType;
    // A sign-in at an identity provider or with a passkey cannot be repeated here.
    if (type > atIntegrated) {
        Say(TDialogIcon::Warning, CannotConfirmText());
        return 0;
    }
    // The old key file must be there and readable.
    std::unique_ptr<TKey256> keyFile;
    auto wipeKeyFile = qScopeGuard([&keyFile] { WipeKey(keyFile); });
    if (AuthUsesKeyFile(type)) {
        const QString name = ExpandLocationPath(cbExtKeyFileOld->text());
        if (!QFileInfo(name).isFile()) {
            cbExtKeyFileOld->clear();
            Say(TDialogIcon::Warning, Text("txtInvalExtKey"));
            return 0;
        }
        if (!ReadKey(name, keyFile) || !keyFile) {
            cbExtKeyFileOld->clear();
            Say(TDialogIcon::Warning, Text("txtInvalExtKey"));
            return 0;
        }
    }
    // The account's key is made again as the log-in does; the others from the typed values.
    TKey256 key{};
    auto wipeDerived = qScopeGuard([&key] { fl::SecureZero(key.data(), key.size()); });
    bool made = true;
    if (type == atIntegrated) {
        made = !GetUserSidString().isEmpty();
        if (made) key = BuildWindowsAuthKey();
    } else {
        QString password = AuthUsesPassword(type) ? edbOldPassword->Text() : QString();
        auto wipePassword = qScopeGuard([&password] { fl::SecureClear(password); });
        try {
            key = FCurFile.KeyFromPassword(password, keyFile.get());
        } catch (const std::exception&) {
            made = false;
        }
    }
    // Compared in constant time: the time taken says nothing about the key.
    if (made && CRYPTO_memcmp(key.data(), FCurFile.Key.data(), key.size()) == 0) return 1;
    edbOldPassword->SecureClear();
    edbOldPassword->SetText(QString());
    Say(TDialogIcon::Warning, Text("txtInvalLAK"));
    return 0;
}

int TfrmChangePass::ForwardFromPage2()
{
    const int type = ChosenType();
    // A new password: not empty, allowed by the policy, typed the same twice.
    if (AuthUsesPassword(type)) {
        QString password = edbNewPassword->Text();
        auto wipe = qScopeGuard([&password] { fl::SecureClear(password); });
        if (password.isEmpty()) {
            Say(TDialogIcon::Warning, Text("txtNoPassword"));
            return 0;
        }
        TDatabasePasswordHistory history(FWorkingFile);
        TPolicyCheckArgs args;
        args.Password = password;
        args.Database = &history;
        auto wipeArgs = qScopeGuard([&args] { fl::SecureClear(args.Password); });
        try {
            // The policy shows its own denial.
            LocalPolicy().CheckFeature(pfMasterPassword, args);
        } catch (const EAbort&) {
            edbNewPassword->setFocus();
            return 0;
        }
        QString retype = edbRetypeNew->Text();
        const bool same = retype == password;
        fl::SecureClear(retype);
        if (!same) {
            edbRetypeNew->SecureClear();
            edbRetypeNew->SetText(QString());
            Say(TDialogIcon::Warning, Text("txtLAKRetype"));
            return 0;
        }
    }
    // The new key file must be there and readable.
    WipeNewKeyFile();
    if (AuthUsesKeyFile(type)) {
        const QString name = ExpandLocationPath(cbExtKeyFile->text());
        if (!QFileInfo(name).isFile()) {
            Say(TDialogIcon::Warning, fl::Format(Text("txtErrorOpeningFile"), {name}) + QStringLiteral("\r\n") +
                                          fl::Format(Text("txtError"), {fl::SysErrorMessage(ENOENT)}));
            return 0;
        }
        if (!ReadKey(name, FNewKeyFile) || !FNewKeyFile) {
            WipeNewKeyFile();
            return 0;
        }
    }
    // A key file alone keeps no typed password.
    if (type == atExtKeyOnly) {
        for (TPasswordEditXP* e : {edbNewPassword, edbRetypeNew}) {
            e->SecureClear();
            e->SetText(QString());
        }
    }
    return 1;
}

int TfrmChangePass::ForwardFromPage3()
{
    const int type = ChosenType();
    QString password = AuthUsesPassword(type) ? edbNewPassword->Text() : QString();
    auto wipe = qScopeGuard([&password] { fl::SecureClear(password); });
    // The new password may be in neither the comments nor the hint; an empty one is never
    // contained.
    if (!password.isEmpty() && memComments->toPlainText().contains(password, Qt::CaseInsensitive)) {
        Say(TDialogIcon::Error, Text("txtPassInComment"));
        return 0;
    }
    if (!password.isEmpty() && memHint->toPlainText().contains(password, Qt::CaseInsensitive)) {
        Say(TDialogIcon::Error, Text("txtPassInHint"));
        return 0;
    }
    if (AuthUsesPassword(type) && !Confirm(Text("ID_PASS_WARNING"))) return 0;
    if (AuthUsesKeyFile(type) && !FNewKeyFile) return 0;
    // The salt is the fingerprint the saved header will carry; a file whose header had none
    // got one at loading, and a key made with the old empty salt would never open the file.
    FNewFile.KDFType = kRekeyKDFType;
    FNewFile.EncType = kRekeyEncType;
    FNewFile.KDFIterations = kRekeyIterations;
    if (FWorkingFile) FNewFile.KDFSalt = FWorkingFile->FingerPrint;
    FNewFile.Key = FNewFile.KeyFromPassword(password, AuthUsesKeyFile(type) ? FNewKeyFile.get() : nullptr);
    FNewFile.AuthType = TAuthenticationType(type);
    // The re-keyed container is written beside the database.
    FNewFile.LocalFileName = RekeyTempFileName(FCurFile.LocalFileName);
    // The documents re-keyed now show early that each of them can be read.
    QFile::remove(FNewFile.LocalFileName);
    QString error;
    if (!ReencryptDocumentsInDB(FCurFile, FNewFile, error)) {
        FNewFile.LocalFileName = FCurFile.LocalFileName;
        Say(TDialogIcon::Error, Text("txtErrorSavingDocuments") + QStringLiteral("\r\n") + error);
        return 0;
    }
    FNewDatabase = FNewFile.LocalFileName;
    FNewFile.LocalFileName = FCurFile.LocalFileName;
    return 1;
}

void TfrmChangePass::ApplyChanges(TCurFile& ACurFile, QString& ANewDatabase)
{
    ACurFile = FNewFile;
    if (FWorkingFile) {
        FWorkingFile->Comments = memComments->toPlainText();
        FWorkingFile->Hint = memHint->toPlainText();
        // The new password joins the history, within the policy's limit.
        QString password = AuthUsesPassword(ChosenType()) ? edbNewPassword->Text() : QString();
        FWorkingFile->MPHistoryItems().AddNew(password, HistoryLimit());
        fl::SecureClear(password);
        // The header takes the new key's type and derivation.
        FWorkingFile->AuthType = FNewFile.AuthType;
        FWorkingFile->EncType = FNewFile.EncType;
        FWorkingFile->KDFType = FNewFile.KDFType;
        FWorkingFile->KDFIterations = FNewFile.KDFIterations;
    }
    Options().LastAuthType = ChosenType();
    ANewDatabase = FNewDatabase;
}

bool ExecuteChangePass(TPassFile* APassFile, TCurFile& ACurFile, QString& ANewDatabase)
{
    TModalDialogGuard modal;
    TfrmChangePass form(MainForm());
    GForm = &form;
    auto clear = qScopeGuard([] { GForm = nullptr; });
    form.Setup(APassFile, ACurFile);
    if (form.exec() != QDialog::Accepted) return false;
    form.ApplyChanges(ACurFile, ANewDatabase);
    return true;
}
