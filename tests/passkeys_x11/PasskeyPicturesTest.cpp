// The security-key dialog (waiting for the touch, asking for the PIN) and the two passkey prompts
// (one entry, five entries) shown on the X server and grabbed in the light and the dark style
// ("screenshots/" beside the test program).
#include "../support/StylePictures.h"
#include "../views/ViewTestEnv.h"

#include "model/flModelUtils.h"
#include "passkeys/flPasskeyClient.h"
#include "platform/flWebAuthnLib.h"
#include "services/flTheme.h"
#include "services/flWebAuthnPrompt.h"
#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <functional>
#include <memory>

namespace {

// WCAG contrast of two colours: 1 (equal) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b)
{
    // Relative luminance from 0 to 1: each channel is made linear first, with a straight piece
    // near black and a power curve above it, then weighted by how bright the eye sees it.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class PasskeyPictures : public ViewTest {
protected:
    // Makes the window in each style (a prompt takes its colours when it is made), shows and
    // grabs it. A picture holds more than one colour and the dark one differs from the light one;
    // every child lies inside the window (the scrolled content inside its viewport), every
    // one-line text fits its widget, and the texts stand out from their background.
    void Picture(const std::function<std::unique_ptr<QWidget>()>& make, const QString& name)
    {
        // Style 1 is the light one and style 2 the dark one, kept at index style - 1 for the
        // comparison at the end.
        QImage images[2];
        for (int style : {1, 2}) {
            ApplyTheme(style);
            std::unique_ptr<QWidget> made = make();
            // A failed assertion leaves only this method; the calling test goes on with its next
            // picture.
            ASSERT_TRUE(made);
            QWidget& w = *made;
            w.show();
            // Lets the pending layout and paint events run, so that the sizes measured below are
            // the final ones.
            QApplication::processEvents();
            images[style - 1] = pictures::Save(w, style, name);
            const std::string where = name.toStdString() + (style == 1 ? " light " : " dark ");
            for (QWidget* child : w.findChildren<QWidget*>()) {
                // A child that is a window of its own has its own place on the screen and is not
                // bound to this frame.
                if (!child->isVisible() || child->isWindow()) continue;
                QWidget* frame = &w;
                // Looks upwards for the nearest scroll area whose viewport holds the child. The
                // scroll bars are outside the viewport, so they are still measured against the
                // window.
                for (QWidget* p = child->parentWidget(); p && p != &w; p = p->parentWidget())
                    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->viewport()->isAncestorOf(child)) {
                        frame = area->viewport();
                        break;
                    }
                // A viewport counts as its own ancestor and so ends up as its own frame, where
                // there is nothing to measure.
                if (child == frame) continue;
                const QRect r(child->mapTo(frame, QPoint(0, 0)), child->size());
                if (frame == &w)
                    EXPECT_TRUE(w.rect().contains(r)) << where << child->metaObject()->className() << " "
                                                      << child->objectName().toStdString();
                else // scrolled content: only its width must fit
                    EXPECT_LE(r.right(), frame->width()) << where << child->metaObject()->className();
            }
            for (QLabel* l : w.findChildren<QLabel*>()) {
                if (!l->isVisible() || l->text().isEmpty()) continue;
                // A wrapping label may be narrower than its text, so only the others need the full
                // width.
                if (!l->wordWrap()) {
                    // The ampersand marks a shortcut letter and is not drawn, so it is left out of
                    // the measured width. text() returns a copy, so the label keeps its own.
                    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text().remove(QLatin1Char('&'))))
                        << where << l->text().toStdString();
                }
                // A label that does not fill its background shows what is behind it. The walk
                // stops at the first widget that fills its own, or at the window.
                const QWidget* back = l->autoFillBackground() ? l : l->parentWidget();
                while (back->parentWidget() && !back->autoFillBackground() && !back->isWindow()) back = back->parentWidget();
                // 4.5 is the least contrast WCAG asks for normal text at level AA.
                EXPECT_GE(Contrast(l->palette().color(l->foregroundRole()), back->palette().color(back->backgroundRole())), 4.5)
                    << where << l->text().toStdString();
            }
            for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
                if (!b->isVisible() || b->text().isEmpty()) continue;
                EXPECT_GE(Contrast(b->palette().color(QPalette::ButtonText), b->palette().color(QPalette::Button)), 4.5)
                    << where << b->text().toStdString();
                // Command link buttons lay out their text in their own way, so they are tested for
                // contrast but not for this width.
                if (!qobject_cast<QCommandLinkButton*>(b)) {
                    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))))
                        << where << b->text().toStdString();
                }
            }
            w.hide();
        }
        // Equal pictures would mean that the window did not take its colours from the style.
        EXPECT_NE(images[0], images[1]) << name.toStdString();
    }
    void OpenDatabase()
    {
        // The password written here must be the one given to Login below, or the view does not
        // load.
        Main().OpenFileObject(LocalRecord(Write({"Passkeys.frld", atPasswordOnly, "pw", false, 1})));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
    }
    // Gives the client the origin first and then creation options whose RP id is the host of that
    // origin. It returns nothing because ASSERT_TRUE needs a void function.
    static void Load(TFLPasskeyClient& client)
    {
        client.SetOrigin(QStringLiteral("https://shop.example.com/"));
        ASSERT_TRUE(client.LoadCredentialCreationOptions(QByteArrayLiteral(
            R"({"publicKey":{"rp":{"id":"shop.example.com","name":"Example Shop"},"user":{"id":"dQ","name":"dora@example.com"},)"
            R"("challenge":"AAAA","pubKeyCredParams":[{"type":"public-key","alg":-7}]}})")))
            << client.LastError().toStdString();
    }
    pictures::StyleKeeper Style;
};

