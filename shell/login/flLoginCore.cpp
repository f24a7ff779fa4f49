/*
 * Turns what the user enters into a database key, opens the database with it, and keeps the lists
 * and dialogs around that step. AttemptLogin is the main path: it reads the key file, lets
 * BuildLoginKey put the key into the record, has ReadDatabaseByType choose a reader, and then
 * binds the key to the database's fingerprint. The record's file type and header values must be
 * filled beforehand, as ReadLoginHeader does. Failures are counted only when a caller asks for it.
 * The sign-in routine and both dialogs are replaceable function objects shared by all callers.
 */
#include "shell/login/flLoginCore.h"
#include "services/flListCommands.h"
#include "platform/flWinErrors.h"

#include "model/flDatabaseFiles.h"
#include "model/flLegacyFile.h"
#include "model/flOldXml.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flKeyFiles.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flIniFile.h"
#include "services/flUtilities.h"
#include "services/flTaskDialog.h"
#include "shell/flRequiredRoutine.h"

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QScopeGuard>
#include <QStorageInfo>

#include <cerrno>

// The position in this list is the type number that gets selected and stored, so entries may not
// be reordered or left out. The wording flag changes only the first two.
QStringList AuthenticationTypeCaptions(bool primaryWording)
{
    return {primaryWording ? LangText("flLoginCore", "txtPrimaryPassword") : LangText("flLoginCore", "txtMasterPassword"),
            primaryWording ? LangText("flLoginCore", "txtPrimaryPasswordAndKeyFile")
                           : LangText("flLoginCore", "txtMasterPasswordAndKeyFile"),
            LangText("flLoginCore", "txtKeyFile"),
            LangText("flLoginCore", "txtIntegratedAuth"),
            LangText("flLoginCore", "txtAzureAuth"),
            LangText("flLoginCore", "txtOpenIDConnect"),
            LangText("flLoginCore", "txtWebAuthn")};
}

TIdentityLogin& IdentityLoginRoutine()
{
    // Created on first use and empty until a routine is registered; that emptiness is what
    // IsSupportedAuthType tests.
    static TIdentityLogin routine;
    return routine;
}

void SetIdentityLogin(TIdentityLogin routine) { IdentityLoginRoutine() = std::move(routine); }

bool IsSupportedAuthType(int type)
{
    // Type 5, for example, is refused before the registration and accepted after it, while 7 and
    // -1 fail both tests.
    if (type >= atAzure && type <= atWebAuthn) return bool(IdentityLoginRoutine());
    return type >= 0 && type <= 3;
}

QString InvalidDataErrorText() { return fl::WinErrorText(fl::WinErrorInvalidData); }
QString InvalidParameterErrorText() { return fl::WinErrorText(fl::WinErrorInvalidParameter); }

void ReadLoginHeader(TCurFile& info)
{
    // The type is stored in the record because ReadDatabaseByType later chooses its reader by it.
    info.FileType = DetectFileType(info.LocalFileName);
    switch (info.FileType) {
    case ftFRLD:
    case ftFRLE:
        info.GetInfoFromFile(info.LocalFileName);
        break;
    case ftFRL: {
        int version = 0;
        QString hint, comments;
        if (!ReadLegacyFileInfo(info.LocalFileName, version, hint, comments)) throw EInvalidFileFormat();
        info.Hint = hint;
        info.Comments = comments;
        break;
    }
    default:
        throw EOSError(EINVAL, InvalidDataErrorText());
    }
}

void BuildLoginKey(TCurFile& info, int authType, const QString& password, const TKey256* keyFile)
{
    // The type is set before the key is made, so a throw below leaves the record with the new type
    // and its former key. KeyFromPassword works from the record's own derivation values, which is
    // why the header has to be read first.
    info.AuthType = TAuthenticationType(authType);
    switch (authType) {
    case atPasswordOnly:
        info.Key = info.KeyFromPassword(password, nullptr);
        break;
    case atPasswordAndExtKey:
        info.Key = info.KeyFromPassword(password, keyFile);
        break;
    case atExtKeyOnly:
        // The password row is hidden for this type: text typed there before a switch counts not.
        info.Key = info.KeyFromPassword(QString(), keyFile);
        break;
    case atIntegrated:
        // Without an identity the key would be the one of the empty text, which anyone can make.
        if (GetUserSidString().isEmpty()) throw Exception(LangText("flLoginCore", "txtNoAccountIdentity"));
        info.Key = BuildWindowsAuthKey();
        break;
    case atAzure:
    case atOidc:
    case atWebAuthn: {
        info.Key = RequiredRoutine(IdentityLoginRoutine(), "IdentityLogin")(authType, info.FLServer);
        // A failed sign-in gives the all-zero key: it fails here like a wrong password, without
        // trying it on the file.
        if (std::all_of(info.Key.begin(), info.Key.end(), [](uint8_t b) { return b == 0; }))
            throw EInvalidPassword();
        break;
    }
    default:
        throw Exception(LangText("flLoginCore", "txtUnknownAuthType"));
    }
}

