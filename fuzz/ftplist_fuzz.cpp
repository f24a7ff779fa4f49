// A server's answer to LIST as the FTP transfers read it: Unix and MS-DOS lines, anything else
// skipped. Every item read has a name, a date that is a date or none, and the name rule that keeps
// a listed name inside its folder holds for whatever the server listed.
#include "FuzzSupport.h"
#include "storage/flInternetProgress.h"

FL_FUZZ_TARGET(ftplist)
{
    QList<TRemoteFileItem> items;
    const bool recognised = ParseFtpListing(fl::fuzz::Bytes(data, size), items);
    fl::fuzz::Check(recognised || items.isEmpty());
    for (const TRemoteFileItem& item : items) {
        fl::fuzz::Check(item.Modified == 0 || (item.Modified > -700000 && item.Modified < 3000000));
        if (IsSafeRemoteName(item.Name))
            fl::fuzz::Check(!item.Name.contains(QLatin1Char('/')) && item.Name != QLatin1String("..") &&
                            item.Name != QLatin1String("."));
    }
    return 0;
}
