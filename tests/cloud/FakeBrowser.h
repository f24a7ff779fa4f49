#pragma once
// A sign-in window without a web engine: it opens the authorization page of the fake with the
// HTTP client, answers it as the user would and hands the address the page sends the browser to
// to the connector's navigation hook.
#include "../support/CloudFake.h"
#include "platform/flWebSignIn.h"

#include <QRegularExpression>

namespace fltest {

class FakeBrowser {
public:
    FakeBrowser()
    {
        fl::SetWebSignInRunner([this](const fl::TWebSignInRequest& r) { return Run(r); });
    }
    ~FakeBrowser() { fl::SetWebSignInRunner({}); }

    QString Decision = QStringLiteral("allow");
    QString Variant; // "badstate", "elsewhere"
    QList<QUrl> Started;
    QList<fl::TWebNavigation> Answers;

private:
    bool Run(const fl::TWebSignInRequest& r)
    {
        Started << r.StartUrl;
        fl::HttpClient client;
        client.ExtraCaPem = TestAuthority::Instance().CaPem();
        client.TimeoutMs = 120000;
        client.ConnectTimeoutMs = 60000;
        if (r.OnNavigate(r.StartUrl) != fl::TWebNavigation::Continue) return false;
        const fl::HttpResponse page = client.Get(r.StartUrl.toString(QUrl::FullyEncoded));
        const QString html = QString::fromUtf8(page.Body);
        auto hidden = [&](const char* name) {
            const QRegularExpression re(QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(name)));
            return re.match(html).captured(1);
        };
        QUrl decide(r.StartUrl);
        decide.setPath(QStringLiteral("/__authorize/decide"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("redirect"), QString::fromLatin1(QUrl::toPercentEncoding(hidden("redirect"))));
        q.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(hidden("state"))));
        q.addQueryItem(QStringLiteral("decision"), Decision);
        q.addQueryItem(QStringLiteral("variant"), Variant);
        decide.setQuery(q.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        const fl::HttpResponse answer = client.Get(decide.toString(QUrl::FullyEncoded));
        const QUrl next(QString::fromUtf8(answer.Header("Location")));
        const fl::TWebNavigation what = r.OnNavigate(next);
        Answers << what;
        // A navigation the window lets through or blocks leaves it open: the user closes it.
        return what == fl::TWebNavigation::Ok;
    }
};

} // namespace fltest
