#pragma once
// The strength meter under the entry editor's password row: 100 ms after the last change of the
// password it draws the quality bar, shows the quality text and puts the length into the hint.
#include <QObject>
#include <QTimer>

class TfrmNewModPasswd;

class TPasswordStrengthMeter : public QObject {
    Q_OBJECT
public:
    // Lives as long as the strength row it belongs to.
    TPasswordStrengthMeter(TfrmNewModPasswd& form, QObject* row);
    QTimer TimerPasswordStrength;
    void PasswordEditChange();
    void TimerPasswordStrengthTimer();
    // How often the meter was computed (a way to see the coalescing).
    int Runs() const { return FRuns; }

private:
    TfrmNewModPasswd& FForm;
    int FRuns = 0;
};
