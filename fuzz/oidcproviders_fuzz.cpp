// The identity provider list the enterprise server sends (the reply to csGetOidcProviders): the
// input is the reply's data, handed to the manager's dispatcher as the connection does, which
// stores it into the user settings. Nothing may raise out of the dispatcher; a document that does
// not parse leaves the list stored before; the stored list writes and reads back the same.
#include "FuzzManager.h"
#include "FuzzSupport.h"
#include "identity/flOidcProviders.h"
#include "model/flXmlParser.h"
#include "server/flServerCodes.h"

#include <QXmlStreamReader>

using namespace fl::server;

// The manager expands stored paths, which changes the working folder.
FL_FUZZ_ABSOLUTE_PATHS()

// Named: the replay compiles the targets in batches.
namespace oidcproviders_fuzz {

// The settings form of one record, every field.
QString Record(const TOidcProvider& p)
{
    return QStringList{p.ProviderName, p.DisplayName, QString::number(p.LastAccessed, 'g', 17), p.Id,
                       p.DiscoveryEndpoint, p.ClientId, p.RedirectURI, p.ClientSecret, p.UserIdClaim,
                       p.UserNameClaim, p.Scopes.join(QLatin1Char('\n')), QString::number(p.ResponseTypes), p.BaseAPI}
        .join(QChar(0));
}

QStringList Records(const TOidcProviders& list)
{
    QStringList out;
    for (const auto& p : list) out << Record(*p);
    return out;
}

// A list the user had before this reply.
TRawProperty Previous()
{
    TOidcProviders list;
    TOidcProvider* p = list.Add();
    p->Id = QStringLiteral("{OLD-1}");
    p->DisplayName = QStringLiteral("Before");
    p->ClientSecret = QStringLiteral("kept");
    TRawProperty raw;
    WriteOidcProviders(raw, list);
    return raw;
}

// A document with a root element that reads to its end.
bool Parses(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    bool root = false;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement) root = true;
    return root && !r.hasError();
}

} // namespace oidcproviders_fuzz

FL_FUZZ_TARGET(oidcproviders)
{
    using namespace oidcproviders_fuzz;
    // One manager for the run: making one takes far longer than a dispatch.
    static fl::fuzz::TDispatchManager& manager = *new fl::fuzz::TDispatchManager;
    TfrmManager* m = manager.Manager();
    if (!m) return 0;
    const fl::fuzz::TResetAfterInput reset{manager};
    TSettingsContainer& settings = manager.Settings();
    static const TRawProperty previous = Previous();
    settings.OidcProviders = previous;

    const QByteArray xml = fl::fuzz::Bytes(data, size);
    TCSDataPacket packet;
    packet.dwRequestType = csGetOidcProviders;
    packet.dwResult = csrOk;
    packet.SetPacketData(xml);
    manager.Dispatch(packet);

    TOidcProviders stored;
    ReadOidcProviders(settings.OidcProviders, stored);
    if (!Parses(xml)) {
        fl::fuzz::Check(settings.OidcProviders.Xml == previous.Xml);
    } else {
        // The document's records replace the list, one stored record each.
        TXmlParser parser;
        parser.LoadFromBytes(xml);
        TOidcProviders sent;
        sent.LoadFromXML(*parser.Root());
        fl::fuzz::Check(stored.Count() == sent.Count());
    }
    // What the settings keep survives a restart unchanged.
    TRawProperty again;
    WriteOidcProviders(again, stored);
    TOidcProviders back;
    ReadOidcProviders(again, back);
    fl::fuzz::Check(Records(back) == Records(stored));
    return 0;
}
