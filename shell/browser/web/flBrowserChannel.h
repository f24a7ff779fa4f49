#pragma once
// The one object a page of the built-in browser can reach: the content script posts its messages
// through post(), the program answers through reply(). Nothing else is offered to the page.
#include <QObject>
#include <QString>
#include <functional>

class TBrowserChannel : public QObject {
    Q_OBJECT
public:
    // Larger messages are dropped unanswered (1 MiB of UTF-8).
    static constexpr qsizetype MaxMessageBytes = 1024 * 1024;
    // Given the message text; returns the reply text, empty for none.
    using THandler = std::function<QByteArray(const QString& message)>;

    explicit TBrowserChannel(QObject* parent = nullptr) : QObject(parent) {}
    void SetHandler(THandler handler) { FHandler = std::move(handler); }
    // Sends a reply to the page (the handler's answers go through here too).
    void Reply(const QByteArray& json);

    Q_INVOKABLE void post(const QString& message);

signals:
    void reply(const QString& message);

private:
    THandler FHandler;
};
