// Changes the enterprise server pushes into an open database, through the manager's dispatcher as
// the connection hands them over. The manager finds a real database view of the connected server
// (online, loaded) holding a small database: a folder in a folder, entries at each level, an entry
// template, an icon and a generator template. The input: byte 0 picks the change's code, byte 1 its
// object (one of the database's fingerprints, two of them as a list, or the raw object below),
// byte 2 its data (a fingerprint or the raw data below), byte 3 the database name and result; the
// rest is the raw data and, after the bytes 00 FE 00, the raw object. The data of an item push is a
// one-item database as the server sends it. Nothing may raise out of the dispatcher; the view's
// posted updates run over what the change left; every item in the tree must be found again by its
// fingerprint and the database must save and read back the same. The view is loaded again from a
// snapshot before each input.
#include "FuzzManager.h"
#include "FuzzSupport.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "platform/flTlsClient.h"
#include "server/flServerCodes.h"
#include "services/flOptions.h"
#include "views/flMainView.h"

#include <QDir>
#include <QImage>

using namespace fl::server;

// The manager and the view expand stored paths, which changes the working folder.
FL_FUZZ_ABSOLUTE_PATHS()

// Named: the replay compiles the targets in batches.
namespace serverpush_fuzz {

const QString kDb = QStringLiteral("team.frld");
const QString kHost = QStringLiteral("keep.example");
constexpr uint16_t kPort = 6911;

// Folders first (the outer, the inner), then entries, the entry template, a trashed entry.
const char* const kFingerprints[] = {"{F1}", "{F2}", "{E1}", "{E2}", "{E3}", "{T1}", "{B1}"};

QByteArray Snapshot()
{
    TPassFile db;
    db.FingerPrint = QStringLiteral("{DB-TEAM}");
    TInfo2Item* work = db.Passwords().Add();
    work->SetIsGroup(true);
    work->SetID(QStringLiteral("Work"));
    work->SetFingerPrint(QStringLiteral("{F1}"));
    TInfo2Item* mail = work->SubItems().Add();
    mail->SetIsGroup(true);
    mail->SetID(QStringLiteral("Mail"));
    mail->SetFingerPrint(QStringLiteral("{F2}"));
    auto add = [](TInfo2Items& in, const char* fp, const char* name) {
        TInfo2Item* e = in.AddEntry(icPassword);
        e->SetFingerPrint(QString::fromLatin1(fp));
        e->SetID(QString::fromLatin1(name));
        e->SetLogin(QStringLiteral("anna"));
        e->SetPass(QStringLiteral("pw-") + QString::fromLatin1(name));
        return e;
    };
    add(mail->SubItems(), "{E1}", "imap");
    add(work->SubItems(), "{E2}", "vpn");
    add(db.Passwords(), "{E3}", "router")->SetURL(QStringLiteral("https://router.example/"));
    TInfo2Item* tpl = add(db.InfoTemplates(), "{T1}", "Card");
    tpl->SetIsTemplate(true);
    add(db.TrashCan(), "{B1}", "old");
    TIconItem* icon = db.IconItems().Add();
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(qRgb(10, 20, 30));
    icon->SetIcon(small, true);
    icon->SetIcon(small.scaled(32, 32), false);
    TGenTemplate* gen = db.GenTemplates().Add();
    gen->ID = QStringLiteral("{G1}");
    gen->TemplateName = QStringLiteral("Pin");
    return db.SaveToBytes(false, fl::fuzz::FixedKey());
}

// The database view of a server database, found by the manager, loaded again per input.
class TPushClient {
public:
    static TPushClient* Get()
    {
        static TPushClient* client = [] {
            auto* c = new TPushClient; // for the whole run
            if (!c->FDispatch.Manager()) return static_cast<TPushClient*>(nullptr);
            c->Make();
            return c;
        }();
        return client;
    }
    TfrmManager& Manager() { return *FDispatch.Manager(); }
    TMainView& View() { return *FView; }
    fl::fuzz::TDispatchManager& Dispatcher() { return FDispatch; }

