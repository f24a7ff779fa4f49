#pragma once
// What the local log-in frame and the password prompt share: the key of an attempt by
// authentication type, the reader by file type, the failure count and block, the recent key
// files, the hint balloon text and the system texts they show.
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QFont;
class QWidget;

// Captions of the authentication list by type (index = TAuthenticationType).
QStringList AuthenticationTypeCaptions(bool primaryWording);
// The manager's identity-provider and passkey sign-ins (types 4 to 6): the database key after
// the sign-in, 32 zero bytes when it failed; raises when no sign-in could be started. The server
// name of the database's record goes to the manager first. Registered at program start.
using TIdentityLogin = std::function<TKey256(int authType, const QString& serverName)>;
void SetIdentityLogin(TIdentityLogin routine);
TIdentityLogin& IdentityLoginRoutine();
// A sign-in at an identity provider that gave no key: a wrong password for the failure count,
// with the provider's reason as its message. The identity routine may raise it.
FL_DECLARE_EXCEPTION(EIdentitySignInFailed, EInvalidPassword)
// Types the client can log in with now: password, key file and the account (0 to 3), and 4 to
// 6 once the identity sign-ins are registered.
bool IsSupportedAuthType(int type);
// Rows a type uses.
inline bool AuthUsesPassword(int type) { return type == atPasswordOnly || type == atPasswordAndExtKey; }
inline bool AuthUsesKeyFile(int type) { return type == atPasswordAndExtKey || type == atExtKeyOnly; }

// The system's text for invalid data (a file that is no database) and for an invalid parameter.
QString InvalidDataErrorText();
QString InvalidParameterErrorText();

// Header values of a database by its kind (first bytes). Unknown kinds and the upper-case layout
// raise the invalid-data text; an unreadable legacy header raises "Invalid file format.".
void ReadLoginHeader(TCurFile& info);

// The 32-byte key of one attempt into info.Key. The key-file buffer (types 1 and 2) is wiped by
// the caller. Type 2 derives from the empty password, whatever the hidden field holds; type 3
// from the account's SID. Other types raise.
void BuildLoginKey(TCurFile& info, int authType, const QString& password, const TKey256* keyFile);
// The database of info.LocalFileName read with info.Key by info.FileType; raises on failure.
std::unique_ptr<TPassFile> ReadDatabaseByType(const TCurFile& info);

// Adds one to "FailedLogins" under the key; errors of the options file are ignored.
void CountFailedLogin(const QString& key);
int FailedLoginCount(const QString& key);
// Seconds of the block after the n-th failure.
inline int BlockSecondsAfter(int failures) { return failures >= 3 ? 10 : 3; }

// The recent key files as the forms show them: trimmed, empty ones dropped, missing files on
// fixed drives dropped (a missing file on a removable or network drive stays).
QStringList CleanKeyFileList(const QStringList& files);
// The list with the name at the top (moved or inserted).
QStringList MoveKeyFileToTop(const QStringList& files, const QString& name);

// The hint padded with blank lines until it is taller than five lines in that font.
QString PadHintText(const QString& hint, const QFont& font, int width);

// The warning after a failed attempt and the messages of the log-in forms. Tests replace it;
// by default a warning box with the application title and a Close button.
std::function<void(QWidget* parent, const QString& text)>& LoginWarningProbe();
// The key-file browse dialog (start path in, chosen file out); tests replace it.
std::function<bool(QWidget* parent, QString& fileName)>& KeyFileDialogProbe();

class TLangTexts;
class TPasswordEditXP;
// A form's text by identifier; the identifier itself when it has none.
QString LoginText(const TLangTexts& texts, const char* id);
// The captions of a filled type list again, in the active language.
void RetextAuthenticationList(QComboBox* box, const QStringList& captions);
// The recent key files into the box (cleaned); the first is selected for the key-file types.
void FillKeyFileBox(QComboBox* box, int authType);
// What the forms keep when they hide: the type, the key file on top of the recent list.
void StoreLoginChoices(QComboBox* types, QComboBox* keyFiles);
// The key-file browse button: the chosen file (program-relative where it can be) on top.
void BrowseKeyFile(QWidget* parent, QComboBox* box);
// One attempt with the typed password and the box's key file: the database, or null for any
// failure. The password copy and the key-file buffer are wiped whatever happens. A failed
// identity-provider sign-in leaves its reason in failure.
std::unique_ptr<TPassFile> AttemptLogin(TCurFile& info, int authType, const TPasswordEditXP* password,
                                        const QComboBox* keyFiles, QString* failure = nullptr);

// Fills an authentication list; the types that cannot be used yet keep their places, disabled.
void FillAuthenticationList(QComboBox* box, const QStringList& captions);
// Selects the header's type; a value outside the list leaves no selection.
void SelectAuthType(QComboBox* box, int type);
