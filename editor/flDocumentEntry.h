#pragma once
// The document dialog: one whole file kept in the database's container, imported, exported,
// edited in the desktop's program for its type, viewed, and its exported copy erased.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <functional>
#include <memory>
#include <QWidget>

class IEntryEditingView;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TInfo2Item;
class TInfo2Items;

// Largest document the dialog takes in: 256 MiB.
constexpr qint64 kMaxDocumentSize = 268435456;

class TfrmDocumentEntry : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmDocumentEntry"), &LangDispatcher()};
    // The title and the size, again after a change of language.
    void UpdateTexts();
    TfrmDocumentEntry(QWidget* owner, IEntryEditingView* view);
    ~TfrmDocumentEntry() override;

    QLineEdit* edtDescription;
    QLabel* imgEntryIcon;
    QLineEdit* edtFileOnDisk;
    QToolButton* btnFileOnDisk;
    QPushButton* btnErase;
    QLineEdit* edtDefaultFolder;
    QToolButton* btnDefaultFolder;
    QLabel* lblType;
    QLabel* lblSize;
    QLabel* lblModified;
    QComboBox* cbCategory;
    QPushButton* btnSelCat;
    QPlainTextEdit* memComments;
    QPushButton* btnView;
    QPushButton* btnOpenDocument;
    QPushButton* btnLoadFromDisk;
    QPushButton* btnSaveToDisk;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    IEntryEditingView* FCurrentFrame;
    TInfo2Item* FItem = nullptr;
    TInfo2Item* FTempItem = nullptr;
    uint32_t FStatus = 0; // 1 new entry, 2 existing entry
    bool FReadOnly = false;
    bool FModified = false;
    QByteArray FDataStream; // wiped when replaced and when the dialog goes
    bool FEditStarted = false;
    QDateTime FEditTime;
    qint64 FEditSize = -1;
    // The server already has the entry: a retried OK only stores the content.
    bool FEntrySent = false;
    // The entry's present state is among the working copy's versions already (a retried OK
    // adds none), and the user kept another user's version (which keeps its author).
    bool FVersionAdded = false;
    bool FTheirsKept = false;
    std::unique_ptr<TInfo2Items> FDummyCollection;

    void LoadContent();
    void SaveContent();
    // Replaces the content by the file's; above kMaxDocumentSize IDS_12 and the silent abort,
    // the content unchanged.
    void LoadContentFromFile(const QString& fileName);
    void SaveContentToFile(const QString& target);
    void SetFileInfo(const QString& fileName, bool withPaths);
    void ShowFileInfo();
    void ItemToControls();
    void ControlsToItem();
    void SetReadOnly();
    void UpdateActions();

    // "Save my changes" over another user's version: theirs becomes a version and the dialog's
    // content goes with the entry.
    void SaveOver(const TInfo2Item& theirs, TInfo2Item& typed);
    void btnOKClick();
    void btnLoadFromDiskClick();
    void btnSaveToDiskClick();
    void btnOpenDocumentClick();
    void btnViewClick();
    void btnEraseClick();
    void imgEntryIconClick();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFileSystemWatcher* FWatcher = nullptr;
    QString FWatchedFile;
    bool FClosed = false;
    void WatchedFileChanged(const QString& path);
    // True when the exported copy changed since it was written.
    bool CopyChanged(const QString& path) const;
    void AskToTakeBack(const QString& path);
};

bool ExecuteDocumentEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly);
bool EditNewDocumentEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item);

// Tests: runs once the dialog is shown, inside its modal loop.
void SetDocumentShownHook(std::function<void(TfrmDocumentEntry&)> hook);
