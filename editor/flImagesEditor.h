#pragma once
// The icon picker over a database's custom icons, and the web site icons of entries with their
// cache folder "Icons" (one file per base domain, fetched again after a day).
#include "services/flLangTexts.h"
#include "model/flIconItems.h"
#include "platform/flHttpClient.h"

#include <QDialog>
#include <QImage>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <QWidget>

class IEntryEditingView;
class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class TInfo2Item;

// Largest picture file the picker imports.
constexpr qint64 kMaxIconFileSize = 65535;

// The icon cache folder, with a trailing "/"; created when missing.
QString IconCacheFolder();

// Gives the entry the icon of its web site; the custom icon's index or -1. Safe on a worker
// thread: only the download runs there, the database and the entry change on the GUI thread.
int AssignWebsiteIcon(IEntryEditingView* view, TInfo2Item* entry);
// Its two steps. The first touches no database and may run on any thread: the cache file of the
// URL's site (fetched when missing or older than a day; the body at most kMaxIconFileSize bytes
// and a picture, else it fails), empty on failure; abort ends a running download. The second runs
// on the GUI thread: adds the cached icon to the view's database and makes it the entry's image;
// the icon's index or -1.
QString FetchWebsiteIcon(const QString& url, const std::atomic_bool* abort = nullptr);
int ApplyWebsiteIcon(IEntryEditingView* view, TInfo2Item* entry, const QString& cacheFile);
// The first step for a series of sites (the icon update run): one connection to the icon service
// kept open for all of them and the cache folder made once. One thread at a time.
class TWebsiteIconFetcher {
public:
    TWebsiteIconFetcher();
    QString Fetch(const QString& url, const std::atomic_bool* abort = nullptr);
    // When the service last answered (the call's start when it asked nothing).
    std::chrono::steady_clock::time_point Answered() const { return FAnswered; }

private:
    fl::HttpClient FClient;
    std::chrono::steady_clock::time_point FAnswered;
    QString FFolder;
};
// Loads a picture file into the custom icon of that name (found without regard to case, else
// added); its index or -1.
int AddIconFromFile(IEntryEditingView* view, const QString& fileName, const QString& name);
// Tests: called on the thread that changes a database's custom icons, just before it does.
void SetIconChangeObserver(std::function<void()> observer);

class TfrmImageLstEditor : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmImageLstEditor"), &LangDispatcher()};
    TfrmImageLstEditor(QWidget* owner, IEntryEditingView* view);

    QTabWidget* PageControl;
    QWidget *tsStandard, *tsCustom;
    QListWidget* lvDefault;
    QListWidget* lvCustom;
    QToolButton* btnAdd;
    QMenu* popImport;
    QToolButton* btnExport;
    QMenu* popExport;
    QPushButton* btnDelete;
    QPushButton* btnClear;
    QComboBox* cbViewSize;
    QPushButton* bbnOk;
    QPushButton* bbnCancel;

    TIconItems FTempIcons;
    bool FNeedRebuild = false;
    // The pictures of FTempIcons by position, at the large and small list sizes.
    QList<QImage> iml32, iml16;

    void FillCustom();
    void UpdateActions();
    void ImportFromFiles();
    void ImportFromCache();
    void ImportFromURL();
    void ImportIcons();
    void DeleteSelected();
    void ClearAll();
    void ExportAll();
    void ExportSelected();
    // Index of the selected custom icon in FTempIcons, or -1.
    int SelectedCustomIndex() const;

private:
    IEntryEditingView* FView;
    // Adds the pictures as a new icon; false when the server refused it (the icon is gone).
    bool AddPicture(const QString& name, const QImage& small, const QImage& large);
    void AppendBitmaps(const TIconItem& icon, int at = -1);
    // Reads a picture file for an import; raises the size error above kMaxIconFileSize.
    bool LoadImportFile(const QString& fileName, QImage& small, QImage& large);
};

// The picker over the view's database. On OK the chosen icon's values and whether the custom
// icons changed (then the database holds the picker's copy).
bool ExecuteIconPicker(IEntryEditingView* view, int& index, bool& custom, QString& name, bool& needRebuild,
                       bool standardOnly);

// Tests: stands in for the URL prompt of "from URL" and the icon-file chooser of "Icons" (file
// and picture index; false for Cancel).
struct TIconPickerHooks {
    std::function<bool(QString& url)> InputURL;
    std::function<bool(QString& file, int& index)> PickIcon;
};
void SetIconPickerHooks(TIconPickerHooks hooks);

// Registers the document dialog and the icon routines with the shell.
void RegisterEntryFileRoutines();
