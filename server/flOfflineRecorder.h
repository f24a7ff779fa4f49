#pragma once
// The journal of the changes made to a server database while it is open offline: one record per
// entry or folder (the last change wins), posted to the server once the connection is back. It
// travels with the database: member ".offline" of a zip database, else a side file ".offline".
#include "platform/flDateTime.h"
#include "services/flCustomContainer.h"
#include "shell/flShellInterfaces.h"

#include <QString>
#include <QStringList>

enum TOfflineAction { oaCreate, oaUpdate, oaDelete };
enum TOfflineItemStatus { oiPending, oiPosted, oiFailed };

const QStringList& OfflineActionNames();
const QStringList& OfflineItemStatusNames();

class TOfflineItem : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TOfflineItem& source);

    TOfflineAction Action = oaCreate;
    QString GUID;
    TDateTime Time = 0;
    TOfflineItemStatus Status = oiPending;
};

class TOfflineItems : public TOwnedCollection<TOfflineItem> {};

class TOfflineRecorder : public TCustomSettingsContainer, public IOfflineJournal {
public:
    TOfflineRecorder() = default;

    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // The side file of a database file: its extension replaced by ".offline". The temporary file
    // of a save of the remembered database names the database's own side file.
    QString SideFileName(const QString& databaseFile) const;

    // IOfflineJournal
    bool Modified() const override { return FModified; }
    void SetModified(bool value) override { FModified = value; }
    bool MustPostToServer() const override;
    void ClearOfflineItems() override { OfflineItems.Clear(); }
    // Zip database: replaces its ".offline" member (deflated). Otherwise the side file, written
    // 0600 through a temporary file and a durable rename, so a kill leaves the old or the new
    // journal whole. Raises on failure; clears Modified on success.
    void SaveToFile(const QString& fileName) override;
    void InitDB(const QString& fileName) override;
    // A missing member or side file loads nothing and gives true; any failure gives false.
    bool LoadFromFile(const QString& fileName) override;
    void RecordInsert(const QString& fingerPrint) override;
    void RecordUpdate(const QString& fingerPrint) override;
    void RecordDelete(const QString& fingerPrint) override;

    // SaveToFile with the remembered database file.
    void Save();
    const QString& DatabaseFileName() const { return FDatabaseFileName; }

    TOfflineItems OfflineItems;

private:
    // Removes every record of the fingerprint; true when one of them was a creation.
    bool RemoveRecords(const QString& fingerPrint);
    void Append(TOfflineAction action, const QString& fingerPrint);

    QString FDatabaseFileName;
};
