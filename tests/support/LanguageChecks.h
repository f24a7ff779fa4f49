#pragma once
// Checks that a form reads right in every language: keyboard accelerators ("&x") unique within
// each menu and within what a dialog shows at once, and a scope that switches the language.
#include "services/_langman.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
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

// Every pair of captions that would share an accelerator in one menu or on one page of the window
// (controls on different pages of a stacked or tab widget never show together); "menu: a / b".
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
        if (w->window() != window || qobject_cast<QMenu*>(w))
            continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w); g && g->isCheckable())
            text = g->title();
        const QChar key = AcceleratorOf(text);
        if (!key.isNull() && !w->isHidden())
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

// Makes a language active for a scope; English again at its end.
class TLanguageScope {
public:
    explicit TLanguageScope(int language) { LangDispatcher().SetActiveLanguage(language); }
    ~TLanguageScope() { LangDispatcher().SetActiveLanguage(langEnglish); }
    TLanguageScope(const TLanguageScope&) = delete;
    TLanguageScope& operator=(const TLanguageScope&) = delete;
};

inline constexpr int kBuiltinLanguages[] = {langEnglish, langGerman, langFrench, langSpanish, langDutch};

} // namespace fl::test
