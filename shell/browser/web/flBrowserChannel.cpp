#include "shell/browser/web/flBrowserChannel.h"

#include <QPointer>

void TBrowserChannel::Reply(const QByteArray& json)
{
    if (!json.isEmpty()) emit reply(QString::fromUtf8(json));
}

void TBrowserChannel::post(const QString& message)
{
    // Counted before converting: a UTF-16 unit never takes fewer than one byte of UTF-8.
    if (message.size() > MaxMessageBytes || !FHandler) return;
    if (message.toUtf8().size() > MaxMessageBytes) return;
    // A prompt of the handler pumps events: the tab may close meanwhile.
    QPointer<TBrowserChannel> self(this);
    const THandler handler = FHandler;
    const QByteArray answer = handler(message);
    if (self) Reply(answer);
}
