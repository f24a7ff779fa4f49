/*
 * Shows how strong the password in the entry editor is, recomputed shortly after typing pauses. A
 * change in the password edit restarts a single-shot timer, and its handler estimates the
 * password, paints the bar and sets the texts. The widgets are reached through the form, held by
 * reference, so the form must outlive the meter; the row passed in owns the meter.
 */
#include "editor/flPasswordStrengthMeter.h"

#include "editor/flNewModPassword.h"
#include "model/flEstimateQuality.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>

using namespace fl;

TPasswordStrengthMeter::TPasswordStrengthMeter(TfrmNewModPasswd& form, QObject* row) : QObject(row), FForm(form)
{
    setObjectName(QStringLiteral("PasswordStrengthMeter"));
    TimerPasswordStrength.setInterval(100);
    TimerPasswordStrength.setSingleShot(true);
    connect(&TimerPasswordStrength, &QTimer::timeout, this, [this] { TimerPasswordStrengthTimer(); });
    // The bar and the text follow the page's width and never widen the page themselves.
    if (form.imgPassword)
        form.imgPassword->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    if (form.lblSecsToCrack)
        form.lblSecsToCrack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (form.edtPassword)
        connect(form.edtPassword, &TPasswordEditXP::textChanged, this, [this] { PasswordEditChange(); });
}

void TPasswordStrengthMeter::PasswordEditChange()
{
    // Starting over discards the time already waited: changes at 0, 60 and 120 ms lead to one run
    // at about 220 ms.
    TimerPasswordStrength.stop();
    TimerPasswordStrength.start();
}

void TPasswordStrengthMeter::TimerPasswordStrengthTimer()
{
    TimerPasswordStrength.stop();
    // Without these widgets or the storage module nothing is computed and the run is not counted.
    if (!FForm.edtPassword || !FForm.imgPassword || !FForm.lblSecsToCrack || !dmStorage)
        return;
    ++FRuns;
    // Declared outside the try block so that the wipe at the end also reaches it after an
    // exception.
    QString password;
    try {
        password = FForm.edtPassword->Text();
        int score = 0;
        const QString quality = dmStorage->EstimatePasswordString(password, score);
        // The bar and the text start where the password edit starts.
        QWidget* panel = FForm.imgPassword->parentWidget();
        const int inset = panel->layout() ? panel->layout()->contentsMargins().left() : 0;
        // With the edit at x = 120, the panel at 10 and an inset of 6, the margin is 104; an edit
        // further left than the panel gives 0.
        const int left = std::max(0, FForm.edtPassword->mapTo(&FForm, QPoint()).x() -
                                         panel->mapTo(&FForm, QPoint()).x() - inset);
        FForm.imgPassword->setContentsMargins(left, 0, 0, 0);
        FForm.lblSecsToCrack->setContentsMargins(left, 0, 0, 0);
        const int width = std::max(1, FForm.edtPassword->width());
        // A pixmap without width or height cannot be painted on, hence at least 1 for both.
        QPixmap bar(width, std::max(1, FForm.imgPassword->height()));
        {
            // The inner block ends the painter before the pixmap is handed to the label.
            QPainter painter(&bar);
            DrawQualityBar(painter, score);
        }
        FForm.imgPassword->setPixmap(bar);
        FForm.lblSecsToCrack->setText(quality);
        FForm.lblSecsToCrack->setToolTip(QString());
        FForm.edtPassword->setToolTip(
            ChooseCountForms(FForm.siLang.Tx(QStringLiteral("txtCharacters")), {password.size()}).arg(password.size()));
    } catch (...) {
        // The meter keeps its last state.
    }
    SecureClear(password);
}
