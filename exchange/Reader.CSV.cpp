/*
 * Drives a conversion from an opened CSV file to a saved XML document. The rows are loaded and the
 * root group made first, then each row is handled in turn, and the document is saved once at the
 * end. Header, delimiter, line break and output settings must therefore be in place before Process
 * is called.
 */
#include "exchange/Reader.CSV.h"


#include "exchange/Common.Consts.h"

TCSVReader::TCSVReader(const QString& AInputFile)
{
    // The parser is created here rather than at the start of processing, so that SetLineBreak can
    // reach it beforehand.
    FInput = std::make_unique<QFile>(AInputFile);
    if (!FInput->open(QIODevice::ReadOnly))
        throw Exception(LangText("TImportReaders", "txtCannotOpen").arg(AInputFile, FInput->errorString()));
    FCSV = std::make_unique<TCSVParser>();
    FXML = TFerrolockKeepXML::New();
}

void TCSVReader::StartProcessing()
{
    FCSV->Load(FInput.get(), FHasHeader, FStrictDelimiter);
    FRootGroup = FXML->AddSubGroup(kImportedFromFmt.arg(GetImportSource()), QString(), QString(), 0);
}

void TCSVReader::FinishProcessing() { FXML->SaveToStream(FOutputStream); }

void TCSVReader::Process()
{
    StartProcessing();
    while (!FCSV->EndReached()) {
        ProcessCurrentLine();
        // Moves to the next row after each call; without it the loop would not advance past the
        // current one.
        FCSV->SkipLine(1);
    }
    FinishProcessing();
}
