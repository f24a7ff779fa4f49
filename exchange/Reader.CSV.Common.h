/*
 * The row procedure and the import source must be set before Process runs, because the source
 * names the root group as processing starts. That group is then stored in the data handed along
 * with each row.
 */
#pragma once
// A CSV reader that hands every row to a procedure of its caller.
#include "exchange/Reader.CSV.h"

#include <functional>

// One object serves the whole run and is passed by reference, so a change made for one row is seen
// by the next.
struct TCSVConversionExtraData {
    IXMLNode RootGroup;
};

using TCSVConverterSubProc = std::function<void(const IFerrolockKeepXMLPtr& writer, TCSVParser& parser)>;
using TCSVConverterExtendedSubProc =
    std::function<void(const IFerrolockKeepXMLPtr& writer, TCSVParser& parser, TCSVConversionExtraData& data)>;

class TCommonCSVReader : public TCSVReader {
public:
    using TCSVReader::TCSVReader;

    void ProcessCurrentLine() override;
    void StartProcessing() override;
    QString GetImportSource() const override { return FImportSource; }

    void SetProcessLine(TCSVConverterExtendedSubProc proc) { FProcessLine = std::move(proc); }
    void SetImportSource(const QString& source) { FImportSource = source; }

private:
    // May be empty; rows are then stepped over and nothing is written for them.
    TCSVConverterExtendedSubProc FProcessLine;
    TCSVConversionExtraData FData;
    QString FImportSource;
};
