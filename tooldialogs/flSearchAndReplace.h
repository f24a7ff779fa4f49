#pragma once
// "Search and Replace": entries of a folder whose chosen fields contain a text, listed with
// check boxes; the text replaced in the checked ones.
#include "services/flLangTexts.h"
#include "tooldialogs/flCheckedItemsModel.h"
#include "model/flProtectedValues.h"
#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeView;
class TInfo2Item;
class TInfo2Items;

// The fields to search in, by their place in the check list.
enum TReplaceField { rfDescription, rfUserName, rfPassword, rfCustomFields, rfURL, rfComments, rfCount };

struct TReplaceOptions {
    bool Fields[rfCount] = {true, true, true, true, false, false};
    bool MatchCase = true;
};

// Containment and replacement of the search text, case-sensitive with MatchCase.
bool TextMatches(const QString& text, const QString& search, bool matchCase);
QString ReplaceInText(const QString& text, const QString& search, const QString& replacement, bool matchCase);
// Whether any checked field of the item contains the text (a password only when readable).
bool ItemMatches(const TInfo2Item& item, const QString& search, const TReplaceOptions& options);
// ItemMatches for many entries in a row: the protected fields are read through one reader, each
// plain text wiped as soon as it was tested.
class TReplaceMatcher {
public:
    TReplaceMatcher(const QString& search, const TReplaceOptions& options);
    bool Matches(const TInfo2Item& item);

private:
    bool StoredContains(const QString& stored, const TKey128* key);

    QString FSearch;
    TReplaceOptions FOptions;
    Qt::CaseSensitivity FCase;
    TProtectedValueReader FReader;
    TPlainText FPlain;
    bool FLastEmpty = true;
};

// Replaces in every checked field; true when a field changed.
bool ReplaceInItem(TInfo2Item& item, const QString& search, const QString& replacement,
                   const TReplaceOptions& options);

class TReplaceListModel : public TCheckedItemsModel {
    Q_OBJECT
public:
    enum { colImportance, colDescription, colModified, colExpiry, colUserName, colURL, colPath, colComments, colCount };
    TReplaceListModel(IEntryEditingView* view, QObject* parent);

    void Sort(int column, bool ascending);
    static QString CellText(const TInfo2Item& item, int column);

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class TfrmSearchAndReplace : public QDialog {
    Q_OBJECT
public:
    TfrmSearchAndReplace(IEntryEditingView* view, QWidget* parent = nullptr);

    QListWidget* clbOptions;
    QCheckBox* chkSubGroups;
    QCheckBox* chkMatchCase;
    QLineEdit* edtSearchFor;
    QLineEdit* edtReplaceWith;
    QComboBox* cbGroup;
    QTreeView* vtEntries;
    TReplaceListModel* Model;
    QLabel* StatusPanel1;
    QLabel* StatusPanel2;
    QAction* acFind;
    QAction* acReplace;
    QAction* acCheckAll;
    QAction* acUncheckAll;
    QAction* acInvertChecks;
    QAction* acProperties;
    QAction* acOpenURL;

    bool FModified = false;
    bool FAbortSearch = false;

    void LoadFromView();
    void btnSearchClick();
    void acReplaceExecute();
    void btnClearClick();
    void acPropertiesExecute();
    void acOpenURLExecute();
    void UpdateActions();
    void UpdateStatus();
    TReplaceOptions Options() const;
    void HeaderClicked(int column);

    TLangTexts siLang{QStringLiteral("TfrmSearchAndReplace"), &LangDispatcher()};

private:
    void SearchFolder(TInfo2Items& collection, TReplaceMatcher& matcher);

    IEntryEditingView* FCurrentFrame;
    std::vector<TInfo2Item*> FFound;
    int FSortColumn = -1;
    bool FSortAscending = true;
};

bool ExecuteSearchAndReplace(IEntryEditingView* view);
