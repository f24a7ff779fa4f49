// The file flows the services share: the application folder, listings page by page, folders
// made, files fetched, stored and deleted; the services add their requests and answer shapes.
#include "storage/flCloudStorage.h"

#include "platform/flExceptions.h"
#include "platform/flSysError.h"
#include "storage/flCloudJson.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>

using namespace flcloud;

namespace {

// Cuts after the last forward slash: in "/home/u/a.txt" it stands at 7, so the name is "a.txt"
// from 8. Without a slash lastIndexOf gives -1 and the whole text is the name.
QString LocalName(const QString& localFileName)
{
    return localFileName.mid(localFileName.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// Replaces the folder's children with what the service lists, page after page. Pointers to the old
// children die here, except the one to the application folder. A failure part-way returns false
// and leaves the children read so far.
bool TFlCloudStorage::ListFolder(TCloudItem* folder)
{
    return Guard([&] {
        BeginListing(folder);
        // Made only once BeginListing has passed, and run on an exception too, so an application
        // folder taken out of the tree is put away even when a page fails.
        auto end = qScopeGuard([&] { EndListing(folder); });
        TCloudListingPage page;
        while (ListingRequest(folder, page)) {
            // Counted before the request goes out, so a listing past the limit ends without asking
            // for that page.
            NextListingPage();
            const QJsonObject answer = ParseAnswer(Send(page.Request));
            // From here on ListingRequest builds its request from what ReadListingPage kept in
            // page.
            page.First = false;
            for (const QJsonValue& v : ReadListingPage(folder, answer, page))
                if (v.isObject()) ReadListedEntry(folder, v.toObject());
        }
        return true;
    });
}

QJsonArray TFlCloudStorage::ReadListingPage(TCloudItem*, const QJsonObject& answer, TCloudListingPage& page) const
{
    const QJsonArray entries = Array(answer, FListedEntries);
    page.Next = Str(answer, FNextPage);
    return entries;
}

void TFlCloudStorage::ReadListedEntry(TCloudItem* folder, const QJsonObject& entry)
{
    const QString name = EntryName(entry);
    // NewChild may hand back the application folder with its old values, so the fields below are
    // set in either case.
    TCloudItem* item = NewChild(folder, Str(entry, "id"), name);
    item->SetIsFolder(IsFolderEntry(entry));
    item->Id = Str(entry, "id");
    item->Name = name;
    item->Size = Int64(entry, "size");
    ReadEntryTime(item, entry);
}

QString TFlCloudStorage::EntryName(const QJsonObject& entry) const
{
    return Str(entry, "name");
}

void TFlCloudStorage::ReadEntryTime(TCloudItem* item, const QJsonObject& entry) const
{
    item->LastModified = IsoTime(entry, FListedTime);
}

TCloudItem* TFlCloudStorage::CreateFolder(TCloudItem* target, const QString& name)
{
    return GuardItem([&]() -> TCloudItem* {
        CheckFolder(target);
        // Nothing is sent for an invalid target, and the folder joins the tree only after the
        // service has answered.
        return TakeCreatedFolder(target, ParseAnswer(Send(Request(TCloudCall::CreateFolder, target, name))));
    });
}

TCloudItem* TFlCloudStorage::TakeCreatedFolder(TCloudItem* target, const QJsonObject& answer)
{
    return AddCreatedFolder(target, Str(answer, "id"), EntryName(answer));
}

bool TFlCloudStorage::Download(TCloudItem* item, const QString& localFileName)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        if (item->IsFolder()) throw Exception(LangText("TFlCloudStorage", "txtCannotDownloadFolder"));
        ReceiveItem(item, localFileName);
        return true;
    });
}

void TFlCloudStorage::ReceiveItem(TCloudItem* item, const QString& localFileName)
{
    const TCloudRequest request = Request(TCloudCall::Download, item, QString());
    // Receive takes just the method, address and body, so the headers must be prepared from the
    // request first.
    PrepareFor(request);
    Receive(request.Method, request.Url, request.Body, localFileName);
}

