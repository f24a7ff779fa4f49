#pragma once
// Checks that a form reads right in every language: keyboard accelerators ("&x") unique within
// each menu and within what a dialog shows at once, captions that fit, a scope that switches the
// language, and the table check every folder runs over its forms.
#include "model/flEstimateQuality.h"
#include "platform/flExceptions.h"
#include "services/flLangTexts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QStyle>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QStringList>
#include <QWidget>

namespace fl::test {

// The accelerator letter of a caption ("&&" is a literal ampersand); null when it has none.
inline QChar AcceleratorOf(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return caption[i + 1].toLower();
    }
    return QChar();
}

// Every pair of captions that would share an accelerator in one menu or on one page of the window:
// the visible actions of each menu; the shown buttons (check boxes and radio buttons too), labels
// with a buddy, group boxes and tabs of the window (controls on different pages of a stacked or
// tab widget never show together); "menu: a / b".
inline QStringList AcceleratorClashes(QWidget* window)
{
    QStringList clashes;
    auto report = [&](const QString& where, const QString& a, const QString& b) {
        clashes << QStringLiteral("%1: \"%2\" / \"%3\"").arg(where, a, b);
    };
    QList<QMenu*> menus = window->findChildren<QMenu*>();
    if (auto* menu = qobject_cast<QMenu*>(window))
        menus.prepend(menu);
    for (QMenu* menu : menus) {
        QHash<QChar, QString> seen;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            const QString text = action->menu() ? action->menu()->title() : action->text();
            const QChar key = AcceleratorOf(text);
            if (key.isNull())
                continue;
            if (seen.contains(key))
                report(menu->objectName().isEmpty() ? menu->title() : menu->objectName(), seen[key], text);
            else
                seen.insert(key, text);
        }
    }
    // The stacked pages a control sits on, outermost first.
    auto pagesOf = [window](QWidget* w) {
        QList<QWidget*> pages;
        for (QWidget* p = w; p && p != window; p = p->parentWidget()) {
            if (qobject_cast<QStackedWidget*>(p->parentWidget()))
                pages.prepend(p);
        }
        return pages;
    };
    struct TControl {
        QString Text;
        QChar Key;
        QList<QWidget*> Pages;
    };
    QList<TControl> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || qobject_cast<QMenu*>(w) || w->isHidden())
            continue;
        // A tab bar's tabs show together with what its current page shows.
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QChar key = AcceleratorOf(tabs->tabText(i));
                if (!key.isNull() && tabs->isTabVisible(i))
                    controls.push_back({tabs->tabText(i), key, pagesOf(w)});
            }
            continue;
        }
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title(); // its key moves the focus into the box, checkable or not
        const QChar key = AcceleratorOf(text);
        if (!key.isNull())
            controls.push_back({text, key, pagesOf(w)});
    }
    auto together = [](const QList<QWidget*>& a, const QList<QWidget*>& b) {
        const QList<QWidget*>& shorter = a.size() <= b.size() ? a : b;
        const QList<QWidget*>& longer = a.size() <= b.size() ? b : a;
        for (qsizetype i = 0; i < shorter.size(); ++i)
            if (shorter[i] != longer[i])
                return false;
        return true;
    };
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (controls[i].Key == controls[j].Key && together(controls[i].Pages, controls[j].Pages))
                report(window->objectName(), controls[i].Text, controls[j].Text);
    return clashes;
}

// The button captions of the next modal window the caller shows, and the access keys they share;
// the window is closed once read.
inline void ReadNextModalButtons(QStringList& buttons, QStringList& clashes)
{
    QTimer::singleShot(0, [&buttons, &clashes] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        for (auto* b : w->findChildren<QPushButton*>())
            buttons << b->text();
        clashes = AcceleratorClashes(w);
        w->close();
    });
}

// Captions that do not fit their control as the window is laid out now (the window shown, so that
// its layouts ran): buttons narrower than their text needs, one-line labels narrower than their
// text, group-box titles wider than the box. "name: text".
inline QStringList CutCaptions(QWidget* window)
{
    QStringList cut;
    auto report = [&](QWidget* w, const QString& text) {
        cut << QStringLiteral("%1: \"%2\"").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                             : w->objectName(),
                                                 text);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window || w->width() <= 0)
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (!b->text().isEmpty() && b->width() < b->minimumSizeHint().width())
                report(w, b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText || !l->pixmap().isNull())
                continue;
            QString plain = l->text();
            plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            int widest = 0;
            for (const QString& line : plain.split(QLatin1Char('\n')))
                widest = qMax(widest, l->fontMetrics().horizontalAdvance(line));
            if (widest > l->contentsRect().width() + 1)
                report(w, l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (!g->title().isEmpty() && g->fontMetrics().horizontalAdvance(g->title()) > g->width())
                report(w, g->title());
        }
    }
    return cut;
}

