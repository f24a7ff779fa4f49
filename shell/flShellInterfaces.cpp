/*
 * Holds one process-wide slot for each factory, switch or hook that other layers register, and has
 * the lookup from widget to view and the default rule for unique file names. A later registration
 * replaces the earlier one. The getters return the slot as it is, so callers test for empty or
 * null first.
 */
#include "shell/flShellInterfaces.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

IDatabaseView* ViewOfWidget(QWidget* widget)
{
    // IDatabaseView is no QWidget, so the dynamic_cast finds it only where a widget's class
    // derives from both. A null widget skips the loop and gives null.
    for (; widget; widget = widget->parentWidget())
        if (auto* view = dynamic_cast<IDatabaseView*>(widget)) return view;
    return nullptr;
}

namespace {
TTopBarFactory GTopBarFactory;
bool GTopBarRebuilding = false;
TViewFactory GViewFactory;
TManagerFactory GManagerFactory;
// Not owned: whoever registers it sets null before it goes away.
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
    // Only the last suffix is split off, and the dot is added only when there is one: "a.tar.gz"
    // gives "a.tar" and ".gz", the first candidate being "a.tar(1).gz".
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.dir().filePath(info.completeBaseName());
    // Ends at the first free number: with (1) and (2) taken, it returns (3).
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1(%2)%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
