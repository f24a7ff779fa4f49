#pragma once
// The prompt for the reason of deleting, trashing, printing or exporting entries of a server
// database; the server logs the reason with the action.
#include "server/flServerForms.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

enum class TConfirmReasonMode { Delete = 1, Print = 2, Export = 3, RecycleBin = 4 };

class TfrmConfirmReason : public TfrmServerPrompt {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmConfirmReason"), &LangDispatcher()};
    explicit TfrmConfirmReason(QWidget* owner = nullptr);

    static constexpr int ResultOk = 6;
    static constexpr int ResultCancel = 2;

    // Texts and the state of OK follow the mode and the required flag.
    void SetMode(TConfirmReasonMode mode, bool required);
    TConfirmReasonMode Mode() const { return FMode; }
    bool Required() const { return FRequired; }
    QString Title() const;

    // Shows the prompt modally with the question (not translated); 6 with the trimmed reason, or 2.
    static int Ask(TConfirmReasonMode mode, bool required, const QString& caption, QString& reason);
    // Tests answer in place of the modal loop: the presenter gets the shown form and returns the
    // modal result.
    static void SetPresenter(std::function<int(TfrmConfirmReason&)> presenter);

    QLabel* lblQuestion;
    QLabel* lblReason;
    QLineEdit* edReason;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateOk();
    TConfirmReasonMode FMode = TConfirmReasonMode::Delete;
    bool FRequired = false;
};
