#include "server/flConfirmReason.h"

#include "services/_langman.h"
#include "services/flPromptBody.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <memory>

namespace {

constexpr int kQuestionImage = 66; // the shared image list's warning picture

// The identifiers of a mode's texts: title, OK button, reason (required), reason (optional).
struct TModeTexts {
    const char* Title;
    const char* Ok;
    const char* Required;
    const char* Optional;
};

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
    return del;
}

std::function<int(TfrmConfirmReason&)>& Presenter()
{
    static std::function<int(TfrmConfirmReason&)> presenter;
    return presenter;
}

} // namespace

TfrmConfirmReason::TfrmConfirmReason(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmConfirmReason"));
    const TPromptBody header = AddPromptBody(this, kQuestionImage);
    imgIcon = header.Icon;
    lblTitle = header.Title;
    lblQuestion = new QLabel(header.Body);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    lblReason = new QLabel(header.Body);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    edReason = new QLineEdit(header.Body);
    edReason->setObjectName(QStringLiteral("edReason"));
    edReason->setMaxLength(255);
    lblReason->setBuddy(edReason);
    header.Grid->addWidget(lblQuestion, 1, 1);
    header.Grid->addWidget(lblReason, 2, 1);
    header.Grid->addWidget(edReason, 3, 1);

    QHBoxLayout* row = AddPromptButtonRow(this);
    btnOK = new QPushButton(row->parentWidget());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(row->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOK->isEnabled()) done(ResultOk);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });
    connect(edReason, &QLineEdit::textChanged, this, [this] { UpdateOk(); });

    setMinimumWidth(440);
    SetMode(TConfirmReasonMode::Delete, false);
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

void TfrmConfirmReason::UpdateOk() { btnOK->setEnabled(!FRequired || !edReason->text().trimmed().isEmpty()); }

void TfrmConfirmReason::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    setWindowTitle(QApplication::applicationDisplayName());
    edReason->setFocus();
}

void TfrmConfirmReason::SetPresenter(std::function<int(TfrmConfirmReason&)> presenter)
{
    Presenter() = std::move(presenter);
}

int TfrmConfirmReason::Ask(TConfirmReasonMode mode, bool required, const QString& caption, QString& reason)
{
    TModalDialogGuard modal;
    auto form = std::make_unique<TfrmConfirmReason>(QApplication::activeWindow());
    form->lblQuestion->setText(caption);
    form->SetMode(mode, required);
    int result = ResultCancel;
    if (Presenter()) {
        form->show();
        result = Presenter()(*form);
    } else {
        result = form->exec();
    }
    // OK stands only for a reason the prompt accepts.
    if (result == ResultOk && form->btnOK->isEnabled()) {
        reason = form->edReason->text().trimmed();
        return ResultOk;
    }
    return ResultCancel;
}