TEST_F(PasskeyPictures, SecurityKeyDialogWaitingForTouchAndPin)
{
    fl::TWebAuthnMakeCredentialRequest request;
    request.RpId = QStringLiteral("example.com");
    // The operation is never started, so no key is involved; the test emits its signal by hand to
    // bring the dialog into each state.
    fl::TWebAuthnOperation operation(request);
    // 0: waiting for the touch; 1: the PIN asked; 2: asked again after a wrong one.
    const char* names[] = {"security-key-touch", "security-key-pin", "security-key-pin-again"};
    for (int state = 0; state < 3; ++state)
        Picture(
            [&]() -> std::unique_ptr<QWidget> {
                auto dialog = std::make_unique<TfrmWebAuthnPrompt>(nullptr, operation);
                // Emitted after the dialog is made, since the dialog has to be connected to hear
                // it. State 1 sends false for a first request, state 2 sends true for a repeated
                // one.
                if (state > 0) emit operation.PinRequested(state == 2);
                // The dialog is not shown yet, so isVisible would be false in every state;
                // isVisibleTo tells whether the field will appear with it.
                EXPECT_EQ(dialog->edPin->isVisibleTo(dialog.get()), state > 0);
                return dialog;
            },
            QLatin1String(names[state]));
}

TEST_F(PasskeyPictures, PasskeyPromptsWithOneAndFiveEntries)
{
    // The database has to be open before WorkingFile is used on the next line.
    OpenDatabase();
    TPassFile* db = View()->WorkingFile();
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Shopping"));
    // The create prompt is told its folder by this fingerprint, and the check on cbFolder shows
    // that it finds the folder by it.
    folder->SetFingerPrint(NewFingerPrint());
    TFLPasskeyClient client;
    Load(client);
    Picture(
        [&]() -> std::unique_ptr<QWidget> {
            auto form = std::make_unique<TfrmAddPasskey>();
            form->Fill(client, View()->DatabaseFingerprint(), folder->FingerPrint(), QString());
            EXPECT_EQ(form->cbFolder->currentText(), QStringLiteral("Shopping"));
            return form;
        },
        QStringLiteral("passkey-create"));
    // The last login is the longest; the entry that shows it must still fit the width of the
    // viewport.
    const char* users[] = {"dora@example.com", "dora.work@example.com", "family@example.com", "d.explorer@example.com",
                           "support-team-with-a-long-name@example.com"};
    // The choices are made once and outlive both prompts. Each gets a new fingerprint and a
    // credential id ending in its index, so no two are alike.
    std::vector<TPasskeyChoice> choices;
    for (int i = 0; i < 5; ++i) {
        TInfo2Item* e = folder->SubItems().AddEntry(icPasskey);
        e->SetFingerPrint(NewFingerPrint());
        e->SetID(QStringLiteral("Example Shop (%1)").arg(i + 1));
        e->SetLogin(QString::fromLatin1(users[i]));
        choices.push_back({View()->DatabaseFingerprint(), e->FingerPrint(), e->ID(), e->GetLogin(),
                           QStringLiteral("Y3JlZC0%1").arg(i), GetEntryImageIndex(db, *e)});
    }
    // Takes the first n choices, so the single entry is also the first of the five, and n goes
    // into the picture's name.
    for (int n : {1, 5})
        Picture(
            [&]() -> std::unique_ptr<QWidget> {
                auto form = std::make_unique<TfrmSelectPasskey>();
                form->Fill(client, std::vector<TPasskeyChoice>(choices.begin(), choices.begin() + n));
                const auto buttons = form->ScrollBox1->findChildren<QCommandLinkButton*>();
                // Each choice must give exactly one button, so the prompt may neither drop nor add
                // an entry.
                EXPECT_EQ(buttons.size(), n);
                for (QCommandLinkButton* b : buttons) EXPECT_FALSE(b->icon().isNull());
                return form;
            },
            QStringLiteral("passkey-select-%1").arg(n));
}

} // namespace
