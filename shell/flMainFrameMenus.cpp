// The main window's menus and their captions: the texts in the active language, the menu bar's
// menus, their items bound to the selected view's commands, and the browsers' "Open with" items.
#include "shell/flMainFrame.h"
#include "shell/flMainFrameInternal.h"

#include "services/flBrowserLaunch.h"
#include "services/flGlobalTexts.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flBrowserSeams.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIconEngine>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace {

// The texts the main window shares with other windows, by identifier.
struct TSharedText {
    const char* Id;
    QString* Target;
};
const TSharedText SharedTexts[] = {
    {"strSAttachment", &strSAttachment},     {"strSAttachments", &strSAttachments},
    {"strSErrorOpening", &strSErrorOpening}, {"strSHigh", &strSHigh},
    {"strSMedium", &strSMedium},             {"strSLow", &strSLow},
    {"strSExpired", &strSExpired},           {"strSPassword", &EditGlobalTexts().strSPassword},
    {"strSGroup", &EditGlobalTexts().strSGroup},               {"strSComments", &strSComments},
    {"strSCategory", &strSCategory},         {"strSURL", &strSURL},
    {"strSUsername", &strSUsername},         {"strSImportance", &strSImportance},
    {"strSExpiryDate", &strSExpiryDate},     {"strSLastModified", &strSLastModified},
    {"strSDescription", &strSDescription},   {"strSTags", &strSTags},
    {"strSAuthor", &strSAuthor},             {"strSMyPasswords", &EditGlobalTexts().strSMyPasswords},
};

// Items whose names other windows inside the main window use too (the view, the top bar): their
// captions are set here by identifier, so the walker leaves those windows' items alone.
const std::pair<const char*, const char*> OwnCaptions[] = {
    {"acGroupSubfolders", "txtGroupSubfolders"}, {"acMinimize", "txtMinimize"}, {"miActiveTAN", "txtActiveTAN"}};

// What an item bound to a view's command shows: its own caption, whose access key is unique in its
// menu, and the command's key after a tab, the place a menu draws a key. The key is only shown:
// the same key set on the item too would be a second action of the window on it, and Qt runs
// neither of two.
QString BoundItemText(const TLangTexts& texts, const QAction* item, const QAction* command)
{
    QString text = CaptionOf(texts, item->objectName());
    const QKeySequence key = command->shortcut();
    if (!key.isEmpty()) text += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
    return text;
}

} // namespace

// The caption of an action or menu item by its name.
QString CaptionOf(const TLangTexts& texts, const QString& name)
{
    for (const auto& [item, id] : OwnCaptions)
        if (name == QLatin1String(item)) return texts.Tx(QString::fromLatin1(id));
    return texts.Tx(name + QStringLiteral(".Caption"));
}

void TfrmMain::CreateTexts()
{
    siLang = std::make_unique<TLangTexts>(QStringLiteral("TfrmMain"), &LangDispatcher());
    siLang->OnChangeLanguage = [this] { siLangChangeLanguage(); };
}

void TfrmMain::LoadSharedTexts()
{
    for (const TSharedText& t : SharedTexts) *t.Target = siLang->Tx(QString::fromLatin1(t.Id));
    EditGlobalTexts().FieldKindCaptions = {strSUsername, GlobalTexts().strSPassword, strSURL, strSComments,
                         strSImportance, strSExpiryDate, strSCategory, strSTags};
}

// What the walker does not set: the items named like items of the windows inside this one, the
// status texts and the hints built from the captions.
void TfrmMain::ApplyCaptions()
{
    for (const auto& [name, id] : OwnCaptions) {
        const QString text = siLang->Tx(QString::fromLatin1(id));
        if (QAction* a = FActions.value(QString::fromLatin1(name))) a->setText(text);
        if (QAction* a = FMenuItems.value(QString::fromLatin1(name))) {
            a->setText(text);
            if (a->menu()) a->menu()->setTitle(text);
        }
    }
    if (QAction* restore = Action(QStringLiteral("acRestore")))
        restore->setStatusTip(siLang->Tx(QStringLiteral("txtOpenApplication")));
    for (QToolButton* b : {FOptionsButtonItem, FLockAllButtonItem, FSearchButtonItem})
        if (b) {
            b->setToolTip(ButtonHint(Action(b->property("Command").toString())));
            b->setStatusTip(Action(b->property("Command").toString())->statusTip());
        }
    // Items bound to a view's command show its key again (the key names follow the language too).
    for (auto it = FBoundTargets.cbegin(); it != FBoundTargets.cend(); ++it)
        if (it.value()) it.key()->setText(BoundItemText(*siLang, it.key(), it.value()));
    if (QAction* item = MenuItem(QStringLiteral("miAddons"))) item->menu()->setTitle(item->text());
}

