// The cloud connectors on hostile answers: byte 0 picks the service, byte 1 the operation, the
// rest are the service's answers in the order the connector asks, separated by NUL bytes (no JSON
// answer holds one); the first byte of each is its status. The connector runs as the program runs
// it, its requests answered here in place of the network; when the answers run out a request fails
// as a lost connection does. Nothing may raise out of a connector, and what a listing built must
// hang together.
#include "FuzzSupport.h"
#include "storage/flCloudStorage.h"

#include <QIODevice>
#include <QList>

namespace {

struct TAnswers {
    QList<QByteArray> Parts;
    qsizetype Next = 0;

    fl::HttpResponse Answer(fl::HttpRequest& request)
    {
        fl::HttpResponse r;
        if (Next >= Parts.size()) {
            r.Error = fl::HttpError::Connect;
            r.ErrorText = QStringLiteral("no more answers");
            return r;
        }
        const QByteArray part = Parts[Next++];
        static const int kStatus[] = {200, 201, 204, 302, 400, 401, 404, 409, 500};
        r.Status = part.isEmpty() ? 200 : kStatus[uint8_t(part[0] - '0') % std::size(kStatus)];
        r.StatusText = QStringLiteral("Status");
        r.Body = part.mid(1);
        r.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        if (request.BodySink) {
            // A download: the body goes where the connector streams it.
            request.BodySink->write(r.Body);
            r.Body.clear();
        }
        return r;
    }
};

// Every listed item belongs to the folder it was listed in, and every folder can take children.
void CheckTree(const TCloudItem* folder, int depth)
{
    const TCloudItems* items = folder->SubItems();
    if (!items) return;
    fl::fuzz::Check(items->Count() <= kCloudMaxListedItems);
    for (int i = 0; i < items->Count(); ++i) {
        const TCloudItem* item = items->Items(i);
        fl::fuzz::Check(item->Collection() == items);
        fl::fuzz::Check(!item->IsFolder() || item->SubItems() != nullptr);
        (void)item->GetFullPath();
        if (depth < 4) CheckTree(item, depth + 1);
    }
}

} // namespace

FL_FUZZ_TARGET(cloud)
{
    if (size < 2) return 0;
    static const int kKinds[] = {cstDropbox, cstGoogleDrive, cstOneDrive, cstOneDriveForBusiness, cstBox, cstHiDrive};
    const int kind = kKinds[uint8_t(data[0] - '0') % std::size(kKinds)];
    const int operation = uint8_t(data[1] - '0') % 7;
    TAnswers answers;
    answers.Parts = fl::fuzz::Bytes(data + 2, size - 2).split('\0');
    std::unique_ptr<TFlCloudStorage> storage = TCloudStorageFactory::CreateStorage(kind);
    storage->Transport = [&answers](fl::HttpRequest& request) { return answers.Answer(request); };
    storage->Access_Token = QStringLiteral("AT-fuzz");
    storage->Refresh_Token = QStringLiteral("RT-fuzz");
    TCloudItem* root = storage->RootFolder();
    switch (operation) {
    case 0: storage->ListFolder(root); break;
    case 1:
        // The manager's way in: the application folder, found or made, then listed.
        try {
            storage->RefreshAppFolder();
        } catch (const Exception&) {
        }
        break;
    case 2: storage->CreateFolder(root, QStringLiteral("Ferrolock Keep")); break;
    case 3: {
        const QString local = fl::fuzz::ScratchFile(QStringLiteral("upload.frle"), QByteArray(12, 'x'));
        storage->ListFolder(root);
        storage->Upload(root, local);
        break;
    }
    case 4:
        storage->RefreshAccess();
        storage->TestTokens();
        break;
    case 5: {
        // A listed file downloaded.
        storage->ListFolder(root);
        for (int i = 0; i < root->SubItems()->Count(); ++i)
            if (!root->SubItems()->Items(i)->IsFolder()) {
                storage->Download(root->SubItems()->Items(i),
                                  fl::fuzz::ScratchFile(QStringLiteral("download.frle"), QByteArray()));
                break;
            }
        break;
    }
    default:
        // A folder below the top, listed twice (the second listing replaces the first).
        storage->ListFolder(root);
        for (int i = 0; i < root->SubItems()->Count(); ++i)
            if (TCloudItem* sub = root->SubItems()->Items(i); sub->IsFolder()) {
                storage->ListFolder(sub);
                storage->ListFolder(sub);
                break;
            }
        break;
    }
    CheckTree(root, 0);
    QList<TCloudFileEntry> files;
    storage->CloudAppFolderFiles(files);
    return 0;
}