TCloudItem* TFlCloudStorage::Upload(TCloudItem* target, const QString& localFileName)
{
    return GuardItem([&]() -> TCloudItem* {
        CheckFolder(target);
        const QString name = LocalName(localFileName);
        // Looks only among the children already held; no listing is made here. With nullptr,
        // KeepStoredFile adds a new child after the upload.
        TCloudItem* child = target->SubItems()->FindByName(name);
        TCloudRequest request = Request(TCloudCall::Upload, target, name);
        PrepareFor(request);
        if (!request.Form)
            return TakeStoredFile(target, child, ParseAnswer(SendFile(request.Method, request.Url, localFileName)),
                                  localFileName);
        // The form's own parts come first and the file is appended last. FileName is the local
        // path to read, RemoteName the bare name in UTF-8 for the service.
        fl::HttpMimePart file;
        file.Name = "file";
        file.FileName = localFileName;
        file.RemoteName = name.toUtf8();
        request.Parts << file;
        return TakeStoredFile(target, child, ParseAnswer(SendForm(request.Method, request.Url, request.Parts)),
                              localFileName);
    });
}

TCloudItem* TFlCloudStorage::TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                                            const QString& localFileName)
{
    const QString id = Str(answer, "id"), name = EntryName(answer);
    return KeepStoredFile(target, child, id, name, Int64(answer, "size"), localFileName);
}

TCloudItem* TFlCloudStorage::KeepStoredFile(TCloudItem* target, TCloudItem* child, const QString& id,
                                            const QString& name, int64_t size, const QString& localFileName)
{
    // Checked before the tree is touched, so an answer without an id adds no child.
    if (id.isEmpty()) throw BadMember("id");
    CheckUploadedSize(localFileName, size);
    // A child that was already there keeps its name and its address in memory: uploading
    // "report.txt" over a held "Report.txt" changes the id and size but not the spelling.
    if (!child) {
        child = target->SubItems()->Add();
        child->Name = name;
    }
    child->Id = id;
    child->Size = size;
    return child;
}

// Only the service is told. The item stays in its collection, and pointers to it stay valid, until
// the next listing of its folder clears it.
bool TFlCloudStorage::Delete(TCloudItem* item)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        Send(Request(TCloudCall::Delete, item, QString()));
        return true;
    });
}

TCloudItem* TFlCloudStorage::AddCreatedFolder(TCloudItem* target, const QString& id, const QString& name)
{
    if (id.isEmpty()) throw BadMember("id");
    TCloudItem* item = target->SubItems()->Add();
    item->SetIsFolder(true);
    item->Id = id;
    item->Name = name;
    return item;
}

// Finds the folder among the root's children, or creates it, and remembers it, so later calls send
// nothing. After a failure FAppFolder stays null and the next call tries again.
TCloudItem* TFlCloudStorage::GetAppFolder()
{
    if (FAppFolder) return FAppFolder;
    if (!ListFolder(FRootFolder.get())) return nullptr;
    TCloudItem* item = FRootFolder->SubItems()->FindByName(AppFolderName);
    if (!item) item = CreateFolder(FRootFolder.get(), AppFolderName);
    FAppFolder = item;
    return item;
}

// Unlike ListFolder this raises on failure. GetAppFolder may return nullptr, which ListFolder
// turns into false through CheckFolder.
void TFlCloudStorage::RefreshAppFolder()
{
    TCloudItem* folder = GetAppFolder();
    if (!ListFolder(folder)) throw Exception(FLastError);
}

// Lists the folder anew on each call, so children found earlier are freed. nullptr means either a
// failed listing, with the reason in LastError, or no such name.
TCloudItem* TFlCloudStorage::FindFile(TCloudItem* folder, const QString& fileName)
{
    if (!folder || !folder->SubItems()) return nullptr;
    if (!ListFolder(folder)) return nullptr;
    return folder->SubItems()->FindByName(fileName);
}

