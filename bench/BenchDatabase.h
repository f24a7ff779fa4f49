#pragma once
// The benchmark database: 100 000 entries in 100 folders (title, user name, password, URL and a
// 50-character comment each); other sizes in more or fewer folders.
#include "model/flPassFile.h"

#include <QString>
#include <memory>

constexpr int kBenchFolders = 100;
constexpr int kBenchPerFolder = 1000;

// The same with another number of folders of 1 000 entries each (growth with size).
inline std::unique_ptr<TPassFile> GenerateBenchDatabase(bool compressed, int folders = kBenchFolders)
{
    auto db = std::make_unique<TPassFile>();
    db->Compressed = compressed;
    const QString comment = QStringLiteral("Comment text of fifty characters for entry %1 ....");
    for (int f = 0; f < folders; ++f) {
        TInfo2Item* folder = db->Passwords().Add();
        folder->SetIsGroup(true);
        folder->SetID(QStringLiteral("Folder %1").arg(f));
        for (int i = 0; i < kBenchPerFolder; ++i) {
            const int n = f * kBenchPerFolder + i;
            TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
            e->SetID(QStringLiteral("Entry %1").arg(n));
            e->SetLogin(QStringLiteral("user%1@example.com").arg(n));
            e->SetPass(QStringLiteral("pw-%1-Xq9!zR").arg(n));
            e->SetURL(QStringLiteral("https://site%1.example.com/login").arg(n));
            e->SetComment(comment.arg(n, 6, 10, QLatin1Char('0')).left(50));
        }
    }
    return db;
}
