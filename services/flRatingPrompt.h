#pragma once
// The recommendation prompt: a score from 1 to 10, then either review sites or the support
// community. Nothing of it is stored.
#include "services/flDialogTemplate.h"

#include <functional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

class TfrmRatingPrompt : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmRatingPrompt(QWidget* owner = nullptr);

    QWidget* Panel1;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    QStackedWidget* CardPanel1;
    QWidget* Card1;
    QWidget* Card2;
    QLabel* Label1;
    QLabel* Label4;
    QLabel* lblPrevent;
    QLabel* Label5;
    QPushButton* btnCapterra;
    QPushButton* btnFirefox;
    QPushButton* btnChrome;
    QLabel* imgPrevent;
    QWidget* Card3;
    QLabel* Label6;
    QLabel* Label7;
    QPushButton* btnSupport;
    QPushButton* btnBack;
    QWidget* Panel3;
    QLabel* Label8;
    QLabel* Label9;
    QPushButton* btnEdge;
    QWidget* Panel8;
    QWidget* pnlButtons;
    QWidget* pnlLabels;
    QPushButton* btnTrustpilot;

    // True once any link button opened its page.
    bool Result() const { return FResult; }
    // The tag of the chosen radio button; 0 when none is chosen.
    int Score() const;

    // Shows a warning with the prompt as owner; tests replace it.
    using TWarning = std::function<void(QWidget* owner, const QString& text)>;
    static void SetWarningHandler(TWarning handler);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TLangTexts siLang{QStringLiteral("TfrmRatingPrompt"), &LangDispatcher()};
    void BuildScale();
    void UpdateButtons();
    void Next();
    void Back();
    void OpenLink(const QString& url);
    void StartBrowser(const QStringList& programs, const QString& url);

    QButtonGroup* FScale;
    bool FScaleBuilt = false;
    bool FResult = false;
};

// Shows the prompt modally; true when the user opened any of the link pages.
bool ShowRatingPrompt();
