#pragma once
// Base of the readers that turn a CSV export into an exchange document, one row at a time.
#include "exchange/CSVParser.h"
#include "exchange/Writer.XML.FerrolockKeep.h"

#include <QFile>
#include <QIODevice>

#include <memory>

class TCSVReader {
public:
    // Opens the file for reading; raises when it cannot be opened.
    explicit TCSVReader(const QString& AInputFile);
    virtual ~TCSVReader() = default;
    TCSVReader(const TCSVReader&) = delete;
    TCSVReader& operator=(const TCSVReader&) = delete;

    virtual void ProcessCurrentLine() = 0;
    virtual void StartProcessing();
    virtual void FinishProcessing();
    virtual QString GetImportSource() const = 0;
    virtual void Process();

    bool HasHeader() const { return FHasHeader; }
    void SetHasHeader(bool v) { FHasHeader = v; }
    void SetLineBreak(const QString& v) { FCSV->SetLineBreak(v); }
    QIODevice* OutputStream() const { return FOutputStream; }
    void SetOutputStream(QIODevice* v) { FOutputStream = v; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }

protected:
    bool FHasHeader = false;
    QIODevice* FOutputStream = nullptr;
    bool FStrictDelimiter = false;
    std::unique_ptr<QFile> FInput;
    std::unique_ptr<TCSVParser> FCSV;
    IFerrolockKeepXMLPtr FXML;
    IXMLNode FRootGroup;
};
