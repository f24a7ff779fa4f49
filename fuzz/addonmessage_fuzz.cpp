// What a browser add-on's host sends, after the transport: pipe messages (each a 2-byte
// little-endian length and that many bytes) put together by the connection's collector, and each
// complete message read as the dispatcher reads a request. A collection keeps its bound; whatever
// the strict reader accepts writes out, reads back and writes out to the same text, also when
// written as ASCII only.
#include "FuzzTarget.h"
#include "passkeys/flJson.h"
#include "platform/flPipeServer.h"

#include <QByteArray>
#include <QString>

namespace {

void ReadRequest(const QByteArray& message)
{
    TJsonNode request;
    try {
        request = TJsonNode::Parse(message);
    } catch (const EJSONException&) {
        return;
    }
    const QByteArray text = request.ToJson();
    fl::fuzz::Check(request.JsonSizeHint() >= 0);
    TJsonNode again = TJsonNode::Parse(text);
    fl::fuzz::Check(again.ToJson() == text);
    fl::fuzz::Check(TJsonNode::Parse(request.ToJson(true)).ToJson() == text);
    // The dispatcher's first look: an object with a "cmd" string, and the reply's own members.
    if (request.GetKind() == TJsonNode::jkObject) {
        if (const TJsonNode* cmd = request.Find(QStringLiteral("cmd")); cmd && cmd->IsString()) (void)cmd->AsString();
        (void)NodePath(request, QStringLiteral("publicKey.rp.id"));
        request.Remove(QStringLiteral("code"));
        request.Add(QStringLiteral("code"), TJsonNode(200));
        QByteArray reply;
        reply.reserve(request.JsonSizeHint());
        request.AppendJson(reply);
        fl::fuzz::Check(TJsonNode::Parse(reply).GetKind() == TJsonNode::jkObject);
    }
    request.WipeStrings();
    again.WipeStrings();
}

} // namespace

FL_FUZZ_TARGET(addonmessage)
{
    QByteArray collection;
    fl::TPipeCollector collector(collection);
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t length = std::min<size_t>(size_t(data[pos]) | size_t(data[pos + 1]) << 8, size - pos - 2);
        const char* message = reinterpret_cast<const char*>(data + pos + 2);
        pos += 2 + length;
        const auto result = collector.Feed(message, int64_t(length));
        fl::fuzz::Check(collection.size() <= fl::PipeMaxCollection);
        if (result == fl::TPipeCollector::pcTooLarge) return 0;
        if (result != fl::TPipeCollector::pcComplete) continue;
        // Copied out as the client does, so a long string may share the request's text.
        QByteArray request(collection.constData(), collection.size());
        collector.Recycle();
        ReadRequest(request);
    }
    return 0;
}
