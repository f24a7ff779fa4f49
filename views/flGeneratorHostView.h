#pragma once
// The password generator's host in the client: the active view's open database, its server
// flag and its modified mark. The program start registers it.
#include "tools/flGeneratorHost.h"

class TGeneratorHostView : public IGeneratorHost {
public:
    TPassFile* ActiveDatabase() override;
    bool IsServerDatabase() override;
    void SetModified() override;
};

void RegisterGeneratorHost();
