#pragma once
// The TOTP settings of an entry: its two-factor secret (kept as typed) and the algorithm,
// digits and period of the codes.
#include "editor/flNumberBox.h"
#include "services/flDialogTemplate.h"

class QComboBox;
class QPushButton;
class QToolButton;
class TInfo2Item;
class TPasswordEditXP;

// A number box whose arrows move by a small step and whose page keys move by a large one.
class TSteppedNumberBox : public TNumberBox {
    Q_OBJECT
public:
    TSteppedNumberBox(QWidget* parent, int smallStep, int largeStep);
    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int FSmall, FLarge;
};

class TfrmTotpSettings : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmTotpSettings"), &LangDispatcher()};
    explicit TfrmTotpSettings(QWidget* owner = nullptr);
    ~TfrmTotpSettings() override;

    // Masked unless the entry's database shows secrets.
    TPasswordEditXP* edtSecret;
    QToolButton* btnShowSecret;
    QComboBox* cbAlgorithm;
    QPushButton* btnRestore;
    TSteppedNumberBox* nbPeriod;
    TSteppedNumberBox* nbDigits;
    QPushButton* Button1;
    QPushButton* Button2;

    void LoadItem(const TInfo2Item& item);
    void StoreItem(TInfo2Item& item) const;
    void btnRestoreClick();
    void SetSecretMasked(bool masked);

private:
    // The algorithm the entry had when it lies outside the list (kept unless one is picked).
    int FStoredAlgorithm = 0;
};

// Edits the entry's secret and code parameters; true on OK (the entry is changed then).
bool EditTotpSettings(TInfo2Item* AItem);

// The entry's current code; empty without a secret and, silently, when the secret is no Base32
// or the stored digits, period or algorithm cannot make a code.
QString SafeOTP(const TInfo2Item& item);
