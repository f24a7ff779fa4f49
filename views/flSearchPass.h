#pragma once
// The advanced search of one view's database: entries found by a combination of field criteria,
// listed with their dates, user names, URLs and paths; a hit chosen is shown in the view.
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"
#include "services/flDialogTemplate.h"
#include "services/flIconCatalogue.h"

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTreeView;
class TInfo2Items;
class TMainView;

// Whole-value match ignoring case: "*" stands for any sequence, "?" for one character; every
// other character (also "[") stands for itself.
bool MatchesWildcardMask(const QString& value, const QString& mask);

// What the dialog's controls ask for; an empty text, an unchecked box, importance 0 and an
// empty category do not apply.
struct TSearchPassCriteria {
    QString Description, UserName, Password, URL, CustomFields, Comments, Tags;
    bool UseCDateAfter = false, UseCDateBefore = false, UseEDateAfter = false, UseEDateBefore = false;
    TDateTime CDateAfter = 0, CDateBefore = 0, EDateAfter = 0, EDateBefore = 0;
    int Importance = 0; // 0 any, 1 high (0), 2 medium (1), 3 low (2)
    QString Category;
    bool UseAttachments = false;
    int AttachmentsKB = 0;
    bool WithHistory = false;
    bool SubFolders = true;
    std::array<bool, kInfoClassCount> Kinds;
    TSearchPassCriteria() { Kinds.fill(true); }
};

// The criteria made ready once per search (texts folded, masks told from plain texts).
class TSearchPassMatcher {
public:
    explicit TSearchPassMatcher(const TSearchPassCriteria& criteria);
    bool IsHit(const TInfo2Item& item) const;
    // Appends the hits of the collection in collection order, a folder's content (when
    // sub-folders are included) before the folder itself.
    void Scan(const TInfo2Items& collection, std::vector<TInfo2Item*>& hits) const;

private:
    struct TText {
        QString Folded;
        bool Mask = false;
        bool Applies() const { return !Folded.isEmpty(); }
        bool Matches(const QString& value) const;
    };
    const TSearchPassCriteria& C;
    TText FDescription, FUserName, FURL, FCustomFields, FComments, FTags;
    QString FCategory;
};

// The result list: one row an item, the nine columns of the dialog.
class TSearchPassModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { colImportance, colDescription, colModified, colExpiry, colUserName, colURL, colPath, colComments,
           colTags, colCount };
    explicit TSearchPassModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetItems(std::vector<TInfo2Item*> items);
    TInfo2Item* Item(int row) const { return row >= 0 && row < int(FItems.size()) ? FItems[row] : nullptr; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    // Folders first; then by the column (negative: a before b).
    static int Compare(const TInfo2Item& a, const TInfo2Item& b, int column);
    std::function<QIcon(int)> Images;
    const TPassFile* Database = nullptr;

private:
    std::vector<TInfo2Item*> FItems;
};

class TfrmSearchPass : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmSearchPass(QWidget* owner = nullptr);

    // Binds the dialog to the view and selects the start folder.
    void Initialize(TMainView* view, TInfo2Items* startFolder);
    TSearchPassCriteria Criteria() const;

    void bbnSearchClick();
    void bbnClearClick();
    void UpdateActions();
    void pmiOpenClick();
    void pmiModifyClick();
    void CopyField(int kind);
    void pmiOpenURLClick();
    void CheckTypes(int how); // 0 all, 1 none, 2 invert
    void SaveListLayout();
    void RestoreListLayout();

    TMainView* FCurrentFrame = nullptr;
    TInfo2Item* FItem = nullptr;
    bool FModified = false;

    QComboBox* cbGroup = nullptr;
    QCheckBox* chkSubGroups = nullptr;
    QCheckBox* chkHistory = nullptr;
    QLineEdit* edtDescription = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtURL = nullptr;
    QLineEdit* edtCustomFields = nullptr;
    QLineEdit* edtComments = nullptr;
    QLineEdit* edtTags = nullptr;
    QCheckBox* chkCDate = nullptr;
    QDateTimeEdit* CDatePicker = nullptr;
    QCheckBox* chkCDate2 = nullptr;
    QDateTimeEdit* CDatePicker2 = nullptr;
    QCheckBox* chkEDate = nullptr;
    QDateTimeEdit* EDatePicker = nullptr;
    QCheckBox* chkEDate2 = nullptr;
    QDateTimeEdit* EDatePicker2 = nullptr;
    QComboBox* cboxImportance = nullptr;
    QComboBox* cbCategory = nullptr;
    QCheckBox* chkAttachments = nullptr;
    QSpinBox* seAttachments = nullptr;
    QListWidget* chkTypes = nullptr;
    QLabel* Label2 = nullptr;
    QTreeView* vtEntries = nullptr;
    TSearchPassModel* FModel = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* bbnSearch = nullptr;
    QPushButton* bbnClear = nullptr;
    QPushButton* bbnClose = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* pmiOpen = nullptr;
    QAction* pmiModify = nullptr;
    QAction* pmiCopyPass = nullptr;
    QAction* pmiCopyUser = nullptr;
    QAction* pmiCopyURL = nullptr;
    QAction* pmiOpenURL = nullptr;

    // Message boxes of the dialog (notices and warnings); tests answer instead.
    static std::function<void(QWidget* owner, const QString& text)>& NoticeProbe();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TInfo2Item* FirstSelected() const;
    void UpdateStatusText();
    int FFound = -1; // entries (not folders) among the last search's results; -1 before the first
    TLangTexts siLang{QStringLiteral("TfrmSearchPass"), &LangDispatcher()};
    void Notice(const QString& text);
};

// Runs the dialog modally over the view's database, starting in the folder; returns the entry
// chosen with "Open containing folder", else null. An edit made from the dialog marks the view
// modified either way.
TInfo2Item* ExecuteSearchPass(TMainView* view, TInfo2Items* startFolder);
// The dialog while ExecuteSearchPass runs it (tests drive it through this).
TfrmSearchPass* ActiveSearchPass();