std::unique_ptr<TPassFile> ReadDatabaseByType(const TCurFile& info)
{
    switch (info.FileType) {
    case ftFRLD: return LoadPassFileFromFile(info.LocalFileName, info.Key);
    case ftFRL: return LoadLegacyPassFileFromFile(info.LocalFileName, info.Key);
    case ftFRLE: return LoadPassFileFromZipFile(info.LocalFileName, info.Key);
    case ftFRLX: {
        auto db = std::make_unique<TPassFile>();
        // This reader fills an object it is given and reports by its result, so a refusal is
        // turned into an exception to match the function's contract.
        if (!LoadOldXmlPassFile(db.get(), db->Passwords(), info.LocalFileName, info.Key)) throw EInvalidPassword();
        return db;
    }
    default: throw Exception(LangText("flLoginCore", "txtUnknownFileFormat"));
    }
}

void CountFailedLogin(const QString& key)
{
    // Counting is a side matter: an error here must not take the place of the log-in failure being
    // handled. A key without an entry starts from 0, so its first failure writes 1.
    try {
        if (TFLIniFile* ini = OptionsIniFile()) {
            const QString section = QStringLiteral("FailedLogins");
            ini->WriteInteger(section, key, ini->ReadInteger(section, key, 0) + 1);
        }
    } catch (...) {
    }
}

int FailedLoginCount(const QString& key)
{
    // No options file reads as no failures. Unlike the counting above, errors from the file are
    // passed on to the caller.
    TFLIniFile* ini = OptionsIniFile();
    return ini ? ini->ReadInteger(QStringLiteral("FailedLogins"), key, 0) : 0;
}

namespace {
bool OnFixedDrive(const QString& path)
{
    // The nearest existing folder tells the mount; removable and network mounts keep their files.
    QFileInfo fi(path);
    QString dir = fi.absolutePath();
    // With only /data present, /data/keys/old/a.key is tried as /data/keys/old, then /data/keys,
    // and the walk ends at /data. The root is its own parent, so the break below stops an endless
    // loop there.
    while (!dir.isEmpty() && !QFileInfo::exists(dir)) {
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir) break;
        dir = up;
    }
    if (IsRemovableDrive(dir)) return false;
    // The names are compared whole and in lower case; a file system that is not in the list counts
    // as fixed.
    const QByteArray fs = QStorageInfo(dir).fileSystemType().toLower();
    for (const char* net : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs"})
        if (fs == net) return false;
    return true;
}
} // namespace

QStringList CleanKeyFileList(const QStringList& files)
{
    QStringList out;
    for (const QString& raw : files) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) continue;
        const QString expanded = ExpandLocationPath(name);
        if (!QFileInfo::exists(expanded) && OnFixedDrive(expanded)) continue;
        // The entry is kept as it was written, not expanded, so program-relative names stay
        // relative. Order is preserved and duplicates are not merged.
        out << name;
    }
    return out;
}

QStringList MoveKeyFileToTop(const QStringList& files, const QString& name)
{
    QStringList out = files;
    // Removing first keeps the name from appearing twice: a, b, c with b gives b, a, c, and with d
    // gives d, a, b, c. Names match by exact text, case included.
    out.removeAll(name);
    out.prepend(name);
    return out;
}

QString PadHintText(const QString& hint, const QFont& font, int width)
{
    const QFontMetrics fm(font);
    // A font 16 pixels high gives a limit of 80, and padding stops at the first measured height
    // above it. A hint that is already taller comes back unchanged.
    const int limit = 5 * fm.height();
    QString text = hint;
    // The cap ends the loop even if the measured height never passes the limit.
    for (int i = 0; i < 16; ++i) {
        const int h = fm.boundingRect(QRect(0, 0, std::max(width, 50), 100000), Qt::TextWordWrap, text).height();
        if (h > limit) break;
        text += QStringLiteral("\r\n\r\n");
    }
    return text;
}

std::function<void(QWidget*, const QString&)>& LoginWarningProbe()
{
    // Callers get a reference to this one object, so assigning to it replaces the box for all of
    // them.
    static std::function<void(QWidget*, const QString&)> probe = [](QWidget* parent, const QString& text) {
        // The box lives on this stack: its parent is the window, which outlives the frame.
        TModalDialogGuard modal;
        TMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::Close,
                        parent ? parent->window() : nullptr);
        box.exec();
    };
    return probe;
}

std::function<bool(QWidget*, QString&)>& KeyFileDialogProbe()
{
    static std::function<bool(QWidget*, QString&)> probe = [](QWidget* parent, QString& fileName) {
        TModalDialogGuard modal;
        QFileDialog dlg(parent ? parent->window() : nullptr, QString(),
                        FileDialogStart(QStringLiteral("KeyFile"), fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath()),
                        LangText("flLoginCore", "txtKeyFilesFilter"));
        dlg.setObjectName(QStringLiteral("OpenKeyDialog"));
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (!fileName.isEmpty()) dlg.selectFile(fileName);
        // The name is written only after an accepted choice, so a cancelled dialog leaves the
        // caller's value as it was.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
        fileName = dlg.selectedFiles().first();
        return true;
    };
    return probe;
}

