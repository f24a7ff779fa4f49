#pragma once

#include "model/flPassFile.h"
#include "services/flLocalPolicy.h"

// A database's master-password history as the password policy reads it (none without a database).
class TDatabasePasswordHistory : public IMasterPasswordHistory {
public:
    explicit TDatabasePasswordHistory(const TPassFile* db) : FDb(db) {}
    int Count() const override { return FDb ? FDb->MPHistoryItems().Count() : 0; }
    QString GetHash(const QString& password) const override { return TMPHistoryItems::GetHash(password); }
    bool ContainsHash(const QString& hash) const override
    {
        return FDb && FDb->MPHistoryItems().FindByHash(hash) != nullptr;
    }
    TDateTime GetPassAge() const override { return FDb ? FDb->MPHistoryItems().GetPassAge() : 0; }

private:
    const TPassFile* FDb;
};
