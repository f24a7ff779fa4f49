#pragma once
// The product's registry key (current user, "Software\Norvane\Ferrolock Keep 19") stands as the
// text file "registry.ini" in $XDG_CONFIG_HOME/Norvane/Ferrolock Keep 19/. A subkey is the section
// named by its path below the product key ("Settings"); the key's own values are in the section
// with the empty name ("[]"). Values are text, integers as decimal text.
#include "services/flIniFile.h"

#include <QString>

class TFLRegistry {
public:
    // Opens the file (a missing one reads as empty); raises Exception when it cannot be read.
    explicit TFLRegistry(const QString& fileName = DefaultFileName());
    ~TFLRegistry();
    TFLRegistry(const TFLRegistry&) = delete;
    TFLRegistry& operator=(const TFLRegistry&) = delete;

    bool ValueExists(const QString& subKey, const QString& name) const;
    QString ReadString(const QString& subKey, const QString& name, const QString& def) const;
    int ReadInteger(const QString& subKey, const QString& name, int def) const;
    void WriteString(const QString& subKey, const QString& name, const QString& value);
    void WriteInteger(const QString& subKey, const QString& name, int value);

    // Writes pending changes (folder 0700 made when missing); raises Exception on failure.
    // The destructor flushes too but swallows errors.
    void Flush();

    // $XDG_CONFIG_HOME (or ~/.config) + "/Norvane/Ferrolock Keep 19/registry.ini", unless a
    // test redirected it.
    static QString DefaultFileName();
    static void SetDefaultFileName(const QString& fileName); // empty: back to the standard place

private:
    TFLIniFile FIni;
    bool FModified = false;
};
