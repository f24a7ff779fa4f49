#pragma once
// "Multiple Objects Properties": the properties several selected entries and folders have in
// common (URL, category, tags, importance, comment, icon, expiry), changed in one step.
#include "platform/flDateTime.h"
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class TInfo2Item;

class TfrmMultipleObjects : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMultipleObjects(QWidget* parent = nullptr);

    QLineEdit* edtDescription;
    QLabel* imgIcon;
    QLabel* lblType;
    QLabel* lblLocation;
    QComboBox* cbCategory;
    QComboBox* cbImportance;
    QLineEdit* edtTags;
    QLineEdit* edtURL;
    QPlainTextEdit* memComments;
    QLabel* edtExpiry;
    QToolButton* btnExtend;
    QMenu* popExtendExpiry;

    IEntryEditingView* FCurrentFrame = nullptr;
    std::vector<TInfo2Item*> FItems;
    bool FMultiTypes = false, FMultiCategories = false, FMultiImportance = false, FMultiComments = false,
         FMultiExpiry = false, FMultiURLs = false, FMultiTags = false, FMultiIcons = false;
    int FImageIndex = -1;
    bool FImageCustom = false;
    QString FImageName;
    TDateTime FExpiryDate = 2147483647.0;
    QHash<QString, QString> FMarkers; // marker id -> its text as the fields show it

    void LoadFromItems(const std::vector<TInfo2Item*>& items);
    void SaveToItems(const std::vector<TInfo2Item*>& items);
    void UpdateExpiryLabel();
    // Tag 0 the button itself, else the menu item's days (30 and 365 calendar months, -1 never).
    void InsertExpireClick(int tag);
    void imgIconClick();

    // "Today" of the Extend menu; tests fix it.
    static std::function<TDateTime()>& TodayProbe();
    // Stands in for the modal run in tests: gets the filled dialog, returns the dialog result.
    static std::function<int(TfrmMultipleObjects&)>& RunProbe();

    TLangTexts siLang{QStringLiteral("TfrmMultipleObjects"), &LangDispatcher()};
    // A "multiple values" text ("strSMultipleURLs") in the active language.
    QString Marker(const char* id) const { return siLang.Tx(QString::fromLatin1(id)); }
    // The texts built from the items, again in the active language; a field that still shows a
    // "multiple values" text shows it in the new language.
    void UpdateTexts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// True when the dialog was closed with OK.
bool ExecuteMultipleObjects(IEntryEditingView* view, const std::vector<TInfo2Item*>& items);