void FillAuthenticationList(QComboBox* box, const QStringList& captions)
{
    box->clear();
    box->addItems(captions);
    // Single rows can be disabled only in the standard item model, which a combo box has by
    // default; with another model all rows stay enabled. Qt may select the first row while
    // filling, so SelectAuthType belongs after this call.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        for (int i = 0; i < captions.size(); ++i)
            if (!IsSupportedAuthType(i))
                if (QStandardItem* item = model->item(i)) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

void SelectAuthType(QComboBox* box, int type)
{
    // A type that is disabled in the list can still be selected here; AttemptLogin then turns it
    // down.
    box->setCurrentIndex(type >= 0 && type < box->count() ? type : -1);
}

QString LoginText(const TLangTexts& texts, const char* id) { return texts.Tx(QString::fromLatin1(id)); }

void RetextAuthenticationList(QComboBox* box, const QStringList& captions)
{
    // Texts are replaced in place, so the selection and the disabled rows survive a change of
    // language, which refilling would lose.
    for (int i = 0; i < box->count() && i < captions.size(); ++i) box->setItemText(i, captions[i]);
}

void FillKeyFileBox(QComboBox* box, int authType)
{
    const QStringList files = CleanKeyFileList(Options().MRUKeys);
    // Taken before the clear, which also empties the edit field; it goes back when no recent file
    // gets selected.
    const QString current = box->currentText();
    box->clear();
    box->addItems(files);
    if (!files.isEmpty() && AuthUsesKeyFile(authType)) box->setCurrentIndex(0);
    else box->setEditText(current);
}

void StoreLoginChoices(QComboBox* types, QComboBox* keyFiles)
{
    const int type = types->currentIndex();
    // Without a selection the index is -1, and the type remembered earlier is kept.
    if (type >= 0) Options().LastAuthType = type;
    QStringList files;
    for (int i = 0; i < keyFiles->count(); ++i) files << keyFiles->itemText(i);
    // Also an empty text goes on top; the next showing drops it.
    if (AuthUsesKeyFile(type)) files = MoveKeyFileToTop(files, keyFiles->currentText());
    Options().MRUKeys = files;
    if (dmStorage) dmStorage->HideBallon();
}

void BrowseKeyFile(QWidget* parent, QComboBox* box)
{
    QString name = ExpandLocationPath(box->currentText());
    // A name that is no existing file is dropped, so the dialog opens without a preselected file.
    if (!QFileInfo(name).isFile()) name.clear();
    if (KeyFileDialogProbe()(parent, name)) {
        // Converted before the search, because the list holds names in this form and an absolute
        // path would miss its existing entry and be added twice.
        name = MakeProgramRelativePath(name);
        const int at = box->findText(name);
        if (at >= 0) box->removeItem(at);
        box->insertItem(0, name);
        box->setCurrentIndex(0);
    }
    if (box->isEnabled()) box->setFocus();
}

std::unique_ptr<TPassFile> AttemptLogin(TCurFile& info, int authType, const TPasswordEditXP* password,
                                        const QComboBox* keyFiles, QString* failure)
{
    // Cleared first, so a reason from an earlier attempt cannot be taken for this one's.
    if (failure) failure->clear();
    QString text;
    fl::ScopedWipe<QString> wipePassword(text);
    std::unique_ptr<TKey256> keyFile;
    // Set up outside the try block, so the buffer is zeroed on every way out, early returns
    // included.
    auto wipeKey = qScopeGuard([&keyFile] {
        if (keyFile) fl::SecureZero(keyFile->data(), keyFile->size());
    });
    try {
        if (!IsSupportedAuthType(authType)) return nullptr;
        info.AuthType = TAuthenticationType(authType);
        if (AuthUsesKeyFile(authType)) {
            // The reader tells its own failure.
            const QString name = ExpandLocationPath(keyFiles->currentText());
            const bool read = dmStorage ? dmStorage->LoadExternalKeyFromFile(name, keyFile) : ReadKeyFile(name, keyFile);
            if (!read || !keyFile) return nullptr;
        }
        if (AuthUsesPassword(authType)) text = password->Text();
        BuildLoginKey(info, authType, text, keyFile.get());
        // This file type ends as a failed attempt before a reader runs, although the key is
        // already in the record.
        if (info.FileType == ftFRLX) return nullptr;
        auto db = ReadDatabaseByType(info);
        // Only types 0 to 2 derive their key from a password or key file; the account and sign-in
        // keys are left as they are.
        if (db && authType <= atExtKeyOnly) {
            // A header without a fingerprint was keyed with the empty salt: bind the key to the
            // fingerprint the database has now, or its next save could not be opened again.
            try {
                RebindKeyToFingerPrint(info, *db, authType == atExtKeyOnly ? QString() : text, keyFile.get());
            } catch (...) {
                // Still open; only its save is refused until the key matches.
            }
        }
        return db;
    } catch (const EIdentitySignInFailed& e) {
        // This handler has to stand before the catch-all, which would swallow the reason. With any
        // other failure the text stays empty, so a caller can tell the two apart.
        if (failure) *failure = e.Message();
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}
