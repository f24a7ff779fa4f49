#include "platform/flLanguageData.h"

#include "platform/flExceptions.h"

#include <QFile>
#include <QtGlobal>
#include <QList>
#include <QStringView>

namespace {

QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar n = text[++i];
        switch (n.unicode()) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'\\': out += u'\\'; break;
        default: out += u'\\'; out += n; break;
        }
    }
    return out;
}

} // namespace

// Outside every namespace: the resource's initialiser is a global function.
static void InitBuiltinTexts()
{
    Q_INIT_RESOURCE(fl_lang);
}

TLangFileData ParseLanguageFile(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    if (text.contains(QChar::ReplacementCharacter) && !data.contains("\xEF\xBF\xBD"))
        throw Exception(QStringLiteral("The language file is not UTF-8 text."));
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    if (lines.isEmpty() || lines[0].trimmed() != QLatin1String("FLSIB 1"))
        throw Exception(QStringLiteral("The language file does not begin with \"FLSIB 1\"."));
    TLangFileData result;
    QString form;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        QStringView line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            form = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        const qsizetype dot = eq < 0 ? -1 : line.left(eq).lastIndexOf(u'.');
        bool ok = false;
        const int language = dot < 0 ? 0 : line.mid(dot + 1, eq - dot - 1).trimmed().toInt(&ok);
        if (form.isEmpty() || eq < 0 || dot <= 0 || !ok || language < 1 || language > kMaxLanguage)
            throw Exception(QStringLiteral("Line %1 of the language file cannot be read.").arg(n + 1));
        const QString id = line.left(dot).trimmed().toString();
        const QString value = Unescape(line.mid(eq + 1));
        if (form == QLatin1String("Languages") && id == QLatin1String("Name"))
            result.Names[language] = value;
        else
            result.Texts[language][form][id] = value;
    }
    return result;
}

TLanguageData::TLanguageData()
{
    // The texts are a resource of this static library. Registered here, before the first lookup,
    // they are there whatever order a program links its libraries in and whoever asks first,
    // also during static initialisation (registering twice is harmless).
    InitBuiltinTexts();
    // One data file per language, compiled in.
    for (const char* name : {"en", "de", "fr", "es", "nl"}) {
        QFile file(QStringLiteral(":/lang/%1.sib").arg(QLatin1String(name)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        try {
            const TLangFileData data = ParseLanguageFile(file.readAll());
            for (auto l = data.Texts.cbegin(); l != data.Texts.cend(); ++l)
                for (auto s = l->cbegin(); s != l->cend(); ++s)
                    FBuiltin.Texts[l.key()][s.key()].insert(*s);
        } catch (const Exception&) {
        }
    }
}

bool TLanguageData::SetActiveLanguage(int language)
{
    if (!Languages().contains(language))
        return false;
    FActiveLanguage = language;
    return true;
}

QMap<int, QString> TLanguageData::Languages() const
{
    QMap<int, QString> names{{langEnglish, QStringLiteral("English")},
                             {langGerman, QStringLiteral("Deutsch")},
                             {langFrench, QStringLiteral("Français")},
                             {langSpanish, QStringLiteral("Español")},
                             {langDutch, QStringLiteral("Nederlands")}};
    for (auto it = FFile.Names.cbegin(); it != FFile.Names.cend(); ++it)
        if (it.key() > kLanguageCount && !it.value().trimmed().isEmpty())
            names[it.key()] = it.value().trimmed();
    return names;
}

QString TLanguageData::Lookup(const QString& section, const QString& id, int language) const
{
    for (const TLangFileData* data : {&FFile, &FBuiltin}) {
        const auto l = data->Texts.constFind(language);
        if (l == data->Texts.constEnd())
            continue;
        const auto s = l->constFind(section);
        if (s == l->constEnd())
            continue;
        const QString text = s->value(id);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString TLanguageData::Text(const QString& section, const QString& id) const
{
    QString text = Lookup(section, id, FActiveLanguage);
    if (text.isEmpty() && FActiveLanguage != langEnglish)
        text = Lookup(section, id, langEnglish);
    return text.isEmpty() ? id : text;
}

TLanguageData& LanguageData()
{
    static TLanguageData data;
    return data;
}

QString LangText(const char* section, const char* id)
{
    return LanguageData().Text(QString::fromLatin1(section), QString::fromLatin1(id));
}
