/*
 * Makes a finished change of key and database values permanent, or takes it back. The snapshot has
 * to be made before record and database are altered, because it serves both as the old key for the
 * re-keying and as the state to return to. A commit re-keys the local file first, then settles the
 * display name, and for locations other than local and USB hands the result to the main form's
 * save routine. The minimum-age check stands apart: the commit does not call it.
 */
#include "shell/login/flChangePassCommit.h"

#include "model/flDatabaseRekey.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flLanguageData.h"
#include "platform/flWipe.h"
#include "services/flModalDialogs.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/login/flDatabaseHistory.h"
#include "shell/login/flLoginCore.h"

#include <QFile>

TAuthenticationState::TAuthenticationState(const TCurFile& ARecord, const TPassFile& ADatabase)
    : FRecord(ARecord), FComments(ADatabase.Comments), FHint(ADatabase.Hint), FAuthType(ADatabase.AuthType),
      FEncType(ADatabase.EncType), FKDFType(ADatabase.KDFType), FKDFIterations(ADatabase.KDFIterations)
{
    FHistory.Assign(ADatabase.MPHistoryItems());
}

// The old key stays in memory as long as the snapshot lives, so its bytes are zeroed before the
// record is released.
TAuthenticationState::~TAuthenticationState() { fl::SecureZero(FRecord.Key.data(), FRecord.Key.size()); }

void TAuthenticationState::Restore(TCurFile& ARecord, TPassFile& ADatabase) const
{
    // The whole record goes back, so file names altered by a half-done commit are undone together
    // with the key.
    ARecord = FRecord;
    ADatabase.Comments = FComments;
    ADatabase.Hint = FHint;
    ADatabase.AuthType = FAuthType;
    ADatabase.EncType = FEncType;
    ADatabase.KDFType = FKDFType;
    ADatabase.KDFIterations = FKDFIterations;
    ADatabase.MPHistoryItems().Assign(FHistory);
}

void CheckChangePassMinAge(const TCurFile& ACurFile, const TPassFile& ADatabase)
{
    if (!AuthUsesPassword(ACurFile.AuthType)) return;
    // The arguments hold only the address of this adapter, which itself points at the database;
    // both must outlive the policy call.
    TDatabasePasswordHistory history(&ADatabase);
    TPolicyCheckArgs args;
    args.Database = &history;
    LocalPolicy().CheckFeature(pfMasterPasswordMinAge, args);
}

bool CommitChangePass(const TAuthenticationState& AOld, TCurFile& ACurFile, TPassFile& ADatabase,
                      const QString& ANewDatabase, const QStringList& ADropMembers, IOfflineJournal* AOfflineFile)
{
    TModalDialogGuard modal;
    const bool wasInProgress = SaveInProgress;
    SaveInProgress = true;
    // The destructor puts the flag back on every return and exception. It runs after the return
    // expression, so the flag is still set during the final save below.
    struct Restore {
        bool value;
        ~Restore() { SaveInProgress = value; }
    } restore{wasInProgress};

    const QString before = ACurFile.LocalFileName;
    // A server database without a kept local copy has no file to re-key here.
    const bool local = !(ACurFile.Location == flFRDServer && !Options().StoreServerFile);
    try {
        if (local) {
            // Only the type is copied here; encryption and derivation values must already be in
            // the database when it is written.
            ADatabase.AuthType = ACurFile.AuthType;
            CommitDatabaseKey(AOld.Record(), ACurFile, ADatabase, ADropMembers);
        }
    } catch (const EAbort&) {
        // An abort rolls back like an error but shows no message.
        AOld.Restore(ACurFile, ADatabase);
        if (!ANewDatabase.isEmpty()) QFile::remove(ANewDatabase);
        return false;
    } catch (const std::exception& e) {
        AOld.Restore(ACurFile, ADatabase);
        if (!ANewDatabase.isEmpty()) QFile::remove(ANewDatabase);
        // The cause alone leaves open which password now opens the file: the old one still does.
        TfrmMain::ShowCannotSave(ACurFile.DisplayFileName,
                                 QString::fromUtf8(e.what()) + QStringLiteral("\n\n") +
                                     LangText("TfrmChangePass", "txtMasterPasswordNotChanged"));
        return false;
    }
    // The comparison keeps the cleanup from deleting the database itself when both names are the
    // same.
    if (!ANewDatabase.isEmpty() && ANewDatabase != ACurFile.LocalFileName) QFile::remove(ANewDatabase);
    // A legacy file was written as ".frld" beside it: a local database is that file from now on.
    if (ACurFile.LocalFileName != before && ExpandLocationPath(ACurFile.DisplayFileName) == before)
        ACurFile.DisplayFileName = ACurFile.LocalFileName;
    // For these two places the re-keyed file is the final result. A server database without a
    // local copy skipped the re-keying, so the save below is its first write under the new key.
    if (ACurFile.Location == flLocal || ACurFile.Location == flUSB) return true;
    // The save routine writes the (already re-keyed) copy again and uploads it.
    return TfrmMain::SaveDatabaseFile(ACurFile.DisplayFileName, ACurFile, &ADatabase, AOfflineFile, ADropMembers);
}
