#pragma once
// A settings store with the interface of an INI file whose file is an XML document: root
// "Configuration", one element per section, one child element per key holding the value as text.
#include "platform/flDateTime.h"

#include <QDomDocument>
#include <QString>

class TXMLCfgFile {
public:
    // Loads AFileName (a missing or damaged file gives an empty configuration).
    explicit TXMLCfgFile(const QString& AFileName);
    // The program's file name with the extension ".cfg".
    TXMLCfgFile();
    // Saves when modified; errors are swallowed here.
    ~TXMLCfgFile();
    TXMLCfgFile(const TXMLCfgFile&) = delete;
    TXMLCfgFile& operator=(const TXMLCfgFile&) = delete;

    QString FileName;

    // Replaces the document by AFileName's content; FileName stays as it is.
    void LoadFromFile(const QString& AFileName);
    // Writes FileName when something changed since loading or the last save; raises Exception.
    void Save();
    void Clear();
    bool Modified() const { return FModified; }

    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    bool ReadBool(const QString& Section, const QString& Key, bool Default) const;
    double ReadFloat(const QString& Section, const QString& Key, double Default) const;
    TDateTime ReadDateTime(const QString& Section, const QString& Key, TDateTime Default) const;

    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Key, int Value);
    void WriteBool(const QString& Section, const QString& Key, bool Value);
    void WriteFloat(const QString& Section, const QString& Key, double Value);
    void WriteDateTime(const QString& Section, const QString& Key, TDateTime Value);

    void DeleteKey(const QString& Section, const QString& Key);

    // Every character but an ASCII letter or digit becomes "_" ('Auto Lock' → 'Auto_Lock').
    static QString CleanName(const QString& AName);

private:
    QDomElement FindKey(const QString& Section, const QString& Key) const;

    QDomDocument FDocument;
    bool FModified = false;
};
