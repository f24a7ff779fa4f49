#include "views/flViewTexts.h"

#include "services/_langman.h"

#include <utility>

namespace {

void FillViewTexts(TLangTexts& texts)
{
    static const std::pair<const char*, const char*> english[] = {
        {"IDS_17", "Folders"},
        {"IDS_18", "Location"},
        {"IDS_39", "Types"},
        {"IDS_41", "Host"},
        {"IDS_42", "Partner ID"},
        {"IDS_44", "Relying Party ID"},
        {"IDS_97", "Original location"},
        {"IDS_172", "Copy to Clipboard"},
        {"IDS_173", "Reveal"},
        {"IDS_174", "Multiple elements selected"},
        {"IDS_213", "Size"},
        {"IDS_742", "Favorites"},
        {"IDS_770", "(No Category)"},
        {"IDS_887", "Categories"},
        {"IDS_923", "Recycle Bin"},
        {"IDS_SearchResults", "Search Results"},
        {"IDS_Templates", "Templates"},
        {"txtPasswords", "Passwords"},
        {"txtItems", "%d items"},
        {"txtHiddenItems", "(%d hidden)"},
        {"txtSelected", "%d item(s) selected"},
        {"txtSearchHint", "Search database"},
        {"txtNotAvailable", "Not available yet."},
        {"txtRemoteControl", "Remote control"},
        {"txtFileTransfer", "File transfer"},
        {"txtVPN", "VPN"},
        {"colDescription", "Description"},
        {"colURL", "URL"},
        {"colUsername", "Username"},
        {"colPassword", "Password"},
        {"colType", "Type"},
        {"colModified", "Modified"},
        {"colExpiry", "Expiry date"},
        {"colCategory", "Category"},
        {"colComments", "Comments"},
        {"colAccessed", "Last accessed"},
        {"btnFavorite", "Favorite"},
        {"tbCustomfields", "Custom fields"},
        {"txtDoYouMove", "The folder \"%s\" is not empty and contains %d subitems. Are you sure you want to move it?"},
        {"txtDoYouMove2", "The folders are not empty and contain %d subitems. Are you sure you want to move them?"},
    };
    static const std::pair<const char*, const char*> german[] = {
        {"IDS_17", "Ordner"},
        {"IDS_18", "Ort"},
        {"IDS_39", "Typen"},
        {"IDS_41", "Host"},
        {"IDS_42", "Partner-ID"},
        {"IDS_44", "ID der vertrauenden Seite"},
        {"IDS_97", "Ursprünglicher Ort"},
        {"IDS_172", "In die Zwischenablage kopieren"},
        {"IDS_173", "Anzeigen"},
        {"IDS_174", "Mehrere Elemente ausgewählt"},
        {"IDS_213", "Größe"},
        {"IDS_742", "Favoriten"},
        {"IDS_770", "(Keine Kategorie)"},
        {"IDS_887", "Kategorien"},
        {"IDS_923", "Papierkorb"},
        {"IDS_SearchResults", "Suchergebnisse"},
        {"IDS_Templates", "Vorlagen"},
        {"txtPasswords", "Passwörter"},
        {"txtItems", "%d Elemente"},
        {"txtHiddenItems", "(%d ausgeblendet)"},
        {"txtSelected", "%d Element(e) ausgewählt"},
        {"txtSearchHint", "Datenbank durchsuchen"},
        {"txtNotAvailable", "Noch nicht verfügbar."},
        {"txtRemoteControl", "Fernsteuerung"},
        {"txtFileTransfer", "Dateiübertragung"},
        {"txtVPN", "VPN"},
        {"colDescription", "Beschreibung"},
        {"colURL", "URL"},
        {"colUsername", "Benutzername"},
        {"colPassword", "Passwort"},
        {"colType", "Typ"},
        {"colModified", "Geändert"},
        {"colExpiry", "Ablaufdatum"},
        {"colCategory", "Kategorie"},
        {"colComments", "Kommentare"},
        {"colAccessed", "Letzter Zugriff"},
        {"btnFavorite", "Favorit"},
        {"tbCustomfields", "Benutzerdefinierte Felder"},
        {"txtDoYouMove", "Der Ordner \"%s\" ist nicht leer und enthält %d Unterelemente. Möchten Sie ihn wirklich verschieben?"},
        {"txtDoYouMove2", "Die Ordner sind nicht leer und enthalten %d Unterelemente. Möchten Sie sie wirklich verschieben?"},
    };
    for (const auto& [id, text] : english)
        texts.SetText(QString::fromLatin1(id), langEnglish, QString::fromUtf8(text));
    for (const auto& [id, text] : german)
        texts.SetText(QString::fromLatin1(id), langGerman, QString::fromUtf8(text));
}

} // namespace

TLangTexts& MainViewTexts()
{
    static TLangTexts* texts = [] {
        auto* t = new TLangTexts(QStringLiteral("TMainViewContent"), &LangDispatcher());
        FillViewTexts(*t);
        return t;
    }();
    return *texts;
}

QString ViewText(const char* id)
{
    const QString key = QString::fromLatin1(id);
    const QString text = MainViewTexts().GetTextOrDefault(key);
    return text.isEmpty() ? key : text;
}

#include "model/flInfoItems.h"
#include "shell/flMainFrame.h"

QString SharedText(const QString& text, const char* english)
{
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}
