/*
 * Lets the user edit the TOTP secret of an entry together with the algorithm, digits and period.
 * EditTotpSettings runs the whole course: it builds the form, loads the entry into the widgets,
 * shows the dialog and writes back on OK. Until then changes live in the widgets alone, so Cancel
 * leaves the entry as it was. The plain secret is wiped from the edit when the form is destroyed.
 * SafeOTP stands apart from the dialog and turns a failed code calculation into an empty text.
 */
#include "editor/flTotpSettings.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flNamedObjects.h"
#include "services/flStorageView.h"
#include "services/flIconCatalogue.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TSteppedNumberBox::TSteppedNumberBox(QWidget* parent, int smallStep, int largeStep)
    : TNumberBox(parent), FSmall(smallStep), FLarge(largeStep)
{
}

// The count comes in arrow steps and is scaled here: with a small step of 10, stepBy(-2) moves the
// value by -20.
void TSteppedNumberBox::stepBy(int steps)
{
    TNumberBox::stepBy(steps * FSmall);
}

void TSteppedNumberBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // Calls the base method directly, because the override would multiply by the small step
        // again: 30 would become 300 in the period box.
        TNumberBox::stepBy(event->key() == Qt::Key_PageUp ? FLarge : -FLarge);
        event->accept();
        return;
    }
    TNumberBox::keyPressEvent(event);
}

TfrmTotpSettings::TfrmTotpSettings(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmTotpSettings"));
    setProperty("HelpKeyword", QStringLiteral("totp-settings"));
    // The width is meant for 96 dpi and grows with the screen: at 144 dpi it is 690.
    setMinimumWidth(qRound(460 * logicalDpiX() / 96.0));
    auto* body = new QWidget(this);
    auto* l = new QVBoxLayout(body);
    auto* lblSecret = new QLabel(body);
    lblSecret->setObjectName(QStringLiteral("lblSecret"));
    l->addWidget(lblSecret);
    auto* secretRow = new QHBoxLayout;
    edtSecret = new TPasswordEditXP(body);
    edtSecret->setObjectName(QStringLiteral("edtSecret"));
    btnShowSecret = new QToolButton(body);
    btnShowSecret->setObjectName(QStringLiteral("btnShowSecret"));
    btnShowSecret->setAutoRaise(true);
    secretRow->addWidget(edtSecret, 1);
    secretRow->addWidget(btnShowSecret);
    l->addLayout(secretRow);

    auto* advanced = new QGroupBox(body);
    advanced->setObjectName(QStringLiteral("gbAdvanced"));
    auto* g = new QGridLayout(advanced);
    cbAlgorithm = new QComboBox(advanced);
    cbAlgorithm->setObjectName(QStringLiteral("cbAlgorithm"));
    // The position in this list is the algorithm number LoadItem and StoreItem exchange with the
    // entry, so the order must not change.
    cbAlgorithm->addItems({QStringLiteral("SHA1"), QStringLiteral("SHA256"), QStringLiteral("SHA512")});
    btnRestore = new QPushButton(advanced);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    nbPeriod = new TSteppedNumberBox(advanced, 10, 30);
    nbPeriod->setObjectName(QStringLiteral("nbPeriod"));
    // Both ranges, this one and that of the digits, fit the narrow integer types StoreItem casts
    // to.
    nbPeriod->SetRange(10, 300);
    nbDigits = new TSteppedNumberBox(advanced, 1, 2);
    nbDigits->setObjectName(QStringLiteral("nbDigits"));
    nbDigits->SetRange(4, 16);
    auto caption = [advanced](const char* name, QWidget* buddy) {
        auto* label = Make<QLabel>(advanced, name);
        label->setBuddy(buddy);
        return label;
    };
    g->addWidget(caption("lblAlgorithm", cbAlgorithm), 0, 0);
    g->addWidget(cbAlgorithm, 0, 1);
    g->addWidget(btnRestore, 0, 2);
    g->addWidget(caption("lblPeriod", nbPeriod), 1, 0);
    g->addWidget(nbPeriod, 1, 1);
    g->addWidget(caption("lblDigits", nbDigits), 2, 0);
    g->addWidget(nbDigits, 2, 1);
    l->addWidget(advanced);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(body);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(body);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    l->addLayout(buttons);
    FormLayout()->addWidget(body);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmTotpSettings::btnRestoreClick);
    // An empty password character means the secret is readable now, so the click masks it;
    // otherwise it unmasks.
    connect(btnShowSecret, &QToolButton::clicked, this,
            [this] { SetSecretMasked(edtSecret->PasswordCharXP() == QChar()); });
    // The secret starts masked, before LoadItem decides by the database's setting.
    SetSecretMasked(true);
    siLang.Attach(this);
}