void TfrmMain::siLangChangeLanguage()
{
    LoadSharedTexts();
    ApplyCaptions();
    // The menu buttons take the new captions and the tool bar its new width. Nothing here may run
    // the event loop: another change of language would then arrive in the middle of this one.
    AdjustMainMenu();
    PageControl1Change();
    if (FTrayIcon) UpdateTrayIcon();
}

QAction* TfrmMain::AddMenuItem(QMenu* menu, const QString& name)
{
    QAction* item = menu->addAction(CaptionOf(*siLang, name));
    item->setObjectName(name);
    FMenuItems.insert(name, item);
    return item;
}

void TfrmMain::CreateMenus()
{
    auto caption = [this](const char* name) { return CaptionOf(*siLang, QString::fromLatin1(name)); };
    auto top = [this, caption](const char* name) {
        auto* m = Named(new QMenu(caption(name), this), name);
        Named(m->menuAction(), name);
        FMainMenu << m;
        FMenuItems.insert(m->objectName(), m->menuAction());
        return m;
    };
    auto sub = [this, caption](QMenu* parent, const char* name) {
        QMenu* m = Named(parent->addMenu(caption(name)), name);
        Named(m->menuAction(), name);
        FMenuItems.insert(m->objectName(), m->menuAction());
        return m;
    };
    auto items = [this](QMenu* m, std::initializer_list<const char*> list) {
        for (const char* n : list) {
            if (!n) m->addSeparator();
            else AddMenuItem(m, QString::fromLatin1(n));
        }
    };
    // The menus drop down from the title's buttons, so Qt takes them for context menus, where a
    // platform may leave the keys out.
    auto act = [this](QMenu* m, const char* name) {
        QAction* a = Action(QString::fromLatin1(name));
        a->setShortcutVisibleInContextMenu(true);
        m->addAction(a);
    };

    QMenu* file = top("miFile");
    act(file, "acNewList");
    act(file, "acOpenDatabase");
    items(file, {"miSave", "miSaveAs", "miBackup", "miLock", "miClose", nullptr, "miProperties", "miPrint", nullptr,
                 "miImportWizard", "miExportWizard", "miSynchronize", nullptr});
    act(file, "acLockAll");
    act(file, "acExit");

    QMenu* edit = top("miEdit");
    miAddEntryMenu = sub(edit, "miAddEntry");
    items(miAddEntryMenu, {"miAddPassword", "miAddCreditCard", "miAddLicense", "miAddIdentity", "miAddInformation",
                           "miAddECCard", "miAddEncryptedFile", "miAddDocument", "miAddRDP", "miAddPuTTy",
                           "miAddTeamViewer", "miAddCertificate"});
    miAddCustomMenu = sub(miAddEntryMenu, "miAddCustom");
    items(edit, {"miModify", "miDelete", nullptr, "miCopy", "miCut", "miPaste", "miDuplicate", "miSelectall", nullptr,
                 "miAddtemplate", "miCreateLink", "miEditCategories", "miAutoSequences", "miGlobalFields"});

    QMenu* folder = top("miFolder");
    items(folder, {"miNewFolder", "miRenameFolder", "miDeleteFolder", nullptr, "miFolderProperties"});

    QMenu* entry = top("miEntry");
    items(entry, {"miAutocompletion", "miOpenURL"});
    miOpenURLwith = sub(entry, "miOpenURLwith");
    items(entry, {"miCopyUsername", "miCopyPassword", "miCopyURL", nullptr, "miPartialPassword", "miChangeType",
                  "miRegeneratepassword", "miGrantaccess", "miCreatesharedlink", "miCreateShelllink"});
    QMenu* tans = sub(entry, "miTANs");
    items(tans, {"miCopyTANtoClipboard", "miEditActiveTAN", "miMarkactiveTANasUsed"});
    tans->addSeparator();
    sub(tans, "miActiveTAN"); // the selected view fills it
    sub(entry, "miCustomFields");

    QMenu* search = top("miSearch");
    items(search, {"miSearchEntry", "miSearchAdvanced", "miSearchAndReplace", nullptr});
    act(search, "acGlobalSearch");

    QMenu* view = top("miView");
    items(view, {"miTopBar", "miFavorites", "miRefresh", nullptr});
    QMenu* grouping = sub(view, "miGrouping");
    items(grouping, {"miGroupNone", "miGroupType", "miGroupCategory"});
    QMenu* sort = sub(view, "miSort");
    items(sort, {"miByImportance", "miByDescription", "miByNumber", "miByURL", "miByUsername", "miBypassword",
                 "miByType", "miByModified", "miByExpiring", "miByCategory", "miByComment", "miByAccessed", nullptr,
                 "miSortAsc", "miSortDesc"});
    view->addSeparator();
    for (const char* n : {"acShowMainToolbar", "acShowStatusbar", "acShowGroups", "acShowDetails"}) act(view, n);
    QMenu* icons = sub(view, "miToolbarIcons");
    for (const char* n : {"acLargeIcons", "acMediumIcons", "acSmallIcons"}) act(icons, n);
    QMenu* mini = sub(view, "miMinibarIcons");
    for (const char* n : {"acLargeMinibarIcons", "acMediumMinibarIcons", "acSmallMinibarIcons"}) act(mini, n);

    QMenu* tools = top("miTools");
    items(tools, {"miAnalyze", "miCleanup", "miSharedEntries", "miSearchDuplicates", nullptr});
    for (const char* n : {"acGeneratePassword", "acEncryptExternal", "acDecryptExternal", "acEraseExternal",
                          "acInstallUSB"})
        act(tools, n);
    CreateAddonsMenu(tools);
    tools->addSeparator();
    act(tools, "acOptions");

    QMenu* help = top("miHelp");
    for (const char* n : {"acHelpContents", "acUpdateManager", "acAbout"}) act(help, n);

    // Every view item starts unbound.
    for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), nullptr);
}