// Push buttons of a dialog that stand closer to the window's left, right or bottom edge than the
// style's layout margin (the window laid out and shown): "name: left, right, bottom" in pixels.
inline QStringList ButtonsAtTheEdges(QWidget* window)
{
    QStringList close;
    if (!qobject_cast<QDialog*>(window))
        return close;
    QStyle* style = window->style();
    const int left = style->pixelMetric(QStyle::PM_LayoutLeftMargin);
    const int right = style->pixelMetric(QStyle::PM_LayoutRightMargin);
    const int bottom = style->pixelMetric(QStyle::PM_LayoutBottomMargin);
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(window) || b->window() != window || b->width() <= 0)
            continue;
        const QRect box(b->mapTo(window, QPoint(0, 0)), b->size());
        const int l = box.left(), r = window->width() - 1 - box.right(), t = window->height() - 1 - box.bottom();
        if (l < left || r < right || t < bottom)
            close << QStringLiteral("%1: %2, %3, %4")
                         .arg(b->objectName().isEmpty() ? b->text() : b->objectName())
                         .arg(l)
                         .arg(r)
                         .arg(t);
    }
    return close;
}

// Makes a language active for a scope; English again at its end.
class TLanguageScope {
public:
    explicit TLanguageScope(int language) { LangDispatcher().SetActiveLanguage(language); }
    ~TLanguageScope() { LangDispatcher().SetActiveLanguage(langEnglish); }
    TLanguageScope(const TLanguageScope&) = delete;
    TLanguageScope& operator=(const TLanguageScope&) = delete;
};

inline constexpr int kBuiltinLanguages[] = {langEnglish, langGerman, langFrench, langSpanish, langDutch};
// Their names by number, for messages.
inline constexpr const char* kLanguageNames[] = {"", "English", "German", "French", "Spanish", "Dutch"};


// The caption of a control named in a form: the form's own name gives its title; then a button's
// or label's text, a group box's title, an action's text, or the tab text of a tab page.
inline QString CaptionOf(QWidget& form, const QString& name)
{
    if (form.objectName() == name)
        return form.windowTitle();
    QObject* o = form.findChild<QObject*>(name);
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(o))
        return g->title();
    if (auto* a = qobject_cast<QAction*>(o))
        return a->text();
    if (auto* w = qobject_cast<QWidget*>(o)) {
        for (QTabWidget* tabs : form.findChildren<QTabWidget*>())
            if (const int i = tabs->indexOf(w); i >= 0)
                return tabs->tabText(i);
        return w->windowTitle();
    }
    return QStringLiteral("<no control %1>").arg(name);
}

// A probe that reads the caption of the named control.
inline std::function<QString(QWidget&)> Caption(const char* name)
{
    const QString n = QString::fromLatin1(name);
    return [n](QWidget& form) { return CaptionOf(form, n); };
}

// A probe that reads the caption of a control the form holds as a member.
template <class Form, class Child>
std::function<QString(QWidget&)> MemberCaption(Child* Form::*member)
{
    return [member](QWidget& w) {
        Child* c = static_cast<Form&>(w).*member;
        if constexpr (std::is_base_of_v<QAbstractButton, Child> || std::is_base_of_v<QLabel, Child>)
            return c->text();
        else
            return c->title();
    };
}

// One form of a folder's table: how it is made (in the active language) and one caption that
// differs by language, with its German text.
struct TLanguageForm {
    std::string Name;
    std::function<std::unique_ptr<QWidget>()> Make;
    std::function<QString(QWidget&)> Probe;
    QString German;
    // The folder's own checks of this form, run with the form shown in the language.
    std::function<void(QWidget& form, int language)> Also = {};
};

struct TLanguageTableOptions {
    // The forms are shown (their layouts run) before the checks that need it.
    bool Show = true;
    // No caption cut at the form's first-use size (CutCaptions; only for shown forms).
    bool WholeCaptions = true;
    // Checks every form of the table gets, run with the form shown in the language.
    std::function<void(QWidget& form, int language)> Also = {};
};

// Every form in every built-in language, made after the language was chosen: no two captions
// shown together share an accelerator (as made and as shown), no caption is cut, the probed
// caption is not empty, German shows the German text and English another.
inline void CheckFormsInEveryLanguage(const std::vector<TLanguageForm>& forms, const TLanguageTableOptions& options = {})
{
    for (const TLanguageForm& f : forms) {
        for (const int language : kBuiltinLanguages) {
            SCOPED_TRACE(f.Name + " in language " + std::to_string(language));
            const TLanguageScope scope(language);
            const std::unique_ptr<QWidget> form = f.Make();
            ASSERT_TRUE(form);
            EXPECT_TRUE(AcceleratorClashes(form.get()).isEmpty())
                << "shared access keys: " << AcceleratorClashes(form.get()).join(u'\n').toStdString();
            if (options.Show) {
                form->show();
                QApplication::processEvents();
                EXPECT_TRUE(AcceleratorClashes(form.get()).isEmpty())
                    << "shared access keys when shown: " << AcceleratorClashes(form.get()).join(u'\n').toStdString();
                if (options.WholeCaptions) {
                    EXPECT_EQ(CutCaptions(form.get()), QStringList());
                }
                if (form->isWindow()) {
                    EXPECT_EQ(ButtonsAtTheEdges(form.get()).join(QStringLiteral("; ")).toStdString(), std::string());
                }
            }
            const QString text = f.Probe(*form);
            EXPECT_FALSE(text.isEmpty());
            if (language == langGerman) {
                EXPECT_EQ(text, f.German);
            }
            if (language == langEnglish) {
                EXPECT_NE(text, f.German);
            }
            if (options.Also)
                options.Also(*form, language);
            if (f.Also)
                f.Also(*form, language);
            form->hide();
        }
    }
}

} // namespace fl::test
