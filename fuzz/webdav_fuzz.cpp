// A WebDAV server's PROPFIND reply as the client reads it. Plain replies take a quick reader of
// their own and the rest the general XML reader: both must give the same listing, or the same
// error, for every reply. Document types and entities are refused.
#include "../tests/support/WebDavListing.h"
#include "FuzzSupport.h"
#include "storage/flWebDAVAPI.h"

namespace {

// Every field of every item, or the error.
QString Outcome(void (*parse)(const QByteArray&, TWebDavItems&), const QByteArray& body)
{
    TWebDavItems items(nullptr);
    try {
        parse(body, items);
    } catch (const Exception& e) {
        fl::fuzz::Check(items.Count() == 0);
        return QStringLiteral("error: ") + e.Message();
    }
    return WebDavListing(items);
}

} // namespace

FL_FUZZ_TARGET(webdav)
{
    const QByteArray body = fl::fuzz::Bytes(data, size);
    fl::fuzz::Check(Outcome(ParsePropfindReply, body) == Outcome(ParsePropfindReplyStream, body));
    return 0;
}
