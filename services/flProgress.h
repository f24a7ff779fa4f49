#pragma once
// The progress window: two lines of text, a bar, Cancel and (for a failed step) Ignore. One
// modeless instance driven by plain routines; the long operations on the GUI thread poll the
// flags below while they pump events.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// Shared by every long operation: set by every way out of the window (with the transfer-cancel
// flag) and by the time-out of the error state; cleared by ShowProgress and CloseProgress.
extern bool GAbort;
// Set by Ignore while ShowProgressError waits.
extern bool GProgressIgnore;
// Read by the cloud-transfer progress callback; set with the abort flag.
extern bool GTransferCancel;

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* owner = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel;
    QPushButton* btnIgnore;

    void SetBar(int position, int maximum);
    // The bar's error state: red, kept until the window closes.
    void SetBarError();
    bool BarInError() const;
    // Its texts back to the design texts, which name nothing of a database.
    void ClearTexts();

    // Escape closes the window as its frame does: the work stops.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TLangTexts siLang{QStringLiteral("TfrmProgress"), &LangDispatcher()};
};

void ShowProgress(const QString& text1, const QString& text2, int position, int maximum);
void UpdateProgress(const QString& text1, const QString& text2, int position, int maximum);
// Shows the failure and waits for the user: Cancel (or 30 s without an answer) raises EAbort,
// Ignore returns. Does nothing without a window.
void ShowProgressError(const QString& text1, const QString& text2);
void CloseProgress();
TfrmProgress* ProgressWindow();
// A lock waits for the command that shows the window: nothing of the database may stay on screen.
// Its texts (entry names) go and later ones are not shown; it hides while the main window is
// hidden and comes back with it (the lock still follows the command, its Cancel stays at hand);
// a failure no longer waits for an answer but stops the command (EAbort). Until CloseProgress.
void ConcealProgress();

// For long loops: processes pending events, then raises EAbort when the abort flag is set.
void CheckProgressAbort();

// The wait of ShowProgressError before it gives up; tests shorten it.
void SetProgressErrorTimeout(int milliseconds);