TfrmTotpSettings::~TfrmTotpSettings()
{
    // The edit is a child widget, deleted by the base class later, so it still exists here.
    edtSecret->SecureClear();
}

void TfrmTotpSettings::SetSecretMasked(bool masked)
{
    edtSecret->SetPasswordCharXP(masked ? QChar(u'*') : QChar());
    btnShowSecret->setProperty("Tag", masked ? 1 : 0);
    if (dmStorage)
        dmStorage->UpdateEyeToolButton(btnShowSecret);
    else
        btnShowSecret->setIcon(CatalogueIcon(TIconSet::Main, TdmStorage::EyeImageIndex(masked)));
}

void TfrmTotpSettings::LoadItem(const TInfo2Item& item)
{
    const TPassFile* db = item.PassFile();
    // An entry that belongs to no file uses the setting of the current view's working file. With
    // neither, the secret stays masked.
    if (!db && CurrentView())
        db = CurrentView()->WorkingFile();
    SetSecretMasked(!(db && db->LastShowEditPass));
    edtSecret->SetText(item.Secret());
    FStoredAlgorithm = item.TotpAlg();
    // Numbers above 2 have no place in the list and select nothing; StoreItem then writes
    // FStoredAlgorithm back. An entry with 5 keeps 5 until the user picks an algorithm.
    cbAlgorithm->setCurrentIndex(item.TotpAlg() <= 2 ? int(item.TotpAlg()) : -1);
    nbDigits->SetIntValue(item.TotpDigits());
    nbPeriod->SetIntValue(item.TotpPeriod());
}

void TfrmTotpSettings::StoreItem(TInfo2Item& item) const
{
    // Works on a plain copy of the secret, which is wiped as soon as the entry has taken it.
    QString secret = edtSecret->Text();
    item.SetSecret(secret);
    fl::SecureClear(secret);
    const int algorithm = cbAlgorithm->currentIndex();
    item.SetTotpAlg(uint8_t(algorithm >= 0 ? algorithm : FStoredAlgorithm));
    item.SetTotpDigits(uint8_t(nbDigits->IntValue()));
    item.SetTotpPeriod(uint16_t(nbPeriod->IntValue()));
}

// Resets to SHA1, 6 digits and 30 seconds, the usual TOTP parameters. The secret is not touched,
// and the entry changes on OK at the earliest.
void TfrmTotpSettings::btnRestoreClick()
{
    cbAlgorithm->setCurrentIndex(0);
    nbDigits->SetIntValue(6);
    nbPeriod->SetIntValue(30);
}

bool EditTotpSettings(TInfo2Item* AItem)
{
    if (!AItem)
        return false;
    // Lives on the stack, so the destructor wipes the secret on OK, on Cancel and on an exception.
    TfrmTotpSettings form(nullptr);
    form.LoadItem(*AItem);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.StoreItem(*AItem);
    return true;
}

QString SafeOTP(const TInfo2Item& item)
{
    try {
        return item.GetOTP();
    } catch (...) {
        return QString();
    }
}