QAction* TfrmMain::MenuItem(const QString& name) const { return FMenuItems.value(name); }

namespace {
// A browser's file icon, looked up when it is first drawn or asked about: the desktop's file icons
// are read as pictures, and the first such read loads every image-format plugin, while the menus
// that show these icons are rarely opened.
class TBrowserFileIconEngine : public QIconEngine {
public:
    explicit TBrowserFileIconEngine(const QString& path) : FPath(path) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("TBrowserFileIconEngine"); }
    QIconEngine* clone() const override { return new TBrowserFileIconEngine(*this); }

private:
    const QIcon& Icon()
    {
        if (!FLoaded) {
            FIcon = QFileIconProvider().icon(QFileInfo(FPath));
            FLoaded = true;
        }
        return FIcon;
    }
    QString FPath;
    QIcon FIcon;
    bool FLoaded = false;
};
} // namespace


void TfrmMain::UpdateBrowsers()
{
    for (QAction* a : std::as_const(FBrowserActions)) delete a;
    FBrowserActions.clear();
    if (!InstalledBrowsers) return;
    for (int i = 0; i < InstalledBrowsers->size(); ++i) {
        const QString line = InstalledBrowsers->at(i);
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const QString program = line.section(QLatin1Char('='), 1).section(QChar(1), 0, 0).trimmed();
        auto* a = new QAction(siLang->Tx(QStringLiteral("IDS_OpenWith")).replace(QStringLiteral("%s"), BrowserDisplayName(name)),
                              aclBrowsers);
        a->setObjectName(QStringLiteral("acBrowser%1").arg(i));
        a->setStatusTip(name);
        a->setProperty("Tag", i);
        const QFileInfo fi(program);
        if (fi.isAbsolute() && fi.exists()) a->setIcon(QIcon(new TBrowserFileIconEngine(fi.filePath())));
        aclBrowsers->addAction(a);
        FBrowserActions << a;
    }
    UpdateAddonsMenuIcons();
}

