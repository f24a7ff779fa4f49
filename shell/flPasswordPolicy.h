#pragma once
// The test of a new password against a database's dictionary check and password policy, with
// the question whether to use it anyway.
#include <QString>

class TPassFile;

// The message of a refused password; empty when the password passes.
QString PasswordPolicyMessage(const TPassFile& database, const QString& password);

// True when the password may be used: it passes, or (unless silent) the user chose to continue.
// ignorePolicies takes the state of "Ignore password policies for this entry" (the box is left
// out when hideVerification is set). Without a database there is nothing to check.
bool CheckPasswordPolicy(const TPassFile* database, const QString& password, bool hideVerification,
                         bool& ignorePolicies, bool silent);
// The same for the database of the active view.
bool CheckPasswordPolicy(const QString& password, bool hideVerification, bool& ignorePolicies, bool silent);
