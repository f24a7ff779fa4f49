#pragma once
// The commit of a finished change of authentication, shared by the view's command and the
// database properties dialog: the database is written under the new key beside its file, read
// back, and only then put in place; on failure everything goes back to the old key.
#include "model/flCurFile.h"
#include "model/flPassFileItems.h"

#include <QString>
#include <QStringList>
#include <memory>

class IOfflineJournal;
class TPassFile;

// What a change of authentication changes in a view's record and its database.
class TAuthenticationState {
public:
    TAuthenticationState(const TCurFile& ARecord, const TPassFile& ADatabase);
    ~TAuthenticationState();
    TAuthenticationState(const TAuthenticationState&) = delete;
    TAuthenticationState& operator=(const TAuthenticationState&) = delete;

    // Puts the record (old key included) and the database's values back.
    void Restore(TCurFile& ARecord, TPassFile& ADatabase) const;
    const TCurFile& Record() const { return FRecord; }

private:
    TCurFile FRecord;
    QString FComments, FHint;
    TAuthenticationType FAuthType;
    TEncryptionType FEncType;
    TKDFType FKDFType;
    int32_t FKDFIterations;
    TMPHistoryItems FHistory;
};

// The master-password minimum-age rule of the local policy, for the password types (0 and 1);
// a refusal has been shown and raises EAbort.
void CheckChangePassMinAge(const TCurFile& ACurFile, const TPassFile& ADatabase);

// ACurFile and ADatabase hold the new key and values; AOld what they held before (the file on
// disk is still keyed that way). Writes the database under the new key (the documents of a zip
// container re-keyed), reads it back and replaces the file durably; the save routine then
// uploads a remote database. On a failure before the file is replaced, record and database go
// back to AOld, the ".tmpdb" (ANewDatabase) is removed and "Cannot save file" is shown. True
// when the new file is in place (a failed upload is the save routine's to show).
bool CommitChangePass(const TAuthenticationState& AOld, TCurFile& ACurFile, TPassFile& ADatabase,
                      const QString& ANewDatabase, const QStringList& ADropMembers = {},
                      IOfflineJournal* AOfflineFile = nullptr);
