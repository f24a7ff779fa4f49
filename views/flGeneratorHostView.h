#pragma once
// The password generator's host in the client: the active view's open database, its server
// flag, its modified mark and its password policy. The program start registers it.
#include "tools/flGeneratorHost.h"

class TGeneratorHostView : public IGeneratorHost {
public:
    TPassFile* ActiveDatabase() override;
    bool IsServerDatabase() override;
    void SetModified() override;
    TPolicyAnswer CheckPasswordPolicy(const QString& password, bool silent) override;
    // Free text through the client's clipboard routine.
    void CopyFieldToClipboard(const QString& text) override;
    // The template requests of a server database go through the controller.
    bool AddGenTemplate(TGenTemplate* tpl) override;
    bool DeleteGenTemplate(TGenTemplate* tpl) override;
    QString LastServerResponse() override;
};

void RegisterGeneratorHost();