    void Reset()
    {
        auto db = std::make_unique<TPassFile>();
        db->LoadFromBytes(FSnapshot, fl::fuzz::FixedKey());
        db->Loaded();
        if (!FView->LoadWorkingFile(FFile, db) || !FView->IsLoaded()) fl::fuzz::Broken();
        FView->SetModified(false);
        QCoreApplication::sendPostedEvents();
        TTlsClient& c = Manager().Client().TcpClient();
        c.Host = kHost;
        c.Port = kPort;
    }

private:
    TPushClient()
    {
        // A user of its own: the data folder (the offline journal) stays in the scratch folder.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = FHome.filePath(QString::fromLatin1(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(var, QFile::encodeName(path));
        }
    }
    void Make()
    {
        Options().AutoSave = false;
        FFile.Location = flFRDServer;
        FFile.FLServer = kHost;
        FFile.ServerPort = kPort;
        FFile.Offline = false;
        FFile.LocalFileName = FHome.filePath(kDb);
        FFile.DisplayFileName = kDb;
        FView = std::make_unique<TMainView>(nullptr, FFile);
        Manager().OnFindServerFrame = [this](const QString& name) -> IDatabaseView* {
            return name.compare(kDb, Qt::CaseInsensitive) == 0 ? FView.get() : nullptr;
        };
        FSnapshot = Snapshot();
        Reset();
    }

    QTemporaryDir FHome;
    fl::fuzz::TDispatchManager FDispatch;
    TCurFile FFile;
    std::unique_ptr<TMainView> FView;
    QByteArray FSnapshot;
};

// Every item of the tree is the one its fingerprint finds.
void CheckIndex(const TPassFile& db, const TInfo2Items& list)
{
    for (const auto& item : list) {
        fl::fuzz::Check(item->Collection() == &list);
        const TInfo2Item* found = db.FindItem(item->FingerPrint());
        fl::fuzz::Check(found == item.get());
        if (item->IsGroup()) CheckIndex(db, item->SubItems());
    }
}

QByteArray Field(const QList<QByteArray>& parts, int i) { return i < parts.size() ? parts[i] : QByteArray(); }

} // namespace serverpush_fuzz

FL_FUZZ_TARGET(serverpush)
{
    using namespace serverpush_fuzz;
    if (size < 4) return 0;
    static const uint32_t kCodes[] = {csUpdateItem,     csCreateItem,     csCreateFolder,    csUpdateFolder,
                                      csRenameFolder,   csMoveItem,       csMakeImport,      csEntryDeleted,
                                      csFolderDeleted,  csDeleteItems,    csMoveToTrash,     csRestoreFromTrash,
                                      csAddImage,       csDeleteImage,    csAddGenTemplate,  csDeleteGenTemplate};
    constexpr int kCount = int(std::size(kFingerprints));
    const uint32_t code = kCodes[uint8_t(data[0] - 'A') % std::size(kCodes)];

    static const QByteArray kSeparator("\0\xfe\0", 3);
    const QByteArray rest = fl::fuzz::Bytes(data + 4, size - 4);
    QList<QByteArray> parts;
    const qsizetype at = rest.indexOf(kSeparator);
    if (at < 0) parts << rest;
    else parts << rest.left(at) << rest.mid(at + kSeparator.size());

    TPushClient* client = TPushClient::Get();
    if (!client) return 0;
    // A pick below the fingerprints names one; as many more name two as a list; then nothing, the
    // icon's number; the rest take the raw field.
    auto pick = [&](uint8_t choice, const QByteArray& raw) -> QByteArray {
        const int c = uint8_t(choice - 'A');
        if (c < kCount) return kFingerprints[c];
        if (c < 2 * kCount)
            return QByteArray(kFingerprints[c - kCount]) + "\r\n" + kFingerprints[(c + 1) % kCount];
        if (c == 2 * kCount) return QByteArray();
        if (c == 2 * kCount + 1) return QByteArray::number(client->View().Database()->IconItems()[0]->CRC);
        return raw;
    };
    const QByteArray object = pick(data[1], Field(parts, 1));
    const QByteArray payload = pick(data[2], Field(parts, 0));
    // Mostly the open database and a granted change; sometimes another name or a refusal.
    const uint8_t variant = uint8_t(data[3] - 'A');
    const QString name = variant % 8 == 7 ? QStringLiteral("other.frld") : variant % 8 == 6 ? kDb.toUpper() : kDb;

    struct TReset {
        TPushClient& Client;
        ~TReset()
        {
            Client.Dispatcher().Reset();
            Client.Reset();
        }
    } reset{*client};

    TCSDataPacket packet;
    packet.dwRequestType = code;
    packet.dwResult = variant / 8 % 8 == 7 ? 4u : uint32_t(csrOk);
    packet.SetPacketText(name);
    packet.SetPacketData(payload);
    packet.SetPacketData2(object);
    client->Dispatcher().Dispatch(packet);
    // The view redraws what the change posted, over the items as they are now.
    QCoreApplication::sendPostedEvents();

    TMainView& view = client->View();
    fl::fuzz::Check(view.IsLoaded() && view.Database());
    const TPassFile& db = *view.Database();
    CheckIndex(db, db.Passwords());
    fl::fuzz::CheckDatabaseRoundTrip(db);
    return 0;
}
