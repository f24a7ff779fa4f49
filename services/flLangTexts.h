#pragma once
// Texts by identifier in five languages: the language dispatcher and the texts of each form.
#include "platform/flLanguageData.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TLangDispatcher;

// The texts of one form (its section of the language data), looked up in the active language.
// A form attached with Attach gets the texts of its controls applied by their object names, now
// and whenever the language changes:
//   "<name>.Caption"  text of a button, label, group box, action, menu, tab page, wizard page,
//                     or the window title of the form itself
//   "<name>.Hint"     tool tip;   "<name>.TextHint"  placeholder text of an edit
//   "<name>.Label"    label of a form-layout row whose field is <name>
//   "<name>.Items"    combo-box or list items, one per line (the count must stay the same)
//   "<name>.Columns"  header labels of a tree or table widget, one per line
//   "<name>.Suffix", "<name>.Prefix"  of a spin box;  "<name>.SubTitle"  of a wizard page
class TLangTexts {
public:
    explicit TLangTexts(const QString& formName, TLangDispatcher* dispatcher = nullptr);
    ~TLangTexts();
    TLangTexts(const TLangTexts&) = delete;
    TLangTexts& operator=(const TLangTexts&) = delete;

    // A text of a language set by code (tests); the language data comes first only where this
    // has none.
    void SetText(const QString& id, int language, const QString& text);
    // The text in the language: the language file, then the code's own, then the built-in
    // texts; a language without it gives the English one; unknown: empty.
    QString GetText(const QString& id, int language) const;
    // GetText in the dispatcher's active language.
    QString GetTextOrDefault(const QString& id) const;
    // GetTextOrDefault, or the identifier itself when no language has it.
    QString Tx(const QString& id) const;
    bool Contains(const QString& id) const;
    QStringList Identifiers() const;

    // Applies the form's control texts now and after each change of language (before
    // OnChangeLanguage runs).
    void Attach(QObject* form);
    void ApplyToForm() const;

    // Runs after the active language changed.
    std::function<void()> OnChangeLanguage;

private:
    friend class TLangDispatcher;
    const TLangDispatcher& Dispatcher() const;
    QString FFormName;
    TLangDispatcher* FDispatcher;
    QPointer<QObject> FForm;
    QHash<QString, QHash<int, QString>> FTexts; // set by code
};

// Applies the texts of a section to the controls of a form by their object names (see TLangTexts);
// a window inside it that is attached to texts of its own is left to them.
void TranslateForm(QObject* form, const TLangTexts& texts);
// Set on a form that TLangTexts::Attach attached.
extern const char* const kAttachedFormProperty;

// The language dispatcher: the language data (see platform/flLanguageData.h) and the forms that
// follow its active language.
class TLangDispatcher {
public:
    int ActiveLanguage() const { return LanguageData().ActiveLanguage(); }
    // False (nothing changes) for a language that is neither built in nor named by the file;
    // otherwise every registered form takes its texts again.
    bool SetActiveLanguage(int language);
    // Reads a language file; raises Exception when it cannot be read or parsed.
    void LoadAllFromFile(const QString& fileName);
    const QString& FileName() const { return FFileName; }
    void Register(TLangTexts* texts);
    void Unregister(TLangTexts* texts);

    using TFileData = TLangFileData;
    static TFileData ParseLanguageFile(const QByteArray& bytes) { return ::ParseLanguageFile(bytes); }
    const TFileData& BuiltinData() const { return LanguageData().Builtin(); }
    const TFileData& FileData() const { return LanguageData().File(); }
    QMap<int, QString> Languages() const { return LanguageData().Languages(); }
    QString Lookup(const QString& section, const QString& id, int language) const
    {
        return LanguageData().Lookup(section, id, language);
    }
    QString Text(const QString& section, const QString& id) const { return LanguageData().Text(section, id); }

private:
    QString FFileName;
    std::vector<TLangTexts*> FForms;
};
TLangDispatcher& LangDispatcher();
