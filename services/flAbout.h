#pragma once
// The about box and the settings behind the maker's texts and web addresses.
#include "services/flLangTexts.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class TSvgImage;

// The maker's notice and the web addresses of the about box and the recommendation prompt.
// Settings of ours: the defaults name generic store pages; an empty address hides its button.
struct TMakerInfo {
    QString Notice = QStringLiteral("Norvane");
    QString MakerURL;          // "IDS_MAKER"
    QString CapterraURL = QStringLiteral("https://www.capterra.com/");
    QString FirefoxURL = QStringLiteral("https://addons.mozilla.org/");
    QString ChromeURL = QStringLiteral("https://chromewebstore.google.com/");
    QString EdgeURL = QStringLiteral("https://microsoftedge.microsoft.com/addons/");
    QString TrustpilotURL = QStringLiteral("https://www.trustpilot.com/");
    QString SupportURL;
};
TMakerInfo& MakerInfo();

// Opens an address with the desktop's handler; tests replace it.
using TOpenURLHandler = std::function<bool(const QString& url)>;
void SetOpenURLHandler(TOpenURLHandler handler);
bool OpenURLWithDesktop(const QString& url);

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner = nullptr);

    QLabel* VersionLabel;
    TSvgImage* imgFerrolockKeep;
    QWidget* Panel4;
    QLabel* Label2;
    QPushButton* btnOK;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutStep();
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmAbout"), &LangDispatcher()};
};

void ShowAbout();
