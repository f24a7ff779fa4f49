#include "shell/flShellInterfaces.h"

#include "shell/flRequiredRoutine.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"

#include <QDir>
#include <QIcon>
#include <QFileInfo>
#include <QWidget>

IDatabaseView* ViewOfWidget(QWidget* widget)
{
    for (; widget; widget = widget->parentWidget())
        if (auto* view = dynamic_cast<IDatabaseView*>(widget)) return view;
    return nullptr;
}

// The server layer's manager and the views layer's view provide these; a stand-in that did not
// is never asked.
void IManager::OpenOfflineServerCopy(const QString&) { ThrowNotImplemented("IManager::OpenOfflineServerCopy"); }
void IManager::OpenSharedSecret(const QString&) { ThrowNotImplemented("IManager::OpenSharedSecret"); }
void IManager::ApproveSharedSecret(const QString&) { ThrowNotImplemented("IManager::ApproveSharedSecret"); }
bool IManager::DownloadRemoteFile(const TCurFile&, QString&)
{
    ThrowNotImplemented("IManager::DownloadRemoteFile");
}
bool IManager::UploadInternetFile(TFileStorageItem*, const QString&, const QString&, QString&, bool)
{
    ThrowNotImplemented("IManager::UploadInternetFile");
}
bool IManager::UploadCloudFile(TFileStorageItem*, const QString&, const QString&)
{
    ThrowNotImplemented("IManager::UploadCloudFile");
}
bool IManager::ExecuteServerSync(TPassFile*, TCurFile&, IOfflineJournal*, bool)
{
    ThrowNotImplemented("IManager::ExecuteServerSync");
}

void IDatabaseView::ProcessFindAndFill(uint32_t, int, const QPoint&)
{
    ThrowNotImplemented("IDatabaseView::ProcessFindAndFill");
}

void IDatabaseView::CanCreateNewEntry(TInfo2Items*, bool) { ThrowNotImplemented("IDatabaseView::CanCreateNewEntry"); }

TInfo2Item* IDatabaseView::DoCreateNewEntry(TInfo2Items*, std::unique_ptr<TInfo2Item>)
{
    ThrowNotImplemented("IDatabaseView::DoCreateNewEntry");
}

QIcon IDatabaseView::SmallImage(int) const { return {}; }

void IDatabaseView::DoUpdateEntry(TInfo2Item*) { ThrowNotImplemented("IDatabaseView::DoUpdateEntry"); }

bool IDatabaseView::AddNewBrowserPassword(const QString&, std::unique_ptr<TInfo2Item>&)
{
    ThrowNotImplemented("IDatabaseView::AddNewBrowserPassword");
}

namespace {
TTopBarFactory GTopBarFactory;
bool GTopBarRebuilding = false;
TViewFactory GViewFactory;
TManagerFactory GManagerFactory;
ITopBarSwitch* GTopBarSwitch = nullptr;
TNewFileWizard GNewFileWizard;
std::function<void()> GLocationsChanged;
} // namespace

void SetViewFactory(TViewFactory factory) { GViewFactory = std::move(factory); }
const TViewFactory& ViewFactory() { return GViewFactory; }
void SetManagerFactory(TManagerFactory factory) { GManagerFactory = std::move(factory); }
const TManagerFactory& ManagerFactory() { return GManagerFactory; }
void SetTopBarSwitch(ITopBarSwitch* topBar) { GTopBarSwitch = topBar; }
ITopBarSwitch* TopBarSwitch() { return GTopBarSwitch; }
void SetTopBarFactory(TTopBarFactory factory) { GTopBarFactory = std::move(factory); }
const TTopBarFactory& TopBarFactory() { return GTopBarFactory; }
void SetTopBarRebuilding(bool value) { GTopBarRebuilding = value; }
bool TopBarRebuilding() { return GTopBarRebuilding; }
void SetNewFileWizard(TNewFileWizard wizard) { GNewFileWizard = std::move(wizard); }
const TNewFileWizard& NewFileWizard() { return GNewFileWizard; }
void SetLocationsChangedHook(std::function<void()> hook) { GLocationsChanged = std::move(hook); }
void NotifyLocationsChanged()
{
    if (GLocationsChanged) GLocationsChanged();
}

QString IManager::GetUniqueExists(const QString& storageId, const QString& fileName)
{
    // Local and mapped folders: the name itself, else "name(n).ext" counting from 1.
    (void)storageId;
    if (!QFileInfo::exists(fileName))
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.dir().filePath(info.completeBaseName());
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1(%2)%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

namespace {
void Unindex(TPassFile* db, TInfo2Item* item)
{
    db->DeleteFromIndex(item);
    if (item->IsGroup())
        for (const auto& sub : item->SubItems()) Unindex(db, sub.get());
}
} // namespace

void IDatabaseView::DeleteInfoItem(TInfo2Item* AInfoItem)
{
    if (!AInfoItem || !AInfoItem->Collection()) return;
    if (TPassFile* db = AInfoItem->PassFile()) Unindex(db, AInfoItem);
    AInfoItem->Collection()->Extract(AInfoItem);
}
