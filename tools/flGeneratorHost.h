#pragma once
// What the password generator needs of the layers above the tools: the active database and its
// policy, marking it modified, the password-policy check, the clipboard copy and the enterprise
// server's template requests. The client registers its host at start; the file tools program
// registers none. The default host has no database and copies through the services' secret
// clipboard copy with the clipboard clearing of the options.
#include <QString>

class TGenTemplate;
class TPassFile;

enum class TPolicyAnswer { Passes, Fails, NoPolicy };

class IGeneratorHost {
public:
    virtual ~IGeneratorHost() = default;
    // The active view's open database; nullptr when none is open.
    virtual TPassFile* ActiveDatabase() { return nullptr; }
    // The active database lives on the enterprise server.
    virtual bool IsServerDatabase() { return false; }
    // Marks the active view's database modified.
    virtual void SetModified() {}
    // The current database's dictionary test and forced password policy; NoPolicy while no
    // check is available.
    virtual TPolicyAnswer CheckPasswordPolicy(const QString& password, bool silent)
    {
        (void)password;
        (void)silent;
        return TPolicyAnswer::NoPolicy;
    }
    // Puts free text on the clipboard under the client's clipboard rules.
    virtual void CopyFieldToClipboard(const QString& text);
    // The enterprise server stores or deletes a generator template of the active database.
    virtual bool AddGenTemplate(TGenTemplate* tpl);
    virtual bool DeleteGenTemplate(TGenTemplate* tpl);
    virtual QString LastServerResponse();
};

// nullptr restores the default host.
void SetGeneratorHost(IGeneratorHost* host);
bool IsGeneratorHostRegistered();
IGeneratorHost& GeneratorHost();
