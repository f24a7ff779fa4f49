#pragma once
// A database written out canonically, the same way by the command-driven client and by the tests
// that compare it with the fake server's copy: one line per item (fingerprint, folder path, kind,
// name, user, password, category), sorted, the recycle bin after a marker line.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"

#include <QBuffer>
#include <QStringList>
#include <memory>

namespace fltest {

inline void CanonicalItems(const TInfo2Items& list, const QString& path, QStringList& out)
{
    for (const auto& item : list) {
        out << QStringList{item->FingerPrint(), path, item->IsGroup() ? "F" : "E", item->ID(), item->GetLogin(),
                           item->GetPass(), item->Category()}
                   .join(QLatin1Char('|'));
        if (item->IsGroup()) CanonicalItems(item->SubItems(), path + QLatin1Char('/') + item->ID(), out);
    }
}

inline QStringList CanonicalDump(const TPassFile& db)
{
    QStringList items, bin;
    CanonicalItems(db.Passwords(), QString(), items);
    CanonicalItems(db.TrashCan(), QString(), bin);
    items.sort();
    bin.sort();
    return QStringList{QStringLiteral("database|") + db.FingerPrint} + items + QStringList{QStringLiteral("--bin")} + bin;
}

// The fake server's copy (an unencrypted container) written the same way; empty when unreadable.
inline QStringList CanonicalDump(const QByteArray& container)
{
    QByteArray copy = container;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    std::unique_ptr<TPassFile> db = LoadPassFileWithPassword(b, QString(), nullptr);
    return db ? CanonicalDump(*db) : QStringList();
}

} // namespace fltest
