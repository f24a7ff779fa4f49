#pragma once
// The dialog that posts the changes made to a server database while it was open offline: each
// journal record still waiting is compared with the offline copy and the server's database, the
// proposed changes are listed, and the checked ones go to the server as replayed changes.
#include "model/flCurFile.h"
#include "services/flDialogTemplate.h"

#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmManager;
class TInfo2Item;
class TOfflineItem;
class TOfflineRecorder;
class TPassFile;

class TfrmServerSync : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmServerSync"), &LangDispatcher()};
    TfrmServerSync(TfrmManager& manager, TPassFile* serverFile, const TCurFile& curFile, TOfflineRecorder& journal,
                   bool silent, QWidget* owner = nullptr);
    ~TfrmServerSync() override;

    // The offline file copied to ".bckd" and read from there; false (nothing to do) without
    // records. Raises "Format not supported" for a file of another kind.
    bool LoadOfflineCopy();
    void AnalyzeChanges();
    // Posts the checked rows in list order (the Post button).
    void btnPostClick();
    bool Result() const { return FResult; }
    int RowCount() const;

    struct TRow {
        TOfflineItem* Record = nullptr;
        TInfo2Item* Item = nullptr;
        QTreeWidgetItem* Node = nullptr;
        // A create the server has already taken, whose document did not follow.
        bool DocumentOnly = false;
    };
    const std::vector<TRow>& Rows() const { return FRows; }

    // Tests answer in place of the modal loop.
    static void SetPresenter(std::function<int(TfrmServerSync&)> presenter);

    QTreeWidget* lvChanges;
    QPushButton* btnPost;
    QPushButton* btnRefresh;
    QPushButton* btnClose;

private:
    void AddChangeRow(TOfflineItem& record);
    void SetRowStatus(const TRow& row);
    bool PostRow(const TRow& row);
    TfrmManager& FManager;
    TPassFile* FServerFile;
    TCurFile FCurFile;
    TOfflineRecorder& FJournal;
    bool FSilent;
    bool FResult = false;
    std::unique_ptr<TPassFile> FOfflineFile;
    std::vector<TRow> FRows;
};

// The ".bckd" name of an offline file (its extension replaced).
QString OfflineBackupFileName(const QString& offlineFile);