void TfrmMain::aclBrowsersExecute(QAction* action)
{
    IDatabaseView* view = GActiveView;
    TInfo2Item* entry = view ? view->ActiveEntry() : nullptr;
    if (!entry || entry->GetURL().isEmpty() || !InstalledBrowsers) return;
    const QString line = InstalledBrowsers->value(action->property("Tag").toInt());
    QString error;
    if (!OpenURLInBrowser(entry, line.section(QLatin1Char('='), 1), error, entry->GetURL()) && !error.isEmpty())
        TMessageBox::warning(this, action->text().remove(QLatin1Char('&')), error);
}

void TfrmMain::BindMenuItem(QAction* item, QAction* target)
{
    if (!item) return;
    if (auto c = FBindings.take(item)) QObject::disconnect(c);
    item->disconnect(this);
    if (!target) {
        // Back to the item's own caption; a command the last view hid is shown again (disabled).
        item->setEnabled(false);
        item->setChecked(false);
        item->setVisible(true);
        item->setIcon(QIcon());
        item->setStatusTip(QString());
        FBoundTargets.remove(item);
        item->setText(CaptionOf(*siLang, item->objectName()));
        return;
    }
    // As an action link does: the item shows the view's command as it is, in its own caption.
    auto sync = [this, item, target] {
        item->setText(BoundItemText(*siLang, item, target));
        if (!target->icon().isNull()) item->setIcon(target->icon());
        item->setStatusTip(target->statusTip());
        item->setEnabled(target->isEnabled());
        item->setCheckable(target->isCheckable());
        item->setChecked(target->isChecked());
        item->setVisible(target->isVisible());
    };
    sync();
    FBoundTargets.insert(item, target);
    FBindings.insert(item, connect(target, &QAction::changed, item, sync));
    connect(item, &QAction::triggered, this, [command = QPointer<QAction>(target)] {
        if (command) command->trigger();
    });
}

void TfrmMain::DisableSeparators(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) a->setEnabled(false);
        else if (a->menu()) DisableSeparators(a->menu());
    }
}

void TfrmMain::UpdateMenuItems()
{
    IDatabaseView* view = GActiveView;
    auto viewAction = [view](const char* name) -> QAction* {
        if (!view) return nullptr;
        for (QAction* a : view->Widget()->findChildren<QAction*>())
            if (a->objectName() == QLatin1String(name)) return a;
        return nullptr;
    };
    QAction* openUrl = viewAction("acOpenURL");
    QAction* add = viewAction("acAdd");
    QAction* addCustom = viewAction("acAddCustom");
    const bool canOpen = openUrl && openUrl->isEnabled();
    // One item per browser while the selected entry's address can be opened.
    miOpenURLwith->clear();
    if (canOpen)
        for (QAction* b : std::as_const(FBrowserActions)) {
            QAction* item = miOpenURLwith->addAction(b->icon(), BrowserDisplayName(b->statusTip()));
            connect(item, &QAction::triggered, b, &QAction::trigger);
        }
    // The main menu's commands follow the selected view's.
    Action(QStringLiteral("acOpenURLwith"))->setEnabled(canOpen);
    MenuItem(QStringLiteral("miOpenURLwith"))->setEnabled(canOpen);
    Action(QStringLiteral("acAddEntry"))->setEnabled(add && add->isEnabled());
    Action(QStringLiteral("acAddCustom"))->setEnabled(addCustom && addCustom->isEnabled());
    // The sub-menu heads stand for these commands.
    MenuItem(QStringLiteral("miAddEntry"))->setEnabled(add && add->isEnabled());
    MenuItem(QStringLiteral("miAddCustom"))->setEnabled(addCustom && addCustom->isEnabled());
}

void TfrmMain::pmMainPopup()
{
    UpdateMenuItems();
    if (IDatabaseView* view = GActiveView) {
        view->BuildDynamicMenus();
        miAddCustomMenu->clear();
        view->FillTemplatesMenu(miAddCustomMenu);
    }
}
