// Messages of a web page in the built-in browser, as the page handler answers them: up to four
// messages (separated by NUL bytes) to one handler of a tab on https://example.test, without a web
// engine page and without a main window (a message that gets that far is refused with "Not
// available yet."). Passkey options are read and a credential made as for a real page. Nothing may
// raise out of the handler; an answer is one JSON object with the message's request id, and the
// submitted fields never come back.
#include "FuzzSupport.h"
#include "passkeys/flJson.h"
#include "shell/browser/web/flBrowserPageHandler.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

class TFuzzTab : public IBrowserTab {
public:
    QUrl Address() const override { return QUrl(QStringLiteral("https://example.test/login?next=1")); }
    QString Origin() const override { return QStringLiteral("https://example.test"); }
    void PostWebMessageAsJson(const QString&) override {}
    QString EntryFingerprint() const override { return QString(); }
    QString EntryDatabaseFingerprint() const override { return QString(); }
    void SetCurrentEntry(const QString&, const QString&) override {}
    void ListMatchingEntries() override {}
    QWidget* OwnerWindow() const override { return nullptr; }
    bool OfferToSave() const override { return true; }
};

} // namespace

FL_FUZZ_TARGET(browserpage)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fl_fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // for the whole run
    }
    // Every message lies outside the debounce windows of the one before.
    static uint32_t tick = 0;
    TBrowserPageHandler::Clock() = [] { return tick += 5000; };
    const QList<QByteArray> messages = fl::fuzz::Bytes(data, size).split('\0');
    TFuzzTab tab;
    {
        TBrowserPageHandler handler(tab);
        for (qsizetype i = 0; i < messages.size() && i < 4; ++i) {
            const QByteArray reply = handler.HandleMessage(QString::fromUtf8(messages[i]));
            if (reply.isEmpty()) continue;
            const TJsonNode answer = TJsonNode::Parse(reply);
            fl::fuzz::Check(answer.GetKind() == TJsonNode::jkObject);
            fl::fuzz::Check(answer.Find(QStringLiteral("requestId")) != nullptr);
            const TJsonNode* type = answer.Find(QStringLiteral("type"));
            if (type && type->IsString() && type->AsString().compare(QLatin1String("formsubmit"), Qt::CaseInsensitive) == 0)
                fl::fuzz::Check(answer.Find(QStringLiteral("fields")) == nullptr);
        }
    }
    // The handler leaves its channel object to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TBrowserPageHandler::Clock() = nullptr;
    return 0;
}
