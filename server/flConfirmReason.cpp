/*
 * Runs a modal prompt that takes one line of text and hands it back only if it satisfies the
 * required flag. Ask builds the form, sets the question, has SetMode choose the texts and lets
 * RunPresented show it. Typing and mode changes both end in UpdateOk, so the enabled state of
 * btnOK is the one test of acceptance, read by the click handler and again by Ask.
 */
#include "server/flConfirmReason.h"


#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <QFont>

namespace {

// The identifiers of a mode's texts: title, OK button, reason (required), reason (optional).
struct TModeTexts {
    const char* Title;
    const char* Ok;
    const char* Required;
    const char* Optional;
};

// RecycleBin has its own title and button but shares the two reason texts with Delete.
const TModeTexts& TextsOf(TConfirmReasonMode mode)
{
    static const TModeTexts del{"txtDeleteTitle", "txtDeleteOk", "txtDeleteRequired", "txtDeleteOptional"};
    static const TModeTexts print{"txtPrintTitle", "txtPrintOk", "txtPrintRequired", "txtPrintOptional"};
    static const TModeTexts exp{"txtExportTitle", "txtExportOk", "txtExportRequired", "txtExportOptional"};
    static const TModeTexts bin{"txtBinTitle", "txtBinOk", "txtDeleteRequired", "txtDeleteOptional"};
    switch (mode) {
    case TConfirmReasonMode::Print: return print;
    case TConfirmReasonMode::Export: return exp;
    case TConfirmReasonMode::RecycleBin: return bin;
    case TConfirmReasonMode::Delete: break;
    }
    // Stands after the switch so that Delete and a value outside the enum both get a valid set of
    // texts.
    return del;
}

} // namespace

TfrmConfirmReason::TfrmConfirmReason(QWidget* owner) : TfrmServerPrompt(owner, "frmConfirmReason")
{
    lblQuestion = AddText("lblQuestion", 1);
    lblReason = new QLabel(Body());
    lblReason->setObjectName(QStringLiteral("lblReason"));
    edReason = new QLineEdit(Body());
    edReason->setObjectName(QStringLiteral("edReason"));
    edReason->setMaxLength(255);
    lblReason->setBuddy(edReason);
    AddRow(lblReason, 2);
    AddRow(edReason, 3);

    btnOK = AddButton("btnOK");
    btnOK->setDefault(true);
    btnCancel = AddButton("btnCancel");
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOK->isEnabled()) done(ResultOk);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });
    connect(edReason, &QLineEdit::textChanged, this, [this] { UpdateOk(); });

    // Must follow the creation of the widgets, because SetMode writes to the labels and to btnOK.
    SetMode(TConfirmReasonMode::Delete, false);
    // Replays the stored mode and flag in the new language; the typed reason stays.
    siLang.OnChangeLanguage = [this] { SetMode(FMode, FRequired); };
    siLang.Attach(this);
}

void TfrmConfirmReason::SetMode(TConfirmReasonMode mode, bool required)
{
    FMode = mode;
    FRequired = required;
    const TModeTexts& t = TextsOf(mode);
    lblTitle->setText(siLang.Tx(QLatin1String(t.Title)));
    btnOK->setText(siLang.Tx(QLatin1String(t.Ok)));
    lblReason->setText(siLang.Tx(QLatin1String(required ? t.Required : t.Optional)));
    QFont f = lblReason->font();
    f.setBold(required);
    lblReason->setFont(f);
    UpdateOk();
}

QString TfrmConfirmReason::Title() const { return lblTitle->text(); }

// Spaces alone do not count as a reason: "   " trims to an empty text, so a required prompt keeps
// OK disabled. An optional one keeps it enabled.
void TfrmConfirmReason::UpdateOk() { btnOK->setEnabled(!FRequired || !edReason->text().trimmed().isEmpty()); }

void TfrmConfirmReason::showEvent(QShowEvent* event)
{
    TfrmServerPrompt::showEvent(event);
    edReason->setFocus();
}

void TfrmConfirmReason::SetPresenter(std::function<int(TfrmConfirmReason&)> presenter)
{
    PresenterOf<TfrmConfirmReason>() = std::move(presenter);
}

// Writes to reason only on OK, so after a cancel the caller's text is unchanged. With an optional
// reason the result can be OK with an empty text.
int TfrmConfirmReason::Ask(TConfirmReasonMode mode, bool required, const QString& caption, QString& reason)
{
    TModalDialogGuard modal;
    auto form = std::make_unique<TfrmConfirmReason>(QApplication::activeWindow());
    form->lblQuestion->setText(caption);
    form->SetMode(mode, required);
    const int result = RunPresented(*form, true);
    // OK stands only for a reason the prompt accepts.
    if (result == ResultOk && form->btnOK->isEnabled()) {
        reason = form->edReason->text().trimmed();
        return ResultOk;
    }
    return ResultCancel;
}
