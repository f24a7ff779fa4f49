#pragma once
// The pair of databases the synchronisation tests compare: every group and action. A moved and
// edited entry, entries missing on either side (one inside a folder that exists only in the
// second database, one in the second database's recycle bin), one changed on the first side,
// one changed on both sides within the same second.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "server/flSyncDialog.h"

#include <vector>

namespace syncfixture {

constexpr double kDay = 46000.0;
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kFolderDate = 47000.0;

inline TInfo2Item* Folder(TInfo2Items& list, const QString& name, const QString& finger)
{
    TInfo2Item* f = list.Add();
    f->SetIsGroup(true);
    f->SetID(name);
    f->SetFingerPrint(finger);
    f->SetCDate(kFolderDate);
    return f;
}

inline TInfo2Item* Entry(TInfo2Items& list, const QString& name, const QString& finger, double date,
                         TInfoClass kind = icPassword)
{
    TInfo2Item* e = list.Add();
    if (kind != icPassword)
        e->SetInfoClass(kind);
    e->SetID(name);
    e->SetFingerPrint(finger);
    e->SetCDate(date);
    return e;
}

inline void FillFirst(TPassFile& db)
{
    TInfo2Item* web = Folder(db.Passwords(), "Web", "F-WEB");
    Entry(web->SubItems(), "Mail", "E-MAIL", kDay);
    Entry(web->SubItems(), "Bank", "E-BANK", kDay + 1)->SetImportance(2);
    Entry(web->SubItems(), "Shop", "E-SHOP", kDay);
    Entry(web->SubItems(), "OnlyIn1", "E-ONLY1", kDay);
    Entry(web->SubItems(), "Same", "E-SAME", kDay + 0.2 * kSecond)->SetImportance(1);
    Entry(db.Passwords(), "Old", "E-OLD", kDay);
    web->SetCDate(kFolderDate);
}

inline void FillSecond(TPassFile& db)
{
    TInfo2Item* web = Folder(db.Passwords(), "Web", "F-WEB");
    Entry(web->SubItems(), "Mail", "E-MAIL", kDay);
    Entry(web->SubItems(), "Bank", "E-BANK", kDay);
    Entry(web->SubItems(), "Same", "E-SAME", kDay)->SetImportance(3);
    Entry(db.Passwords(), "Shop2", "E-SHOP", kDay + 2);
    TInfo2Item* priv = Folder(db.Passwords(), "Private", "F-PRIV");
    Entry(priv->SubItems(), "Diary", "E-DIARY", kDay);
    Entry(db.TrashCan(), "Old", "E-OLD", kDay);
    web->SetCDate(kFolderDate);
    priv->SetCDate(kFolderDate);
}

// One text per entry row: group, first path, action, check, second path.
inline std::vector<QString> SyncRows(const flsync::TfrmSyncFiles& dialog)
{
    std::vector<QString> rows;
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            rows.push_back(QStringLiteral("%1|%2|%3|%4|%5")
                               .arg(group->GroupKind)
                               .arg(node->Entry1 ? node->Entry1->FullPath() : QString())
                               .arg(node->Action)
                               .arg(node->Checked ? 1 : 0)
                               .arg(node->Entry2 ? node->Entry2->FullPath() : QString()));
    return rows;
}

// The first row of the entry with that fingerprint on either side; null for none.
inline flsync::TSyncNode* SyncRow(const flsync::TfrmSyncFiles& dialog, const QString& finger)
{
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            if ((node->Entry1 ? node->Entry1 : node->Entry2)->FingerPrint() == finger)
                return node.get();
    return nullptr;
}

} // namespace syncfixture