void TFlCloudStorage::CheckFolder(const TCloudItem* folder)
{
    if (!folder || !folder->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
}

void TFlCloudStorage::BeginListing(TCloudItem* folder)
{
    CheckFolder(folder);
    // Clear frees the children, and FAppFolder is a bare pointer to one of them when the parent is
    // listed. Taking it out first keeps it alive until NewChild or EndListing places it.
    if (FAppFolder && FAppFolder->Collection() == folder->SubItems())
        FListedAppFolder = folder->SubItems()->Take(FAppFolder);
    folder->SubItems()->Clear();
    FListingPages = 0;
}

void TFlCloudStorage::NextListingPage()
{
    // Incremented before the comparison: page 5000 still passes and page 5001 raises.
    if (++FListingPages > kCloudMaxListingPages)
        throw Exception(LangText("TFlCloudStorage", "txtEndlessListing"));
}

TCloudItem* TFlCloudStorage::NewChild(TCloudItem* folder, const QString& id, const QString& name)
{
    if (folder->SubItems()->Count() >= kCloudMaxListedItems)
        throw Exception(LangText("TFlCloudStorage", "txtTooManyItems"));
    // The id decides when the entry has one; only without it are the names compared, ignoring
    // case. Once adopted, FListedAppFolder is null, so a second matching entry gets an item of its
    // own.
    if (FListedAppFolder && (id.isEmpty() ? FListedAppFolder->Name.compare(name, Qt::CaseInsensitive) == 0
                                          : FListedAppFolder->Id == id)) {
        // Read before the move, which leaves FListedAppFolder empty.
        TCloudItem* kept = FListedAppFolder.get();
        folder->SubItems()->Adopt(std::move(FListedAppFolder));
        return kept;
    }
    return folder->SubItems()->Add();
}

void TFlCloudStorage::EndListing(TCloudItem*)
{
    // The application folder no longer listed stays a valid object for those who hold it.
    if (FListedAppFolder) FOrphans.push_back(std::move(FListedAppFolder));
}

void TFlCloudStorage::CheckUploadedSize(const QString& localFileName, int64_t reported)
{
    // Measured after the upload, so a local file that changed size meanwhile counts as a mismatch
    // too. QFileInfo gives 0 for a file that no longer exists.
    const qint64 local = QFileInfo(localFileName).size();
    if (reported != local)
        Fail(ChooseCountForms(LangText("TFlCloudStorage", "txtSizeMismatch"), {reported, local}).arg(reported).arg(local));
}

// Reads the children held from the last listing and sends nothing. False means there is no
// application folder yet; an empty one gives true and an empty list.
bool TFlCloudStorage::CloudAppFolderFiles(QList<TCloudFileEntry>& files) const
{
    files.clear();
    if (!FAppFolder || !FAppFolder->SubItems()) return false;
    for (int i = 0; i < FAppFolder->SubItems()->Count(); ++i) {
        const TCloudItem* item = FAppFolder->SubItems()->Items(i);
        files.append({item->Name, item->Size, item->LastModified, item->IsFolder()});
    }
    return true;
}

// Searches only what the last listing left, so the folder must have been refreshed before a
// download or delete by name.
TCloudItem* TFlCloudStorage::AppFolderFile(const QString& name)
{
    TCloudItem* item = FAppFolder && FAppFolder->SubItems() ? FAppFolder->SubItems()->FindByName(name) : nullptr;
    if (!item) FLastError = fl::SysErrorMessage(ENOENT);
    return item;
}

bool TFlCloudStorage::CloudDownload(const QString& name, const QString& localFileName)
{
    TCloudItem* item = AppFolderFile(name);
    return item && Download(item, localFileName);
}

bool TFlCloudStorage::CloudUpload(const QString& localFileName)
{
    // Tests the field instead of calling GetAppFolder, so an upload never lists the root or
    // creates the folder on its own.
    if (!FAppFolder) {
        FLastError = LangText("TFlCloudStorage", "txtInvalidFolderItem");
        return false;
    }
    return Upload(FAppFolder, localFileName) != nullptr;
}

bool TFlCloudStorage::CloudDelete(const QString& name)
{
    TCloudItem* item = AppFolderFile(name);
    return item && Delete(item);
}
