#pragma once
// "Edit Web Form Data": opens the entry's page in an embedded browser (off the record, no new
// windows), fills its login form, and lets the user correct which input receives which value.
// The page is read into the model of editor/flWebFormFill.h and written back as JSON data
// through a web channel that lives in a script world of its own, so the page cannot reach it
// and no value is ever spliced into script text.
#include "services/flLangTexts.h"
#include "editor/flWebFormFill.h"

#include <QDialog>
#include <QJsonObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;
class QWebEngineProfile;
class QWebEngineView;
class TInfo2Item;
class TWebFormRowModel;

// The page's end of the channel: commands go out as JSON text, answers come back the same way.
class TWebFormBridge : public QObject {
    Q_OBJECT
public:
    using TReply = std::function<void(const QJsonObject&)>;
    explicit TWebFormBridge(QObject* parent = nullptr) : QObject(parent) {}
    // Sends a command to the page's script; the reply arrives once (never when the page is gone).
    void Send(QJsonObject command, TReply reply);
    bool Ready() const { return FReady; }
    void Reset();

    Q_INVOKABLE void report(const QString& json);

signals:
    void command(const QString& json);
    void pageReady();

private:
    int FNextId = 1;
    bool FReady = false;
    std::map<int, TReply> FPending;
    std::vector<QJsonObject> FQueued;
};

class TfrmEditWebFormData : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmEditWebFormData"), &LangDispatcher()};
    // The title by the page filled, again after a change of language.
    void UpdateTexts();
    explicit TfrmEditWebFormData(QWidget* owner = nullptr);
    ~TfrmEditWebFormData() override;

    QToolBar* ToolBar1;
    QAction *acLoginPage, *acBack, *acForward, *acStop, *acFillReal, *acEditField, *acUpdate, *acNavigate,
        *acCopyName, *acCopyValue;
    QLineEdit* edtURL;
    QLabel* Label2;
    QWebEngineView* WebBrowser1;
    QTreeView* lvForm;
    QLabel* Label1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTimer* Timer1;

    void LoadEntry(TInfo2Item* item);
    void SaveEntry();

    // Automatic fills leave a page of another site alone; a manual one asks first.
    void FillWebForm(bool automatic);
    void UpdateWebForm();
    void acLoginPageExecute();
    void acNavigateExecute();
    void acEditFieldExecute();
    void acCopyNameExecute();
    void acCopyValueExecute();
    // A row dropped at a point of the page (in the browser's widget coordinates).
    void DropRowAt(int row, const QPoint& at);

    TInfo2Item* FInfoItem = nullptr;
    QString FWndTitle;
    bool FPageFilled = false;
    std::unique_ptr<TInfo2Item> FTempItem;

signals:
    // A fill or an update finished (also when it left the page alone).
    void FillFinished(bool filled);
    void UpdateFinished();
    void DropFinished(bool dropped);
    void NewWindowRefused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RefreshList();
    int SelectedRow() const;
    void Navigate(const QString& url);
    void ReadPage(std::function<void(const TWebDocument&)> then, std::function<void(const QString&)> failed = {});
    void WatchDrops(QObject* child);
    QWebEngineProfile* FProfile;
    TWebFormBridge* FBridge;
    TWebFormRowModel* FModel;
    bool FShown = false;
};

// Edits the entry's web-form links; true on "Save".
bool EditWebFormData(TInfo2Item* AItem);
// Makes it the editor's web-form command.
void RegisterWebFormEditor();
// Runs once the dialog is shown, inside its modal loop (tests).
void SetWebFormShownHook(std::function<void(TfrmEditWebFormData&)> hook);
