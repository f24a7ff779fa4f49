#pragma once
// The global search window: one search expression over every open, unlocked database at once;
// a chosen hit switches to its database's tab and shows the entry there.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QAbstractTableModel>
#include <QCollator>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QTreeView>
#include <array>
#include <functional>
#include <vector>
#include <QWidget>

class IDatabaseView;
class IEntryEditingView;
class QLineEdit;
class QPushButton;
class QTimer;
class TInfo2Item;
class TPassFile;

// One hit. Its texts are taken once and kept; the user name and the URL, which must be
// decrypted, are taken when first shown or sorted by (nothing can change them while the modal
// window is open).
struct TGlobalSearchRow {
    IDatabaseView* View = nullptr;
    IEntryEditingView* EditingView = nullptr;
    TInfo2Item* Item = nullptr;
    int ImageIndex = 0;
    int LocationImageIndex = -1;
    const QString& Text(int column) const;

private:
    friend class TGlobalSearchModel;
    mutable std::array<QString, 5> FTexts;
    mutable uint8_t FPending = 0; // bit per column still to be taken
};

// The five columns: description, type, user name, URL (compare form), database file and path.
class TGlobalSearchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TGlobalSearchModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Column texts compared locale-aware and case-sensitive; a failed comparison counts as equal.
    void sort(int column, Qt::SortOrder order) override;

    void Clear();
    void Append(std::vector<TGlobalSearchRow>& rows);
    // Drops the hits of a view that is going away.
    void RemoveView(IDatabaseView* view);
    const TGlobalSearchRow& Row(int index) const { return FRows.at(size_t(index)); }

    // Makes the record of a hit in a view's database; the path starts with the database's file
    // name (without folder).
    static TGlobalSearchRow MakeRow(IDatabaseView* view, IEntryEditingView* editing, TPassFile* database,
                                    const QString& fileName, TInfo2Item* item);

private:
    std::vector<TGlobalSearchRow> FRows;
};

// The result list: incremental search matches descriptions that begin with the typed text.
class TGlobalSearchTree : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString& search) override;

private:
    QString FTyped;
    qint64 FLastKey = 0;
};

class TfrmGlobalSearch : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmGlobalSearch"), &LangDispatcher()};
    void UpdateTexts();
    explicit TfrmGlobalSearch(QWidget* owner = nullptr);
    ~TfrmGlobalSearch() override;

    // The open databases in tab order (the Home tab left out); tests replace it.
    static std::function<std::vector<IDatabaseView*>()>& ViewsProbe();
    // Switches to a view's tab; tests replace it.
    static std::function<void(IDatabaseView*)>& SelectFrameProbe();

    // The chosen hit; null before OK.
    const TGlobalSearchRow* SelectedRow() const;
    TGlobalSearchModel* Model() const { return FModel; }
    bool Searching() const { return FSearching; }

    // Set to stop a running search at the next item.
    bool FAbortSearch = false;

    QLineEdit* edtSearch;
    QAction* edtSearchButton;
    QAction* edtSearchClear;
    TGlobalSearchTree* vtEntries;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QTimer* TimerSearch;

public slots:
    void DoSearch();
    void edtSearchChange(const QString& text);
    void edtSearchEdited(const QString& text);
    void edtSearchRightButtonClick();
    void TimerSearchTimer();
    void UpdateActions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void RunSearch();
    // A view whose tab closes while the window is open: a running search stops, its hits go.
    void WatchView(IDatabaseView* view);
    // The view's database goes: a running search stops, the view's hits go.
    void ForgetView(IDatabaseView* view);
    // Handles a key of the search box; true when consumed.
    bool edtSearchKeyDown(int key);
    void ClearResults();

    TGlobalSearchModel* FModel;
    bool FSearching = false;
    bool FSearchAgain = false;
    QHash<QObject*, IDatabaseView*> FWatched;
};

// Shows the window modally; on "Select" switches to the hit's tab and shows the entry there.
// True when a hit was chosen.
bool ShowGlobalSearch();
