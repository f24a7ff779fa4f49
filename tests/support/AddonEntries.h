#pragma once
// The entries the browser add-on is asked about: a folder Work\Mail holding "Mail\Work" (anna)
// and "Webmail" (bert) at the top, both for the same login page, and one site to ignore. A third
// entry {E3} for carl is the caller's, as each suite wants another kind.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"

inline TInfo2Item* AddAddonEntry(TInfo2Items& in, const char* fp, const char* name, const char* user, const char* url)
{
    TInfo2Item* e = in.AddEntry(icPassword);
    e->SetFingerPrint(QString::fromLatin1(fp));
    e->SetID(QString::fromLatin1(name));
    e->SetLogin(QString::fromLatin1(user));
    e->SetPass(QStringLiteral("pw-") + QString::fromLatin1(name));
    e->SetURL(QString::fromLatin1(url));
    return e;
}

inline void AddAddonEntries(TPassFile& db)
{
    TInfo2Item* work = db.Passwords().Add();
    work->SetIsGroup(true);
    work->SetID(QStringLiteral("Work"));
    work->SetFingerPrint(QStringLiteral("{F1}"));
    TInfo2Item* mail = work->SubItems().Add();
    mail->SetIsGroup(true);
    mail->SetID(QStringLiteral("Mail"));
    mail->SetFingerPrint(QStringLiteral("{F2}"));
    AddAddonEntry(mail->SubItems(), "{E1}", "Mail\\Work", "anna", "https://mail.example.com/login");
    AddAddonEntry(db.Passwords(), "{E2}", "Webmail", "bert", "https://mail.example.com/login");
    db.SitesToIgnore << QStringLiteral("*ignored.example*");
}
