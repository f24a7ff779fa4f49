#pragma once
// Asks for the second password of an entry, folder or database, and the two ask routines the
// rest of the program reaches through the services' prompts.
#include "shell/login/flPasswordForms.h"

#include <functional>

class QLabel;
class TInfo2Item;
class TPassFile;

class TfrmAskSecondPassword : public TfrmPasswordDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmAskSecondPassword"), &LangDispatcher()};
    explicit TfrmAskSecondPassword(QWidget* owner = nullptr);

    QLabel* imgPrevent;
    QLabel* Label1;
    QLabel* labPassword;
    // The name of what is protected, one line cut with an ellipsis.
    QLabel* Label2;

    TInfo2Item* FItem = nullptr;
    TPassFile* FFile = nullptr;

    void SetProtectedName(const QString& name);
    // The check of OK; false after "Invalid password." (the dialog stays open).
    bool FormCloseQuery();

public slots:
    void done(int result) override;

private:
    QString FName;
};

// True when the entry may be used now (asked when its second password is not unlocked yet);
// a link answers for its master.
bool AskEntrySecondPassword(TInfo2Item* AItem);
// True when the database may be used now.
bool AskDatabaseSecondPassword(TPassFile* AFile);

// The seal query the prompts hand on to: ExecuteSealQuery unless a test sets one (null: that
// again).
using TSealQueryFunc = std::function<bool(TInfo2Item* entry)>;
void SetSealQuery(TSealQueryFunc query);
// Makes the two ask routines (and the seal query) the services' entry prompts.
void RegisterSecondPasswordPrompts();
