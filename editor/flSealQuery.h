#pragma once
// The dialog shown when a sealed entry is to be read, modified or used: it asks the supervisors
// for approval with a reason, reports a waiting request, or breaks an approved seal.
#include "services/flDialogTemplate.h"

#include <functional>

class IManager;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class TInfo2Item;
class TPassFile;
struct TCurFile;

class TfrmSealQuery : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmSealQuery"), &LangDispatcher()};
    // The OK button by the seal status, again after a change of language.
    void UpdateTexts();
    explicit TfrmSealQuery(TInfo2Item* entry, QWidget* owner = nullptr);

    TInfo2Item* FEntry;
    short FSealStatus = 0;

    QStackedWidget* Cards = nullptr; // one card per status 1..3
    QPlainTextEdit* reReasonForAccess = nullptr;
    QPushButton* bbnOk = nullptr;
    QPushButton* bbnCancel = nullptr;
    QString HelpKeyword = QStringLiteral("sealed-entry-query");

    // The close query: OK breaks the seal, Retry requests approval; a refused request keeps the
    // dialog open with the server's text.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateOk();
};

// True only when the seal was broken here (status 3 and the server agreed). The requests go to
// the database that holds the entry. The rights check calls this through IEntryPrompts.
bool ExecuteSealQuery(TInfo2Item* entry);

// Finds the current-file record of the open database; null when it is not open in a view.
// The default asks the main window for the view with that database's fingerprint.
using TSealFileResolver = std::function<const TCurFile*(TPassFile* database)>;
void SetSealFileResolver(TSealFileResolver resolver);
