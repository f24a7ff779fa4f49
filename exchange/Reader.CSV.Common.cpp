/*
 * Feeds each CSV row to the caller's procedure, together with the writer and the import's root
 * group.
 */
#include "exchange/Reader.CSV.Common.h"

void TCommonCSVReader::ProcessCurrentLine()
{
    if (FProcessLine)
        FProcessLine(FXML, *FCSV, FData);
}

void TCommonCSVReader::StartProcessing()
{
    // The base call creates the group copied below, so it has to run first.
    TCSVReader::StartProcessing();
    FData.RootGroup = FRootGroup;
}
