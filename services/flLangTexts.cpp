#include "services/flLangTexts.h"

#include "services/flToolkitDialogs.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QMenu>
#include <QWidget>

TLangTexts::TLangTexts(const QString& formName, TLangDispatcher* dispatcher)
    : FFormName(formName), FDispatcher(dispatcher)
{
    if (FDispatcher)
        FDispatcher->Register(this);
}

TLangTexts::~TLangTexts()
{
    if (FDispatcher)
        FDispatcher->Unregister(this);
}

const TLangDispatcher& TLangTexts::Dispatcher() const
{
    return FDispatcher ? *FDispatcher : LangDispatcher();
}

void TLangTexts::SetText(const QString& id, int language, const QString& text)
{
    if (language < 1 || language > kMaxLanguage)
        return;
    FTexts[id][language] = text;
}

QString TLangTexts::GetText(const QString& id, int language) const
{
    const TLangDispatcher& d = Dispatcher();
    // The language file first, then the code's own texts, then the built-in ones; each language
    // falls back to English.
    for (int lang : {language, int(langEnglish)}) {
        const QHash<QString, QString>* fileSection = nullptr;
        if (const auto l = d.FileData().Texts.constFind(lang); l != d.FileData().Texts.constEnd()) {
            if (const auto s = l->constFind(FFormName); s != l->constEnd())
                fileSection = &*s;
        }
        if (fileSection) {
            const QString text = fileSection->value(id);
            if (!text.isEmpty())
                return text;
        }
        if (const auto own = FTexts.constFind(id); own != FTexts.constEnd()) {
            const QString text = own->value(lang);
            if (!text.isEmpty())
                return text;
        }
        if (const auto l = d.BuiltinData().Texts.constFind(lang); l != d.BuiltinData().Texts.constEnd()) {
            if (const auto s = l->constFind(FFormName); s != l->constEnd()) {
                const QString text = s->value(id);
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return QString();
}

QString TLangTexts::GetTextOrDefault(const QString& id) const
{
    return GetText(id, Dispatcher().ActiveLanguage());
}

QString TLangTexts::Tx(const QString& id) const
{
    const QString text = GetTextOrDefault(id);
    return text.isEmpty() ? id : text;
}

bool TLangTexts::Contains(const QString& id) const
{
    return !GetText(id, langEnglish).isEmpty();
}

QStringList TLangTexts::Identifiers() const
{
    QSet<QString> ids(FTexts.keyBegin(), FTexts.keyEnd());
    auto add = [&](const QHash<QString, QHash<QString, QString>>& language) {
        const auto s = language.constFind(FFormName);
        if (s != language.constEnd())
            for (auto it = s->keyBegin(); it != s->keyEnd(); ++it) ids.insert(*it);
    };
    const TLangDispatcher& d = Dispatcher();
    // Every built-in text has an English one; a language file may hold any language alone.
    add(d.BuiltinData().Texts.value(langEnglish));
    for (const auto& language : d.FileData().Texts) add(language);
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

void TLangTexts::Attach(QObject* form)
{
    FForm = form;
    if (form)
        form->setProperty(kAttachedFormProperty, true);
    ApplyToForm();
}

void TLangTexts::ApplyToForm() const
{
    if (FForm)
        TranslateForm(FForm, *this);
}

namespace {

// A menu measures its items once and keeps the widths until one of its actions changes; the
// shortcut texts it shows ("Strg+N") are the toolkit's words, so they change with the language
// without touching any action. Told so, each menu measures again before it next shows.
void RemeasureMenus()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || menu->actions().isEmpty())
            continue;
        QActionEvent changed(QEvent::ActionChanged, menu->actions().constFirst());
        QCoreApplication::sendEvent(menu, &changed);
    }
}

} // namespace

bool TLangDispatcher::SetActiveLanguage(int language)
{
    if (!LanguageData().SetActiveLanguage(language))
        return false;
    FitFileDialogsToLanguage();
    RemeasureMenus();
    const std::vector<TLangTexts*> forms = FForms; // a handler may create or free forms
    for (TLangTexts* form : forms) {
        if (std::find(FForms.begin(), FForms.end(), form) == FForms.end())
            continue; // freed by an earlier handler
        form->ApplyToForm();
        if (form->OnChangeLanguage)
            form->OnChangeLanguage();
    }
    return true;
}

void TLangDispatcher::Register(TLangTexts* texts)
{
    FForms.push_back(texts);
}

void TLangDispatcher::Unregister(TLangTexts* texts)
{
    std::erase(FForms, texts);
}

void TLangDispatcher::LoadAllFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    // A language file is a few hundred kilobytes; anything far larger is not one.
    if (file.size() > 64 * 1024 * 1024)
        throw Exception(QStringLiteral("The language file is too large."));
    LanguageData().SetFile(ParseLanguageFile(file.readAll()));
    FFileName = fileName;
}

TLangDispatcher& LangDispatcher()
{
    static TLangDispatcher dispatcher;
    return dispatcher;
}
