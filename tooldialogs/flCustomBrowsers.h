#pragma once
// Web browsers of the user's own: the list dialog and the dialog of one browser. Each is kept as
// a line "name=value" of the settings container's CustomBrowsers; the value is the program path,
// followed by U+0001 and the parameters when there are any.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <QWidget>

#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolBar;
class QToolButton;

class TfrmCustomBrowser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCustomBrowser(QWidget* parent = nullptr);
    // OK needs a description and a path; a description holding "=" would break its stored line.
    void UpdateActions();
    void edtPathChange();
    void BrowseClick();

    QLineEdit* edtDescription = nullptr;
    QLineEdit* edtPath = nullptr;
    QToolButton* btnBrowse = nullptr;
    QLineEdit* edtParameters = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The open dialog (parent, preset path) → the chosen file, empty on cancel; tests replace it.
    static std::function<QString(QWidget*, const QString&)>& OpenBrowserDialogProbe();

    TLangTexts siLang{QStringLiteral("TfrmCustomBrowser"), &LangDispatcher()};

protected:
    void showEvent(QShowEvent* e) override;
};

class TfrmCustomBrowsers : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCustomBrowsers(QWidget* parent = nullptr);
    void FillList();
    void UpdateActions();
    void acAddExecute();
    void acEditExecute();
    void acDeleteExecute();
    void acClearExecute();
    QStringList& WorkingList() { return FList; }

    QListWidget* lbServers = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* acAdd = nullptr;
    QAction* acEdit = nullptr;
    QAction* acDelete = nullptr;
    QAction* acClear = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    TLangTexts siLang{QStringLiteral("TfrmCustomBrowsers"), &LangDispatcher()};

private:
    QStringList FList;
};

// Line of the list box for a stored line's name and value.
QString CustomBrowserDisplay(const QString& name, const QString& value);

// The list dialog; true on OK, when the stored list has been replaced and, with a line selected,
// name and value hold that browser.
bool ExecuteCustomBrowsers(QString& name, QString& value);
// The dialog of one browser; true on OK with the edited name and value.
bool ExecuteCustomBrowser(QString& name, QString& value);
