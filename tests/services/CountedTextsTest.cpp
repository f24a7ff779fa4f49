// The counted texts as the user reads them: every one in every language, rendered for one and for
// three, holds the words the table below gives for that count, no form drops what the other
// keeps (a negation) or keeps an article or demonstrative that does not agree with its count, and
// with a total of one none reads "1 of 1". The French texts set their no-break spaces.
#include "platform/flCountedTexts.h"
#include "platform/flLanguageData.h"
#include "tests/support/LanguageChecks.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <tuple>

namespace {

using fl::test::kLanguageNames;

// A counted text with its counts filled: every count of it takes the value n.
QString ShownFor(const QString& text, int language, qint64 n)
{
    // Matches "%d" and the numbered places "%1" to "%9", so texts written in either style are
    // filled by one pattern. It takes a single digit after the percent sign. Being static, it is
    // compiled once and shared by the many calls the loops below make.
    static const QRegularExpression count(QStringLiteral("%(?:d|[1-9])"));
    // The form is chosen first and the numbers go in afterwards, because a form may leave its
    // count out: "{this item|these %1 items}" becomes "this item" for 1 and "these 3 items" for 3.
    // Three counts are passed since a text such as txtContains shows three of them. Every place
    // gets n, even one that stands for something else, which is why the table expects the quoted
    // search text of txtReplaceCount to read "1" or "3".
    return ChooseCountForms(text, {n, n, n}, language).replace(count, QString::number(n));
}

// The words a rendering must hold: for one and for three.
struct TCountedForms {
    // First key of the lookup within a language. Section and Id must be spelled exactly as in the
    // language data, since a wrong key finds no text and IsCountedText is asked with the same
    // pair.
    const char* Section;
    // Second key, unique only within its section: txtFound, for instance, stands under both
    // TfrmSearchPass and TfrmSearchAndReplace, and each of the two needs rows of its own.
    const char* Id;
    // Serves as the key into Texts, as the index into kLanguageNames for the messages, and as the
    // language whose rules ChooseCountForms applies. It therefore has to be one of the lang
    // constants from langEnglish to langDutch.
    int Language;
    // A piece of the rendered text, not necessarily all of it. It has to cover the words that
    // change with the count, such as the verb and the pronoun in "has expired" and "review it",
    // because wording outside the piece is not compared. The bytes are UTF-8.
    const char* One;
    // The same piece for three. Where a language does not change the word, both columns agree
    // apart from the number, as in German "1 Zeichen" and "3 Zeichen", or even entirely, as in
    // Dutch "jaar" and French "mois".
    const char* Three;
};

// clang-format off
const TCountedForms kForms[] = {
    {"TdmStorage", "strsClipbrdEmpties", langEnglish, "deleted in 1 second.", "deleted in 3 seconds."},
    {"TdmStorage", "strsClipbrdEmpties", langGerman, "wird in 1 Sekunde gelöscht.", "wird in 3 Sekunden gelöscht."},
    {"TdmStorage", "strsClipbrdEmpties", langFrench, "effacé dans 1 seconde.", "effacé dans 3 secondes."},
    {"TdmStorage", "strsClipbrdEmpties", langSpanish, "borrará en 1 segundo.", "borrará en 3 segundos."},
    {"TdmStorage", "strsClipbrdEmpties", langDutch, "wordt over 1 seconde gewist.", "wordt over 3 seconden gewist."},
    {"TdmStorage", "strsMasterPasswordMinAge", langEnglish, "settings in 1 day.", "settings in 3 days."},
    {"TdmStorage", "strsMasterPasswordMinAge", langGerman, "Authentifizierungseinstellungen in 1 Tag ändern.", "Authentifizierungseinstellungen in 3 Tagen ändern."},
    {"TdmStorage", "strsMasterPasswordMinAge", langFrench, "d'authentification dans 1 jour.", "d'authentification dans 3 jours."},
    {"TdmStorage", "strsMasterPasswordMinAge", langSpanish, "dentro de 1 día.", "dentro de 3 días."},
    {"TdmStorage", "strsMasterPasswordMinAge", langDutch, "verificatie-instellingen over 1 dag wijzigen.", "verificatie-instellingen over 3 dagen wijzigen."},
    {"TdmStorage", "strsMasterPasswordMinLength", langEnglish, "at least 1 character;", "at least 3 characters;"},
    {"TdmStorage", "strsMasterPasswordMinLength", langGerman, "enthält mindestens 1 Zeichen;", "enthält mindestens 3 Zeichen;"},
    {"TdmStorage", "strsMasterPasswordMinLength", langFrench, "au moins 1 caractère\u00A0;", "au moins 3 caractères\u00A0;"},
    {"TdmStorage", "strsMasterPasswordMinLength", langSpanish, "al menos 1 carácter;", "al menos 3 caracteres;"},
    {"TdmStorage", "strsMasterPasswordMinLength", langDutch, "bevat ten minste 1 teken;", "bevat ten minste 3 tekens;"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langEnglish, "- it includes characters from the following group:", "it includes characters from each of the following 3 groups:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langGerman, "es enthält Zeichen aus der folgenden Zeichengruppe:", "es enthält Zeichen aus jeder der folgenden 3 Zeichengruppen:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langFrench, "il comprend des caractères du groupe suivant\u00A0:", "il comprend des caractères de chacun des 3 groupes suivants\u00A0:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langSpanish, "incluye caracteres del siguiente grupo:", "incluye caracteres de cada uno de los siguientes 3 grupos:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langDutch, "het bevat tekens uit de volgende tekengroep:", "het bevat tekens uit elk van de volgende 3 tekengroepen:"},
    {"TdmStorage", "strsMasterPasswordMustInclude2", langEnglish, "- it includes characters from the following group:", "- it includes characters from each of the following 3 groups:"},
    {"TdmStorage", "strsMasterPasswordMustInclude2", langGerman, "- es enthält Zeichen aus der folgenden Zeichengruppe:", "- es enthält Zeichen aus jeder der folgenden 3 Zeichengruppen:"},
    {"TdmStorage", "strsMasterPasswordMustInclude2", langFrench, "- il comprend des caractères du groupe suivant\u00A0:", "- il comprend des caractères de chacun des 3 groupes suivants\u00A0:"},
    {"TdmStorage", "strsMasterPasswordMustInclude2", langSpanish, "- incluye caracteres del siguiente grupo:", "- incluye caracteres de cada uno de los siguientes 3 grupos:"},
    {"TdmStorage", "strsMasterPasswordMustInclude2", langDutch, "- het bevat tekens uit de volgende tekengroep:", "- het bevat tekens uit elk van de volgende 3 tekengroepen:"},
    {"TdmStorage", "strsMasterPasswordHistory", langEnglish, "- it must not be identical to the most recently used master password;", "- it must not be identical to any of the 3 most recently used master passwords;"},
    {"TdmStorage", "strsMasterPasswordHistory", langGerman, "es darf nicht mit dem zuletzt verwendeten Master-Passwort identisch", "es darf mit keinem der 3 zuletzt verwendeten Master-Passwörter identisch"},
    {"TdmStorage", "strsMasterPasswordHistory", langFrench, "ne doit pas être identique au dernier mot de passe principal utilisé\u00A0;", "ne doit être identique à aucun des 3 derniers mots de passe principaux utilisés\u00A0;"},
    {"TdmStorage", "strsMasterPasswordHistory", langSpanish, "ser idéntica a la última contraseña maestra utilizada;", "ser idéntica a ninguna de las 3 últimas contraseñas maestras utilizadas;"},
    {"TdmStorage", "strsMasterPasswordHistory", langDutch, "zijn aan het laatst gebruikte hoofdwachtwoord;", "zijn aan een van de 3 laatst gebruikte hoofdwachtwoorden;"},
    {"TdmStorage", "IDS_105", langEnglish, "password appeared 1 time in", "password appeared 3 times in"},
    {"TdmStorage", "IDS_105", langGerman, "Passwort ist 1 Mal in", "Passwort ist 3 Mal in"},
    {"TdmStorage", "IDS_105", langFrench, "passe apparaît 1 fois dans", "passe apparaît 3 fois dans"},
    {"TdmStorage", "IDS_105", langSpanish, "contraseña aparece 1 vez en", "contraseña aparece 3 veces en"},
    {"TdmStorage", "IDS_105", langDutch, "wachtwoord komt 1 keer voor", "wachtwoord komt 3 keer voor"},
    {"TdmStorage", "IDS_57", langEnglish, "1 Byte", "3 Bytes"},
    {"TdmStorage", "IDS_57", langGerman, "1 Byte", "3 Bytes"},
    {"TdmStorage", "IDS_57", langFrench, "1 octet", "3 octets"},
    {"TdmStorage", "IDS_57", langSpanish, "1 byte", "3 bytes"},
    {"TdmStorage", "IDS_57", langDutch, "1 byte", "3 bytes"},
    {"TdmStorage", "IDS_61", langEnglish, "Length: 1 char; Entropy: 1 bit;", "Length: 3 chars; Entropy: 3 bits;"},
    {"TdmStorage", "IDS_61", langGerman, "Länge: 1 Zeichen; Entropie: 1 Bit;", "Länge: 3 Zeichen; Entropie: 3 Bit;"},
    {"TdmStorage", "IDS_61", langFrench, "Longueur\u00A0: 1 caractère\u00A0; entropie\u00A0: 1 bit\u00A0;", "Longueur\u00A0: 3 caractères\u00A0; entropie\u00A0: 3 bits\u00A0;"},
    {"TdmStorage", "IDS_61", langSpanish, "Longitud: 1 carácter; entropía: 1 bit;", "Longitud: 3 caracteres; entropía: 3 bits;"},
    {"TdmStorage", "IDS_61", langDutch, "Lengte: 1 teken; entropie: 1 bit;", "Lengte: 3 tekens; entropie: 3 bits;"},
    {"TdmStorage", "IDS_24", langEnglish, "year", "years"},
    {"TdmStorage", "IDS_24", langGerman, "Jahr", "Jahre"},
    {"TdmStorage", "IDS_24", langFrench, "année", "années"},
    {"TdmStorage", "IDS_24", langSpanish, "año", "años"},
    {"TdmStorage", "IDS_24", langDutch, "jaar", "jaar"},
    {"TdmStorage", "IDS_46", langEnglish, "month", "months"},
    {"TdmStorage", "IDS_46", langGerman, "Monat", "Monate"},
    {"TdmStorage", "IDS_46", langFrench, "mois", "mois"},
    {"TdmStorage", "IDS_46", langSpanish, "mes", "meses"},
    {"TdmStorage", "IDS_46", langDutch, "maand", "maanden"},
    {"TdmStorage", "IDS_47", langEnglish, "day", "days"},
    {"TdmStorage", "IDS_47", langGerman, "Tag", "Tage"},
    {"TdmStorage", "IDS_47", langFrench, "jour", "jours"},
    {"TdmStorage", "IDS_47", langSpanish, "día", "días"},
    {"TdmStorage", "IDS_47", langDutch, "dag", "dagen"},
    {"TdmStorage", "IDS_48", langEnglish, "hour", "hours"},
    {"TdmStorage", "IDS_48", langGerman, "Stunde", "Stunden"},
    {"TdmStorage", "IDS_48", langFrench, "heure", "heures"},
    {"TdmStorage", "IDS_48", langSpanish, "hora", "horas"},
    {"TdmStorage", "IDS_48", langDutch, "uur", "uur"},
    {"TdmStorage", "IDS_49", langEnglish, "minute", "minutes"},
    {"TdmStorage", "IDS_49", langGerman, "Minute", "Minuten"},
    {"TdmStorage", "IDS_49", langFrench, "minute", "minutes"},
    {"TdmStorage", "IDS_49", langSpanish, "minuto", "minutos"},
    {"TdmStorage", "IDS_49", langDutch, "minuut", "minuten"},
    {"TdmStorage", "IDS_50", langEnglish, "second", "seconds"},
    {"TdmStorage", "IDS_50", langGerman, "Sekunde", "Sekunden"},
    {"TdmStorage", "IDS_50", langFrench, "seconde", "secondes"},
    {"TdmStorage", "IDS_50", langSpanish, "segundo", "segundos"},
    {"TdmStorage", "IDS_50", langDutch, "seconde", "seconden"},
    {"TMainView", "txtSelected", langEnglish, "1 item selected", "3 items selected"},
    {"TMainView", "txtSelected", langGerman, "1 Element ausgewählt", "3 Elemente ausgewählt"},
    {"TMainView", "txtSelected", langFrench, "1 élément sélectionné", "3 éléments sélectionnés"},
    {"TMainView", "txtSelected", langSpanish, "1 elemento seleccionado", "3 elementos seleccionados"},
    {"TMainView", "txtSelected", langDutch, "1 item geselecteerd", "3 items geselecteerd"},
    {"TMainView", "txtItems", langEnglish, "1 item", "3 items"},
    {"TMainView", "txtItems", langGerman, "1 Element", "3 Elemente"},
    {"TMainView", "txtItems", langFrench, "1 élément", "3 éléments"},
    {"TMainView", "txtItems", langSpanish, "1 elemento", "3 elementos"},
    {"TMainView", "txtItems", langDutch, "1 item", "3 items"},
    {"TMainView", "txtHiddenItems", langEnglish, "(1 hidden)", "(3 hidden)"},
    {"TMainView", "txtHiddenItems", langGerman, "(1 ausgeblendet)", "(3 ausgeblendet)"},
    {"TMainView", "txtHiddenItems", langFrench, "(1 masqué)", "(3 masqués)"},
    {"TMainView", "txtHiddenItems", langSpanish, "(1 oculto)", "(3 ocultos)"},
    {"TMainView", "txtHiddenItems", langDutch, "(1 verborgen)", "(3 verborgen)"},
    {"TMainView", "IDS_GP", langEnglish, "Total: 1 Folder; 1 Entry", "Total: 3 Folders; 3 Entries"},
    {"TMainView", "IDS_GP", langGerman, "Gesamt: 1 Ordner; 1 Eintrag", "Gesamt: 3 Ordner; 3 Einträge"},
    {"TMainView", "IDS_GP", langFrench, "Total\u00A0: 1 dossier\u00A0; 1 entrée", "Total\u00A0: 3 dossiers\u00A0; 3 entrées"},
    {"TMainView", "IDS_GP", langSpanish, "Total: 1 carpeta; 1 entrada", "Total: 3 carpetas; 3 entradas"},
    {"TMainView", "IDS_GP", langDutch, "Totaal: 1 map; 1 item", "Totaal: 3 mappen; 3 items"},
    {"TMainView", "IDS_926", langEnglish, "permanently delete this item?", "permanently delete these 3 items?"},
    {"TMainView", "IDS_926", langGerman, "Möchten Sie diesen Eintrag wirklich", "Möchten Sie diese 3 Einträge wirklich"},
    {"TMainView", "IDS_926", langFrench, "supprimer définitivement cet élément\u00A0?", "supprimer définitivement ces 3 éléments\u00A0?"},
    {"TMainView", "IDS_926", langSpanish, "eliminar permanentemente este elemento?", "eliminar permanentemente estos 3 elementos?"},
    {"TMainView", "IDS_926", langDutch, "dat u dit item definitief", "dat u deze 3 items definitief"},
    {"TMainView", "IDS_926A", langEnglish, "to move this item to", "to move these 3 items to"},
    {"TMainView", "IDS_926A", langGerman, "Möchten Sie diesen Eintrag wirklich", "Möchten Sie diese 3 Einträge wirklich"},
    {"TMainView", "IDS_926A", langFrench, "vraiment déplacer cet élément vers", "vraiment déplacer ces 3 éléments vers"},
    {"TMainView", "IDS_926A", langSpanish, "desea mover este elemento a", "desea mover estos 3 elementos a"},
    {"TMainView", "IDS_926A", langDutch, "dat u dit item naar", "dat u deze 3 items naar"},
    {"TMainView", "txtDoYouDelete2", langEnglish, "and contains 1 subitem.", "and contains 3 subitems."},
    {"TMainView", "txtDoYouDelete2", langGerman, "und enthält 1 untergeordneten Eintrag.", "und enthält 3 untergeordnete Einträge."},
    {"TMainView", "txtDoYouDelete2", langFrench, "et contient 1 sous-élément.", "et contient 3 sous-éléments."},
    {"TMainView", "txtDoYouDelete2", langSpanish, "y contiene 1 subelemento.", "y contiene 3 subelementos."},
    {"TMainView", "txtDoYouDelete2", langDutch, "en bevat 1 subitem.", "en bevat 3 subitems."},
    {"TMainView", "ID_ExpiredPWD", langEnglish, "1 of your entries has expired or will expire soon. Click here to review it.", "3 of your entries have expired or will expire soon. Click here to review them."},
    {"TMainView", "ID_ExpiredPWD", langGerman, "1 Ihrer Einträge ist abgelaufen oder läuft bald ab. Klicken Sie hier, um ihn zu", "3 Ihrer Einträge sind abgelaufen oder laufen bald ab. Klicken Sie hier, um sie zu"},
    {"TMainView", "ID_ExpiredPWD", langFrench, "1 de vos entrées a expiré ou va bientôt expirer. Cliquez ici pour la consulter.", "3 de vos entrées ont expiré ou vont bientôt expirer. Cliquez ici pour les consulter."},
    {"TMainView", "ID_ExpiredPWD", langSpanish, "1 de sus entradas ha caducado o caducará pronto. Haga clic aquí para revisarla.", "3 de sus entradas han caducado o caducarán pronto. Haga clic aquí para revisarlas."},
    {"TMainView", "ID_ExpiredPWD", langDutch, "1 van uw items is verlopen of verloopt binnenkort. Klik hier om het te", "3 van uw items zijn verlopen of gaan binnenkort verlopen. Klik hier om ze te"},
    {"TMainViewContent", "txtSelected", langEnglish, "1 item selected", "3 items selected"},
    {"TMainViewContent", "txtSelected", langGerman, "1 Element ausgewählt", "3 Elemente ausgewählt"},
    {"TMainViewContent", "txtSelected", langFrench, "1 élément sélectionné", "3 éléments sélectionnés"},
    {"TMainViewContent", "txtSelected", langSpanish, "1 elemento seleccionado", "3 elementos seleccionados"},
    {"TMainViewContent", "txtSelected", langDutch, "1 item geselecteerd", "3 items geselecteerd"},
    {"TMainViewContent", "txtItems", langEnglish, "1 item", "3 items"},
    {"TMainViewContent", "txtItems", langGerman, "1 Element", "3 Elemente"},
    {"TMainViewContent", "txtItems", langFrench, "1 élément", "3 éléments"},
    {"TMainViewContent", "txtItems", langSpanish, "1 elemento", "3 elementos"},
    {"TMainViewContent", "txtItems", langDutch, "1 item", "3 items"},
    {"TMainViewContent", "txtHiddenItems", langEnglish, "(1 hidden)", "(3 hidden)"},
    {"TMainViewContent", "txtHiddenItems", langGerman, "(1 ausgeblendet)", "(3 ausgeblendet)"},
    {"TMainViewContent", "txtHiddenItems", langFrench, "(1 masqué)", "(3 masqués)"},
    {"TMainViewContent", "txtHiddenItems", langSpanish, "(1 oculto)", "(3 ocultos)"},
    {"TMainViewContent", "txtHiddenItems", langDutch, "(1 verborgen)", "(3 verborgen)"},
    {"TMainViewContent", "txtDoYouMove", langEnglish, "and contains 1 subitem.", "and contains 3 subitems."},
    {"TMainViewContent", "txtDoYouMove", langGerman, "und enthält 1 untergeordneten Eintrag.", "und enthält 3 untergeordnete Einträge."},
    {"TMainViewContent", "txtDoYouMove", langFrench, "et contient 1 sous-élément.", "et contient 3 sous-éléments."},
    {"TMainViewContent", "txtDoYouMove", langSpanish, "y contiene 1 subelemento.", "y contiene 3 subelementos."},
    {"TMainViewContent", "txtDoYouMove", langDutch, "en bevat 1 subitem.", "en bevat 3 subitems."},
    {"TMainViewContent", "txtDoYouMove2", langEnglish, "and contain 1 subitem.", "and contain 3 subitems."},
    {"TMainViewContent", "txtDoYouMove2", langGerman, "und enthalten 1 untergeordneten Eintrag.", "und enthalten 3 untergeordnete Einträge."},
    {"TMainViewContent", "txtDoYouMove2", langFrench, "et contiennent 1 sous-élément.", "et contiennent 3 sous-éléments."},
    {"TMainViewContent", "txtDoYouMove2", langSpanish, "y contienen 1 subelemento.", "y contienen 3 subelementos."},
    {"TMainViewContent", "txtDoYouMove2", langDutch, "en bevatten 1 subitem.", "en bevatten 3 subitems."},
    {"TfrmFileProps", "txtContains", langEnglish, "1 folder, 1 password [1 expired]", "3 folders, 3 passwords [3 expired]"},
    {"TfrmFileProps", "txtContains", langGerman, "1 Ordner, 1 Passwort [1 abgelaufen]", "3 Ordner, 3 Passwörter [3 abgelaufen]"},
    {"TfrmFileProps", "txtContains", langFrench, "1 dossier, 1 mot de passe [1 expiré]", "3 dossiers, 3 mots de passe [3 expirés]"},
    {"TfrmFileProps", "txtContains", langSpanish, "1 carpeta, 1 contraseña [1 caducada]", "3 carpetas, 3 contraseñas [3 caducadas]"},
    {"TfrmFileProps", "txtContains", langDutch, "1 map, 1 wachtwoord [1 verlopen]", "3 mappen, 3 wachtwoorden [3 verlopen]"},
    {"TfrmFileProps", "lblDays.Caption", langEnglish, "day", "days"},
    {"TfrmFileProps", "lblDays.Caption", langGerman, "Tag", "Tage"},
    {"TfrmFileProps", "lblDays.Caption", langFrench, "jour", "jours"},
    {"TfrmFileProps", "lblDays.Caption", langSpanish, "día", "días"},
    {"TfrmFileProps", "lblDays.Caption", langDutch, "dag", "dagen"},
    {"TfrmFileProps", "txtEmptyBin", langEnglish, "permanently delete this item?", "permanently delete these 3 items?"},
    {"TfrmFileProps", "txtEmptyBin", langGerman, "Möchten Sie diesen Eintrag wirklich", "Möchten Sie diese 3 Einträge wirklich"},
    {"TfrmFileProps", "txtEmptyBin", langFrench, "supprimer définitivement cet élément\u00A0?", "supprimer définitivement ces 3 éléments\u00A0?"},
    {"TfrmFileProps", "txtEmptyBin", langSpanish, "eliminar permanentemente este elemento?", "eliminar permanentemente estos 3 elementos?"},
    {"TfrmFileProps", "txtEmptyBin", langDutch, "dat u dit item definitief", "dat u deze 3 items definitief"},
    {"TfrmFileProps", "txtIconsUpdated", langEnglish, "Successfully updated: 1 icon; failed: 1 icon", "Successfully updated: 3 icons; failed: 3 icons"},
    {"TfrmFileProps", "txtIconsUpdated", langGerman, "Erfolgreich aktualisiert: 1 Symbol; fehlgeschlagen: 1 Symbol", "Erfolgreich aktualisiert: 3 Symbole; fehlgeschlagen: 3 Symbole"},
    {"TfrmFileProps", "txtIconsUpdated", langFrench, "réussies\u00A0: 1 icône\u00A0; échecs\u00A0: 1 icône", "réussies\u00A0: 3 icônes\u00A0; échecs\u00A0: 3 icônes"},
    {"TfrmFileProps", "txtIconsUpdated", langSpanish, "Actualizados correctamente: 1 icono; con errores: 1 icono", "Actualizados correctamente: 3 iconos; con errores: 3 iconos"},
    {"TfrmFileProps", "txtIconsUpdated", langDutch, "Bijgewerkt: 1 pictogram; mislukt: 1 pictogram", "Bijgewerkt: 3 pictogrammen; mislukt: 3 pictogrammen"},
    {"TfrmGroupProps", "txtContains", langEnglish, "1 folder, 1 password [1 expired]", "3 folders, 3 passwords [3 expired]"},
    {"TfrmGroupProps", "txtContains", langGerman, "1 Ordner, 1 Passwort [1 abgelaufen]", "3 Ordner, 3 Passwörter [3 abgelaufen]"},
    {"TfrmGroupProps", "txtContains", langFrench, "1 dossier, 1 mot de passe [1 expiré]", "3 dossiers, 3 mots de passe [3 expirés]"},
    {"TfrmGroupProps", "txtContains", langSpanish, "1 carpeta, 1 contraseña [1 caducada]", "3 carpetas, 3 contraseñas [3 caducadas]"},
    {"TfrmGroupProps", "txtContains", langDutch, "1 map, 1 wachtwoord [1 verlopen]", "3 mappen, 3 wachtwoorden [3 verlopen]"},
    {"TfrmSearchPass", "txtFound", langEnglish, "1 password found.", "3 passwords found."},
    {"TfrmSearchPass", "txtFound", langGerman, "1 Passwort gefunden.", "3 Passwörter gefunden."},
    {"TfrmSearchPass", "txtFound", langFrench, "1 mot de passe trouvé.", "3 mots de passe trouvés."},
    {"TfrmSearchPass", "txtFound", langSpanish, "Se encontró 1 contraseña.", "Se encontraron 3 contraseñas."},
    {"TfrmSearchPass", "txtFound", langDutch, "1 wachtwoord gevonden.", "3 wachtwoorden gevonden."},
    {"TfrmSearchAndReplace", "txtFound", langEnglish, "1 password found.", "3 passwords found."},
    {"TfrmSearchAndReplace", "txtFound", langGerman, "1 Passwort gefunden.", "3 Passwörter gefunden."},
    {"TfrmSearchAndReplace", "txtFound", langFrench, "1 mot de passe trouvé.", "3 mots de passe trouvés."},
    {"TfrmSearchAndReplace", "txtFound", langSpanish, "Se encontró 1 contraseña.", "Se encontraron 3 contraseñas."},
    {"TfrmSearchAndReplace", "txtFound", langDutch, "1 wachtwoord gevonden.", "3 wachtwoorden gevonden."},
    {"TfrmSearchAndReplace", "txtReplaceCount", langEnglish, "This will replace all the found \"1\" occurrences in 1 password entry.", "This will replace all the found \"3\" occurrences in 3 password entries."},
    {"TfrmSearchAndReplace", "txtReplaceCount", langGerman, "Dadurch werden alle gefundenen Vorkommen von „1“ in 1 Passworteintrag ersetzt.", "Dadurch werden alle gefundenen Vorkommen von „3“ in 3 Passworteinträgen ersetzt."},
    {"TfrmSearchAndReplace", "txtReplaceCount", langFrench, "de «\u00A01\u00A0» seront remplacées dans 1 entrée de", "de «\u00A03\u00A0» seront remplacées dans 3 entrées de"},
    {"TfrmSearchAndReplace", "txtReplaceCount", langSpanish, "Se reemplazarán todas las apariciones encontradas de \"1\" en 1 entrada de", "Se reemplazarán todas las apariciones encontradas de \"3\" en 3 entradas de"},
    {"TfrmSearchAndReplace", "txtReplaceCount", langDutch, "Hiermee worden alle gevonden voorkomens van \"1\" in 1 wachtwoorditem vervangen.", "Hiermee worden alle gevonden voorkomens van \"3\" in 3 wachtwoorditems vervangen."},
    {"TfrmOptions", "IDS_1313", langEnglish, "1 second", "3 seconds"},
    {"TfrmOptions", "IDS_1313", langGerman, "1 Sekunde", "3 Sekunden"},
    {"TfrmOptions", "IDS_1313", langFrench, "1 seconde", "3 secondes"},
    {"TfrmOptions", "IDS_1313", langSpanish, "1 segundo", "3 segundos"},
    {"TfrmOptions", "IDS_1313", langDutch, "1 seconde", "3 seconden"},
    {"TfrmOptions", "seUpdateInterval.Suffix", langEnglish, " day", " days"},
    {"TfrmOptions", "seUpdateInterval.Suffix", langGerman, " Tag", " Tage"},
    {"TfrmOptions", "seUpdateInterval.Suffix", langFrench, " jour", " jours"},
    {"TfrmOptions", "seUpdateInterval.Suffix", langSpanish, " día", " días"},
    {"TfrmOptions", "seUpdateInterval.Suffix", langDutch, " dag", " dagen"},
    {"TfrmOptions", "nbMaxAge.Suffix", langEnglish, " day", " days"},
    {"TfrmOptions", "nbMaxAge.Suffix", langGerman, " Tag", " Tage"},
    {"TfrmOptions", "nbMaxAge.Suffix", langFrench, " jour", " jours"},
    {"TfrmOptions", "nbMaxAge.Suffix", langSpanish, " día", " días"},
    {"TfrmOptions", "nbMaxAge.Suffix", langDutch, " dag", " dagen"},
    {"TfrmOptions", "nbMinAge.Suffix", langEnglish, " day", " days"},
    {"TfrmOptions", "nbMinAge.Suffix", langGerman, " Tag", " Tage"},
    {"TfrmOptions", "nbMinAge.Suffix", langFrench, " jour", " jours"},
    {"TfrmOptions", "nbMinAge.Suffix", langSpanish, " día", " días"},
    {"TfrmOptions", "nbMinAge.Suffix", langDutch, " dag", " dagen"},
    {"TfrmNewModPasswd", "txtDifferences", langEnglish, "1 difference", "3 differences"},
    {"TfrmNewModPasswd", "txtDifferences", langGerman, "1 Unterschied", "3 Unterschiede"},
    {"TfrmNewModPasswd", "txtDifferences", langFrench, "1 différence", "3 différences"},
    {"TfrmNewModPasswd", "txtDifferences", langSpanish, "1 diferencia", "3 diferencias"},
    {"TfrmNewModPasswd", "txtDifferences", langDutch, "1 verschil", "3 verschillen"},
    {"TfrmNewModPasswd", "txtAttachmentsDeleted", langEnglish, "1 attachment will", "3 attachments will"},
    {"TfrmNewModPasswd", "txtAttachmentsDeleted", langGerman, "1 Anhang wird gelöscht.", "3 Anhänge werden gelöscht."},
    {"TfrmNewModPasswd", "txtAttachmentsDeleted", langFrench, "1 pièce jointe sera supprimée.", "3 pièces jointes seront supprimées."},
    {"TfrmNewModPasswd", "txtAttachmentsDeleted", langSpanish, "Se eliminará 1 archivo adjunto.", "Se eliminarán 3 archivos adjuntos."},
    {"TfrmNewModPasswd", "txtAttachmentsDeleted", langDutch, "1 bijlage wordt verwijderd.", "3 bijlagen worden verwijderd."},
    {"TfrmNewModPasswd", "txtAttachmentsSaved", langEnglish, "1 attachment has been", "3 attachments have been"},
    {"TfrmNewModPasswd", "txtAttachmentsSaved", langGerman, "1 Anhang wurde auf", "3 Anhänge wurden auf"},
    {"TfrmNewModPasswd", "txtAttachmentsSaved", langFrench, "1 pièce jointe a été enregistrée sur", "3 pièces jointes ont été enregistrées sur"},
    {"TfrmNewModPasswd", "txtAttachmentsSaved", langSpanish, "Se ha guardado 1 archivo adjunto en", "Se han guardado 3 archivos adjuntos en"},
    {"TfrmNewModPasswd", "txtAttachmentsSaved", langDutch, "1 bijlage is op", "3 bijlagen zijn op"},
    {"TfrmNewModPasswd", "txtFilesDeleted", langEnglish, "1 file will", "3 files will"},
    {"TfrmNewModPasswd", "txtFilesDeleted", langGerman, "1 Datei wird gelöscht.", "3 Dateien werden gelöscht."},
    {"TfrmNewModPasswd", "txtFilesDeleted", langFrench, "1 fichier sera supprimé.", "3 fichiers seront supprimés."},
    {"TfrmNewModPasswd", "txtFilesDeleted", langSpanish, "Se eliminará 1 archivo.", "Se eliminarán 3 archivos."},
    {"TfrmNewModPasswd", "txtFilesDeleted", langDutch, "1 bestand wordt verwijderd.", "3 bestanden worden verwijderd."},
    {"TfrmNewModPasswd", "txtFilesErased", langEnglish, "1 file has been", "3 files have been"},
    {"TfrmNewModPasswd", "txtFilesErased", langGerman, "1 Datei wurde vom", "3 Dateien wurden vom"},
    {"TfrmNewModPasswd", "txtFilesErased", langFrench, "1 fichier a été supprimé du", "3 fichiers ont été supprimés du"},
    {"TfrmNewModPasswd", "txtFilesErased", langSpanish, "Se ha eliminado 1 archivo del", "Se han eliminado 3 archivos del"},
    {"TfrmNewModPasswd", "txtFilesErased", langDutch, "1 bestand is van", "3 bestanden zijn van"},
    {"TfrmNewModPasswd", "txtCharacters", langEnglish, "1 character", "3 characters"},
    {"TfrmNewModPasswd", "txtCharacters", langGerman, "1 Zeichen", "3 Zeichen"},
    {"TfrmNewModPasswd", "txtCharacters", langFrench, "1 caractère", "3 caractères"},
    {"TfrmNewModPasswd", "txtCharacters", langSpanish, "1 carácter", "3 caracteres"},
    {"TfrmNewModPasswd", "txtCharacters", langDutch, "1 teken", "3 tekens"},
    {"TfrmChangeType", "txtObjects", langEnglish, "1 object", "3 objects"},
    {"TfrmChangeType", "txtObjects", langGerman, "1 Objekt", "3 Objekte"},
    {"TfrmChangeType", "txtObjects", langFrench, "1 objet", "3 objets"},
    {"TfrmChangeType", "txtObjects", langSpanish, "1 objeto", "3 objetos"},
    {"TfrmChangeType", "txtObjects", langDutch, "1 object", "3 objecten"},
    {"TfrmMultipleObjects", "txtObjects", langEnglish, "1 object", "3 objects"},
    {"TfrmMultipleObjects", "txtObjects", langGerman, "1 Objekt", "3 Objekte"},
    {"TfrmMultipleObjects", "txtObjects", langFrench, "1 objet", "3 objets"},
    {"TfrmMultipleObjects", "txtObjects", langSpanish, "1 objeto", "3 objetos"},
    {"TfrmMultipleObjects", "txtObjects", langDutch, "1 object", "3 objecten"},
    {"TfrmTANEditor", "IDS_4", langEnglish, "There is 1 new TAN in", "There are 3 new TANs in"},
    {"TfrmTANEditor", "IDS_4", langGerman, "Es ist 1 neue TAN im", "Es sind 3 neue TANs im"},
    {"TfrmTANEditor", "IDS_4", langFrench, "y a 1 nouveau TAN en", "y a 3 nouveaux TAN en"},
    {"TfrmTANEditor", "IDS_4", langSpanish, "Hay 1 TAN nuevo en", "Hay 3 TAN nuevos en"},
    {"TfrmTANEditor", "IDS_4", langDutch, "Er staat 1 nieuwe TAN in", "Er staan 3 nieuwe TAN's in"},
    {"TfrmExternalFiles", "IDS_0", langEnglish, "1 file could", "3 files could"},
    {"TfrmExternalFiles", "IDS_0", langGerman, "1 Datei konnte nicht", "3 Dateien konnten nicht"},
    {"TfrmExternalFiles", "IDS_0", langFrench, "Impossible d'effacer 1 fichier\u00A0!", "Impossible d'effacer 3 fichiers\u00A0!"},
    {"TfrmExternalFiles", "IDS_0", langSpanish, "No se pudo borrar 1 archivo.", "No se pudieron borrar 3 archivos."},
    {"TfrmExternalFiles", "IDS_0", langDutch, "1 bestand kon niet", "3 bestanden konden niet"},
    {"TfrmExternalFiles", "IDS_3", langEnglish, "1 file has been", "3 files have been"},
    {"TfrmExternalFiles", "IDS_3", langGerman, "1 Datei wurde erfolgreich", "3 Dateien wurden erfolgreich"},
    {"TfrmExternalFiles", "IDS_3", langFrench, "1 fichier chiffré avec", "3 fichiers chiffrés avec"},
    {"TfrmExternalFiles", "IDS_3", langSpanish, "Se ha cifrado correctamente 1 archivo.", "Se han cifrado correctamente 3 archivos."},
    {"TfrmExternalFiles", "IDS_3", langDutch, "Er is 1 bestand versleuteld.", "Er zijn 3 bestanden versleuteld."},
    {"TfrmExternalFiles", "IDS_4", langEnglish, "1 file has been", "3 files have been"},
    {"TfrmExternalFiles", "IDS_4", langGerman, "1 Datei wurde erfolgreich", "3 Dateien wurden erfolgreich"},
    {"TfrmExternalFiles", "IDS_4", langFrench, "1 fichier déchiffré avec", "3 fichiers déchiffrés avec"},
    {"TfrmExternalFiles", "IDS_4", langSpanish, "Se ha descifrado correctamente 1 archivo.", "Se han descifrado correctamente 3 archivos."},
    {"TfrmExternalFiles", "IDS_4", langDutch, "Er is 1 bestand ontsleuteld.", "Er zijn 3 bestanden ontsleuteld."},
    {"TfrmExternalFiles", "IDS_10", langEnglish, "1 file has been", "3 files have been"},
    {"TfrmExternalFiles", "IDS_10", langGerman, "1 Datei wurde erfolgreich", "3 Dateien wurden erfolgreich"},
    {"TfrmExternalFiles", "IDS_10", langFrench, "1 fichier effacé avec", "3 fichiers effacés avec"},
    {"TfrmExternalFiles", "IDS_10", langSpanish, "Se ha borrado correctamente 1 archivo.", "Se han borrado correctamente 3 archivos."},
    {"TfrmExternalFiles", "IDS_10", langDutch, "Er is 1 bestand veilig", "Er zijn 3 bestanden veilig"},
    {"TfrmCreateSharedLink", "txtSelectSupervisors", langEnglish, "at least 1 supervisor to", "at least 3 supervisors to"},
    {"TfrmCreateSharedLink", "txtSelectSupervisors", langGerman, "Sie mindestens 1 Vorgesetzten aus,", "Sie mindestens 3 Vorgesetzte aus,"},
    {"TfrmCreateSharedLink", "txtSelectSupervisors", langFrench, "au moins 1 superviseur pour", "au moins 3 superviseurs pour"},
    {"TfrmCreateSharedLink", "txtSelectSupervisors", langSpanish, "al menos 1 supervisor para", "al menos 3 supervisores para"},
    {"TfrmCreateSharedLink", "txtSelectSupervisors", langDutch, "ten minste 1 supervisor om", "ten minste 3 supervisors om"},
    {"TfrmApproveSharedLink", "txtQuorum", langEnglish, "This secret requires approval from the designated supervisor.", "This secret requires approval from 3 of 3 designated supervisors."},
    {"TfrmApproveSharedLink", "txtQuorum", langGerman, "Dieses Geheimnis muss vom festgelegten Vorgesetzten genehmigt werden.", "Dieses Geheimnis muss von 3 der 3 festgelegten Vorgesetzten genehmigt werden."},
    {"TfrmApproveSharedLink", "txtQuorum", langFrench, "Ce secret doit être approuvé par le superviseur désigné.", "Ce secret doit être approuvé par 3 des 3 superviseurs désignés."},
    {"TfrmApproveSharedLink", "txtQuorum", langSpanish, "Este secreto requiere la aprobación del supervisor designado.", "Este secreto requiere la aprobación de 3 de los 3 supervisores designados."},
    {"TfrmApproveSharedLink", "txtQuorum", langDutch, "Dit geheim moet worden goedgekeurd door de aangewezen supervisor.", "Dit geheim moet worden goedgekeurd door 3 van de 3 aangewezen supervisors."},
    {"TfrmOpenSharedLink", "txtTimes", langEnglish, "up to 1 time.", "up to 3 times."},
    {"TfrmOpenSharedLink", "txtTimes", langGerman, "bis zu 1 Mal öffnen.", "bis zu 3 Mal öffnen."},
    {"TfrmOpenSharedLink", "txtTimes", langFrench, "secret jusqu'à 1 fois.", "secret jusqu'à 3 fois."},
    {"TfrmOpenSharedLink", "txtTimes", langSpanish, "secreto hasta 1 vez.", "secreto hasta 3 veces."},
    {"TfrmOpenSharedLink", "txtTimes", langDutch, "geheim maximaal 1 keer openen.", "geheim maximaal 3 keer openen."},
    {"TfrmSyncFiles", "txtCount", langEnglish, "1 difference found", "3 differences found"},
    {"TfrmSyncFiles", "txtCount", langGerman, "1 Unterschied gefunden", "3 Unterschiede gefunden"},
    {"TfrmSyncFiles", "txtCount", langFrench, "1 différence trouvée", "3 différences trouvées"},
    {"TfrmSyncFiles", "txtCount", langSpanish, "1 diferencia encontrada", "3 diferencias encontradas"},
    {"TfrmSyncFiles", "txtCount", langDutch, "1 verschil gevonden", "3 verschillen gevonden"},
    {"TfrmSelectPassword", "txtAutoClose", langEnglish, "automatically in 1 second", "automatically in 3 seconds"},
    {"TfrmSelectPassword", "txtAutoClose", langGerman, "automatisch in 1 Sekunde schließen", "automatisch in 3 Sekunden schließen"},
    {"TfrmSelectPassword", "txtAutoClose", langFrench, "dialogue dans 1 seconde", "dialogue dans 3 secondes"},
    {"TfrmSelectPassword", "txtAutoClose", langSpanish, "diálogo en 1 segundo", "diálogo en 3 segundos"},
    {"TfrmSelectPassword", "txtAutoClose", langDutch, "sluiten over 1 seconde", "sluiten over 3 seconden"},
    {"flPasswordPolicy", "txtTooShort", langEnglish, "at least 1 character.", "at least 3 characters."},
    {"flPasswordPolicy", "txtTooShort", langGerman, "Sie mindestens 1 Zeichen.", "Sie mindestens 3 Zeichen."},
    {"flPasswordPolicy", "txtTooShort", langFrench, "au moins 1 caractère.", "au moins 3 caractères."},
    {"flPasswordPolicy", "txtTooShort", langSpanish, "al menos 1 carácter.", "al menos 3 caracteres."},
    {"flPasswordPolicy", "txtTooShort", langDutch, "ten minste 1 teken.", "ten minste 3 tekens."},
    {"flPasswordPolicy", "txtDoesNotComply", langEnglish, "Please make sure it includes characters from the following group:", "Please make sure it includes characters from each of the following 3 groups:"},
    {"flPasswordPolicy", "txtDoesNotComply", langGerman, "dass es Zeichen aus der folgenden Zeichengruppe enthält:", "dass es Zeichen aus jeder der folgenden 3 Zeichengruppen enthält:"},
    {"flPasswordPolicy", "txtDoesNotComply", langFrench, "Veillez à ce qu'il contienne des caractères du groupe suivant\u00A0:", "Veillez à ce qu'il contienne des caractères de chacun des 3 groupes suivants\u00A0:"},
    {"flPasswordPolicy", "txtDoesNotComply", langSpanish, "Asegúrese de que incluya caracteres del siguiente grupo:", "Asegúrese de que incluya caracteres de cada uno de los siguientes 3 grupos:"},
    {"flPasswordPolicy", "txtDoesNotComply", langDutch, "Zorg dat het tekens uit de volgende tekengroep bevat:", "Zorg dat het tekens uit elk van de volgende 3 tekengroepen bevat:"},
    {"TFlCloudStorage", "txtDownloadEnded", langEnglish, "ended after 1 of 1 byte.", "ended after 3 of 3 bytes."},
    {"TFlCloudStorage", "txtDownloadEnded", langGerman, "endete nach 1 von 1 Byte.", "endete nach 3 von 3 Bytes."},
    {"TFlCloudStorage", "txtDownloadEnded", langFrench, "arrêté après 1 octet sur 1.", "arrêté après 3 octets sur 3."},
    {"TFlCloudStorage", "txtDownloadEnded", langSpanish, "terminó tras 1 de 1 byte.", "terminó tras 3 de 3 bytes."},
    {"TFlCloudStorage", "txtDownloadEnded", langDutch, "stopte na 1 van 1 byte.", "stopte na 3 van 3 bytes."},
    {"TFlCloudStorage", "txtSizeMismatch", langEnglish, "server stored 1 byte instead of the 1 byte of", "server stored 3 bytes instead of the 3 bytes of"},
    {"TFlCloudStorage", "txtSizeMismatch", langGerman, "Server hat 1 Byte statt des 1 Bytes der", "Server hat 3 Bytes statt der 3 Bytes der"},
    {"TFlCloudStorage", "txtSizeMismatch", langFrench, "a enregistré 1 octet au lieu du 1 octet du", "a enregistré 3 octets au lieu des 3 octets du"},
    {"TFlCloudStorage", "txtSizeMismatch", langSpanish, "servidor guardó 1 byte en lugar del 1 byte del", "servidor guardó 3 bytes en lugar de los 3 bytes del"},
    {"TFlCloudStorage", "txtSizeMismatch", langDutch, "server heeft 1 byte opgeslagen in plaats van de 1 byte van", "server heeft 3 bytes opgeslagen in plaats van de 3 bytes van"},
    {"TfrmSecurityCheck", "txtBits", langEnglish, "1 bit", "3 bits"},
    {"TfrmSecurityCheck", "txtBits", langGerman, "1 Bit", "3 Bit"},
    {"TfrmSecurityCheck", "txtBits", langFrench, "1 bit", "3 bits"},
    {"TfrmSecurityCheck", "txtBits", langSpanish, "1 bit", "3 bits"},
    {"TfrmSecurityCheck", "txtBits", langDutch, "1 bit", "3 bits"},
};
// clang-format on

TEST(CountedTexts, EveryCountedTextReadsForOneAndThreeAsTheTableSays)
{
    // Nested containers: language, then section, then id, then the text with its choices still
    // unread. The value() calls below give an empty result for an unknown key instead of failing,
    // so a wrong key in a row ends as an empty text.
    const auto& texts = LanguageData().Builtin().Texts;
    // Remembers which combinations the table covers. The second loop looks its own labels up here,
    // so both loops must build the label in exactly the same way; a change to one format alone
    // would report every counted text as having no row.
    QSet<QString> rows;
    // Findings are gathered instead of asserted one by one, so that a single run lists all texts
    // to be corrected in all languages.
    QStringList problems;
    for (const TCountedForms& f : kForms) {
        const QString where = QStringLiteral("[%1] %2 in %3")
                                  .arg(QLatin1String(f.Section), QLatin1String(f.Id),
                                       QLatin1String(kLanguageNames[f.Language]));
        // Entered before the check below, so the set describes the table as written, whether or
        // not the row turns out to be valid. A row given twice leaves one entry here, though its
        // words are compared twice.
        rows.insert(where);
        // Guards the opposite direction to the second loop: here a row must belong to a counted
        // text, there a counted text must have its rows. Together they keep the table and
        // CountedTexts() in step when a text is added, renamed or dropped. The words of a row that
        // fails here are not compared.
        if (!IsCountedText(QLatin1String(f.Section), QLatin1String(f.Id))) {
            problems << where + QStringLiteral(": not a counted text");
            continue;
        }
        const QString text = texts.value(f.Language).value(QLatin1String(f.Section)).value(QLatin1String(f.Id));
        // Pairs each count with its column, so one loop body serves both. One exercises the
        // singular form and three the plural. For IDS_926 in English the two turns look for
        // "permanently delete this item?" and "permanently delete these 3 items?".
        for (const auto& [n, words] : {std::pair{1, f.One}, std::pair{3, f.Three}}) {
            const QString shown = ShownFor(text, f.Language, n);
            // The words are decoded as UTF-8, unlike the ids above, because they hold umlauts,
            // accents and no-break spaces that a Latin-1 reading would turn into other characters.
            // An empty text contains none of the expected words, so an unknown key is reported
            // here as well. In the message, shown and the words go in through one arg() call,
            // which keeps a percent sign inside the first from being taken for a place of the
            // second.
            if (!shown.contains(QString::fromUtf8(words)))
                problems << QStringLiteral("%1 for %2: \"%3\" lacks \"%4\"").arg(where).arg(n).arg(shown, QString::fromUtf8(words));
        }
    }
    // A row for each counted text in each language.
    for (const TCountedText& t : CountedTexts())
        for (int language = langEnglish; language <= langDutch; ++language) {
            // The loop counts from langEnglish to langDutch and so relies on these constants being
            // consecutive, with the five languages of the table between them. A new language
            // outside that range would not be asked for here.
            const QString where = QStringLiteral("[%1] %2 in %3")
                                      .arg(QLatin1String(t.Section), QLatin1String(t.Id),
                                           QLatin1String(kLanguageNames[language]));
            if (!rows.contains(where))
                problems << where + QStringLiteral(": no row in the table");
        }
    // Prints the number of findings and then one per line. The list keeps the order of the table,
    // followed by the combinations without a row, so a finding can be traced back to its place.
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();
}

// ---- What no rendering may show, whatever its wording.

// A negation word of the language (a form that drops it says the opposite of the other).
bool HasNegation(const QString& text, int language)
{
    // Compiled once per language. In English "n't" stands outside the group that begins with a
    // word boundary, because in "don't" a letter precedes the n and no boundary lies there. German
    // "kein\w*" takes in the endings, so "keinem" and "keine" count, and the French "n'" is the
    // shortened "ne" before a vowel.
    static const QHash<int, QRegularExpression> negations{
        {langEnglish, QRegularExpression(QStringLiteral("\\b(?:not|no|never|none|cannot)\\b|n't\\b"))},
        {langGerman, QRegularExpression(QStringLiteral("\\b(?:nicht|kein\\w*|nie|niemals)\\b"))},
        {langFrench, QRegularExpression(QStringLiteral("\\b(?:ne|pas|aucun|aucune|jamais)\\b|\\bn'"))},
        {langSpanish, QRegularExpression(QStringLiteral("\\b(?:no|ningun\\w*|ninguna|nunca)\\b"))},
        {langDutch, QRegularExpression(QStringLiteral("\\b(?:niet|geen|nooit)\\b"))},
    };
    // A copy, because the shared patterns are const and the options are set afterwards. A language
    // without an entry would get an empty pattern, which matches every text; both forms would then
    // count as negated and no difference would show.
    QRegularExpression re = negations.value(language);
    // Case is ignored so that a negation opening a sentence counts, as in Spanish "No se pudo
    // borrar". With Unicode properties \b and \w treat letters such as é, ñ and ü as parts of a
    // word; without them a boundary would fall inside a word next to such a letter, and the rest
    // of it could pass for a negation.
    re.setPatternOptions(QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Tells only whether there is a negation, not how many. Forms may therefore negate in
    // different words: German "nicht mit dem zuletzt verwendeten" and "mit keinem der 3" both give
    // true and agree.
    return re.match(text).hasMatch();
}

// Word sequences that do not agree with the count that follows them or that the language always
// contracts: a demonstrative before "1" (the single item reads "this item"), a plural article
// before "1", and "de el".
const QHash<int, QStringList>& Disagreements()
{
    // Most entries end in "1 " with its space, so that a longer number beginning with 1 does not
    // match, and " de el " has spaces on both sides so that "de ella" passes. Articles that do
    // suit a single thing are left out on purpose of the check: French "au lieu du 1 octet" and
    // Spanish "en lugar del 1 byte" are wanted by the table, whereas "des 1 " and "los 1 " are
    // refused.
    static const QHash<int, QStringList> wrong{
        {langEnglish, {"this 1 ", "these 1 "}},
        {langGerman, {"diesen 1 ", "diese 1 ", "dieses 1 ", "dieser 1 "}},
        {langFrench, {"des 1 ", "cet 1 ", "ces 1 ", "cette 1 ", "ce 1 ", " de le ", " de les ", " à le ", " à les "}},
        {langSpanish, {" de el ", " a el ", "este 1 ", "estos 1 ", "esta 1 ", "estas 1 ", "los 1 ", "las 1 "}},
        {langDutch, {"dit 1 ", "deze 1 "}},
    };
    // The table is static, so the reference stays valid after the return and callers may use it
    // without copying the whole table.
    return wrong;
}

// Every problem of the renderings of the counted texts of data: "[Section] id in Language: what".
QStringList RenderingProblems(const TLangFileData& data)
{
    QStringList problems;
    for (int language = langEnglish; language <= langDutch; ++language) {
        // Held in a named variable because value() returns a copy. Asking for it once for cbegin()
        // and again for cend() would give iterators of two different containers, and the loop
        // would have no valid end.
        const auto texts = data.Texts.value(language);
        for (auto section = texts.cbegin(); section != texts.cend(); ++section)
            for (auto text = section->cbegin(); text != section->cend(); ++text) {
                // Other texts are passed over: they have no count to agree with, and a brace in
                // them need not be the start of a choice.
                if (!IsCountedText(section.key(), text.key()))
                    continue;
                // Ends in a colon and a space, so each finding is simply added to it. The test
                // with deliberately wrong texts searches for pieces such as "txtEmptyBin in
                // English: "this 1"", so the layout of this label and of the findings is part of
                // what that test relies on.
                const QString where = QStringLiteral("[%1] %2 in %3: ")
                                          .arg(section.key(), text.key(), QLatin1String(kLanguageNames[language]));
                const QString one = ShownFor(text.value(), language, 1);
                const QString three = ShownFor(text.value(), language, 3);
                // Compares the two answers, not the words. Both forms may negate or neither may;
                // only a difference is reported. For "{mit dem zuletzt verwendeten|mit keinem der
                // %d zuletzt verwendeten}" the form for one has no negation while the form for
                // three has "keinem", so the single form would say the opposite. It is reported
                // once for the pair, hence outside the loop below.
                if (HasNegation(one, language) != HasNegation(three, language))
                    problems << where + QStringLiteral("one form drops the negation: \"%1\" / \"%2\"").arg(one, three);
                // Both forms are searched. The entries that end in "1 " can match only the
                // rendering for one, but a contraction such as " de el " or a leftover brace may
                // stand in either of them.
                for (const QString& shown : {one, three}) {
                    // A space is put in front of the text before the search, so that entries
                    // beginning with a space also match at its very start; "de el" as the opening
                    // words would otherwise be missed. The entry is trimmed for the message, which
                    // is why the expected findings read "de el" and "des 1" without the outer
                    // spaces.
                    for (const QString& w : Disagreements().value(language))
                        if ((QLatin1Char(' ') + shown).contains(w))
                            problems << where + QStringLiteral("\"%1\" in \"%2\"").arg(w.trimmed(), shown);
                    // Once the forms are chosen no brace should be left. One that remains points
                    // to a choice ChooseCountForms did not resolve, and the user would see its raw
                    // syntax. A counted text can therefore not show a literal brace without being
                    // reported here.
                    if (shown.contains(u'{') || shown.contains(u'}'))
                        problems << where + QStringLiteral("a choice left unread: \"%1\"").arg(shown);
                }
            }
    }
    // Sorted so that the list reads the same on every run, whatever order the containers give
    // their keys in. The label leads each finding, so findings for one text stay together.
    problems.sort();
    return problems;
}

TEST(CountedTexts, NoFormDropsANegationOrKeepsAnArticleThatDisagreesWithItsCount)
{
    // Runs the checks on the texts built into the program. Data without any counted text would
    // give an empty list as well; the table test covers that case, since it demands words from
    // each row.
    const QStringList problems = RenderingProblems(LanguageData().Builtin());
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();
}

// ---- A total of one: rendered with every count 1, no text says "1 of 1" in its language's words;
// the form for one names the single thing ("from the designated supervisor").

// "N of N" and its equivalents for one N, with the words that may stand between ("of the
// following 1").
QRegularExpression AllOfAll(int language, int n)
{
    // Each "#" stands for the number and is filled in below. The words between are optional, so "1
    // of 1", "1 of the 1" and "1 of the following 1" all match in English. A noun in between
    // breaks the match: French "1 octet sur 1" is not found. In Spanish "de" comes before "de los"
    // among the choices, but the search goes back and tries the longer one when no number follows.
    static const QHash<int, QString> patterns{
        {langEnglish, QStringLiteral("\\b# of (?:the )?(?:following )?#\\b")},
        {langGerman, QStringLiteral("\\b# (?:des|der|von)(?: folgenden)? #\\b")},
        {langFrench, QStringLiteral("\\b# (?:du|des|de|sur)(?: suivants?)? #\\b")},
        {langSpanish, QStringLiteral("\\b# (?:del|de|de los|de las)(?: siguientes?)? #\\b")},
        {langDutch, QStringLiteral("\\b# van (?:de )?(?:volgende )?#\\b")},
    };
    // Replaces both places with the same number: for English and 1 the pattern starts with "\b1
    // of" and ends with "1\b". The boundaries keep "1 of 10" and "11 of 1" from matching. The
    // caller chooses the number, as the group texts are also checked with 2, 3 and 4.
    return QRegularExpression(QString(patterns.value(language)).replace(u'#', QString::number(n)));
}

// Texts whose counts never meet: a download that stopped short of its size has fewer bytes than
// its total, so "1 of 1" cannot be shown.
bool CountsNeverMeet(const QString& section, const QString& id)
{
    // Section and id must both fit, so a text of the same id elsewhere is still checked. The
    // exception counts for OneOfOneProblems alone: the table test renders this text with equal
    // counts like the others and expects "ended after 1 of 1 byte." there.
    return section == QLatin1String("TFlCloudStorage") && id == QLatin1String("txtDownloadEnded");
}

// Renders each counted text with all its counts set to 1 and reports those in which AllOfAll still
// finds a part-of-total phrase. Only the count of one is looked at, because equal larger counts
// are legitimate in some texts: the table wants "3 of 3 designated supervisors" from txtQuorum.
QStringList OneOfOneProblems(const TLangFileData& data)
{
    QStringList problems;
    for (int language = langEnglish; language <= langDutch; ++language) {
        // One named copy again supplies both ends of the iteration, as in RenderingProblems.
        const auto texts = data.Texts.value(language);
        for (auto section = texts.cbegin(); section != texts.cend(); ++section)
            for (auto text = section->cbegin(); text != section->cend(); ++text) {
                if (!IsCountedText(section.key(), text.key()) || CountsNeverMeet(section.key(), text.key()))
                    continue;
                const QString one = ShownFor(text.value(), language, 1);
                // Takes the first match only, so a text yields at most one finding per language,
                // and the exact total in the test below can be relied on. The message quotes the
                // matched phrase before the whole text, for example "1 van de 1", which lets the
                // test look for the phrase by itself.
                if (const auto m = AllOfAll(language, 1).match(one); m.hasMatch())
                    problems << QStringLiteral("[%1] %2 in %3: \"%4\" in \"%5\"")
                                    .arg(section.key(), text.key(), QLatin1String(kLanguageNames[language]),
                                         m.captured(), one);
            }
    }
    // Gives the findings a fixed order that does not depend on how the containers iterate.
    problems.sort();
    return problems;
}

TEST(CountedTexts, NoTextWithAllCountsOneReadsOneOfOne)
{
    // The first half of the test: the built-in texts must pass. The second half feeds in texts
    // that must not, which shows that an empty list here comes from sound wording and not from
    // patterns that match nothing.
    const QStringList problems = OneOfOneProblems(LanguageData().Builtin());
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();

    // The former quorum and group texts are refused in every language, their mended forms pass.
    const TLangFileData old = ParseLanguageFile(
        "FLSIB 1\n[TfrmApproveSharedLink]\n"
        "txtQuorum.1=This secret requires approval from %1 of %2 designated {2:supervisor|supervisors}.\n"
        "txtQuorum.2=Dieses Geheimnis muss von %1 {2:des|der} %2 festgelegten Vorgesetzten genehmigt werden.\n"
        "txtQuorum.3=Ce secret doit être approuvé par %1 {2:du|des} %2 {2:superviseur désigné|superviseurs désignés}.\n"
        "txtQuorum.4=Este secreto requiere la aprobación de %1 {2:del|de los} %2 {2:supervisor|supervisores}.\n"
        "txtQuorum.5=Dit geheim moet worden goedgekeurd door %1 van de %2 {2:aangewezen supervisor|supervisors}.\n"
        "[flPasswordPolicy]\n"
        "txtDoesNotComply.1=Please make sure it includes at least %1 of the following %2 {2:group|groups} of characters:\n"
        "txtDoesNotComply.4=Asegúrese de que incluya al menos %1 {2:del siguiente|de los siguientes} %2 {2:grupo|grupos}:\n"
        "[TdmStorage]\n"
        "strsMasterPasswordMustInclude.2=- es enthält mindestens %d der folgenden %d {2:Zeichengruppe|Zeichengruppen}:\n"
        "strsMasterPasswordMustInclude.5=- het bevat minstens %d van de volgende %d {2:tekengroep|tekengroepen}:\n");
    // The digit after the last dot of a key is the language, from 1 for English to 5 for Dutch.
    // With every count 1, "%1 {2:des|der} %2" becomes "1 des 1", and "%1 {2:del siguiente|de los
    // siguientes} %2" becomes "1 del siguiente 1". The strsMasterPasswordMustInclude lines do the
    // same with "%d" in place of numbered places.
    const QStringList refused = OneOfOneProblems(old);
    // Each piece names the id, the language and the phrase found, so a finding for the right text
    // but with another phrase does not count. Exactly one is wanted: none means the pattern of
    // that language let the phrase through, two that a text was reported twice.
    for (const char* id : {"txtQuorum in English: \"1 of 1\"", "txtQuorum in German: \"1 des 1\"",
                           "txtQuorum in French: \"1 du 1\"", "txtQuorum in Spanish: \"1 del 1\"",
                           "txtQuorum in Dutch: \"1 van de 1\"", "txtDoesNotComply in English: \"1 of the following 1\"",
                           "txtDoesNotComply in Spanish: \"1 del siguiente 1\"",
                           "strsMasterPasswordMustInclude in German: \"1 der folgenden 1\"",
                           "strsMasterPasswordMustInclude in Dutch: \"1 van de volgende 1\""})
        EXPECT_EQ(refused.filter(QString::fromUtf8(id)).size(), 1) << id << "\n" << refused.join(u'\n').toStdString();
    // Five languages of txtQuorum, two of txtDoesNotComply and two of
    // strsMasterPasswordMustInclude make nine. Together with the loop above this shows that
    // nothing else was reported. A text added to the sample needs its own entry there and a higher
    // total here.
    EXPECT_EQ(refused.size(), 9) << refused.join(u'\n').toStdString();
}

// ---- A part of a total: the texts that ask for some of the groups listed below them.

// A counted text of a part (first count) of a total (second) as shown: "%1" and the first "%d" the
// part, "%2" and the second "%d" the total.
QString ShownForPart(const QString& text, int language, qint64 part, qint64 total)
{
    // Unlike ShownFor, which gives every count the same value, this passes two different ones, so
    // a text can be read for "at least 1 of 2". The order matters: a choice marked "{2:" goes by
    // the second count, the total.
    QString out = ChooseCountForms(text, {part, total}, language);
    // Numbered places are filled by name, so a language may put the total before the part. The
    // inserted digits bring in no percent sign, so the second replacement cannot touch what the
    // first has written.
    out.replace(QLatin1String("%1"), QString::number(part)).replace(QLatin1String("%2"), QString::number(total));
    // Plain "%d" places carry no number and are filled from left to right. The part replaces the
    // first one, and the next search from the start then finds what was the second: 2 and 4 turn
    // "at least %d of the following %d" into "at least 2 of the following 4". When the chosen form
    // has fewer places, indexOf gives -1 and the turn does nothing. A form with a single "%d"
    // receives the part, which is equally right when all are needed, as both numbers are then the
    // same.
    for (const qint64 n : {part, total})
        if (const qsizetype at = out.indexOf(QLatin1String("%d")); at >= 0)
            out.replace(at, 2, QString::number(n));
    return out;
}

// The group texts as each language says them: all of N groups, and some of them.
struct TPartForms {
    // Section and Id address the text in the same way as in TCountedForms, and again have to match
    // the language data exactly.
    const char* Section;
    const char* Id;
    // Also selects the AllOfAll pattern by which the text is checked for "N of N", besides the
    // text and the name in messages.
    int Language;
    // With part and total equal the number may appear only once, as in "each of the following 2
    // groups"; "2 of the following 2" is refused by the pattern check.
    const char* AllOfTwo;  // 2 of 2 groups
    // The part is one and the total two, so this column shows that the noun follows the total: "1
    // of the following 2 groups", not "group".
    const char* OneOfTwo;  // at least 1 of 2
    // The two numbers differ and neither is one, so the wording is plural throughout and an
    // exchange of part and total would show at once as "4 of the following 2".
    const char* TwoOfFour; // at least 2 of 4
};

// clang-format off
const TPartForms kPartForms[] = {
    {"TdmStorage", "strsMasterPasswordMustInclude", langEnglish, "- it includes characters from each of the following 2 groups:", "- it includes characters from at least 1 of the following 2 groups:", "- it includes characters from at least 2 of the following 4 groups:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langGerman, "- es enthält Zeichen aus jeder der folgenden 2 Zeichengruppen:", "- es enthält Zeichen aus mindestens 1 der folgenden 2 Zeichengruppen:", "- es enthält Zeichen aus mindestens 2 der folgenden 4 Zeichengruppen:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langFrench, "- il comprend des caractères de chacun des 2 groupes suivants\u00A0:", "- il comprend des caractères d'au moins 1 des 2 groupes suivants\u00A0:", "- il comprend des caractères d'au moins 2 des 4 groupes suivants\u00A0:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langSpanish, "- incluye caracteres de cada uno de los siguientes 2 grupos:", "- incluye caracteres de al menos 1 de los siguientes 2 grupos:", "- incluye caracteres de al menos 2 de los siguientes 4 grupos:"},
    {"TdmStorage", "strsMasterPasswordMustInclude", langDutch, "- het bevat tekens uit elk van de volgende 2 tekengroepen:", "- het bevat tekens uit ten minste 1 van de volgende 2 tekengroepen:", "- het bevat tekens uit ten minste 2 van de volgende 4 tekengroepen:"},
    {"flPasswordPolicy", "txtDoesNotComply", langEnglish, "Please make sure it includes characters from each of the following 2 groups:", "Please make sure it includes characters from at least 1 of the following 2 groups:", "Please make sure it includes characters from at least 2 of the following 4 groups:"},
    {"flPasswordPolicy", "txtDoesNotComply", langGerman, "dass es Zeichen aus jeder der folgenden 2 Zeichengruppen enthält:", "dass es Zeichen aus mindestens 1 der folgenden 2 Zeichengruppen enthält:", "dass es Zeichen aus mindestens 2 der folgenden 4 Zeichengruppen enthält:"},
    {"flPasswordPolicy", "txtDoesNotComply", langFrench, "Veillez à ce qu'il contienne des caractères de chacun des 2 groupes suivants\u00A0:", "Veillez à ce qu'il contienne des caractères d'au moins 1 des 2 groupes suivants\u00A0:", "Veillez à ce qu'il contienne des caractères d'au moins 2 des 4 groupes suivants\u00A0:"},
    {"flPasswordPolicy", "txtDoesNotComply", langSpanish, "Asegúrese de que incluya caracteres de cada uno de los siguientes 2 grupos:", "Asegúrese de que incluya caracteres de al menos 1 de los siguientes 2 grupos:", "Asegúrese de que incluya caracteres de al menos 2 de los siguientes 4 grupos:"},
    {"flPasswordPolicy", "txtDoesNotComply", langDutch, "Zorg dat het tekens uit elk van de volgende 2 tekengroepen bevat:", "Zorg dat het tekens uit ten minste 1 van de volgende 2 tekengroepen bevat:", "Zorg dat het tekens uit ten minste 2 van de volgende 4 tekengroepen bevat:"},
};
// clang-format on

// Every group listed needed (2 of 2, 3 of 3, 4 of 4): no language says "N of the following N";
// some of them needed: the count and the noun's form follow the groups listed.
TEST(CountedTexts, AllGroupsNeededReadAsEachOfThemAndSomeAsTheirCount)
{
    // Works on the built-in texts like the table test, but gives part and total separately. Both
    // kinds of check add to one list, so that a single run shows the findings for all languages.
    const auto& texts = LanguageData().Builtin().Texts;
    QStringList problems;
    for (const TPartForms& f : kPartForms) {
        const QString where = QStringLiteral("[%1] %2 in %3")
                                  .arg(QLatin1String(f.Section), QLatin1String(f.Id),
                                       QLatin1String(kLanguageNames[f.Language]));
        const QString text = texts.value(f.Language).value(QLatin1String(f.Section)).value(QLatin1String(f.Id));
        // Equal counts from two up. One of one is left to OneOfOneProblems and to the table for
        // one and three, where the single group is named without any number.
        for (const int n : {2, 3, 4}) {
            const QString shown = ShownForPart(text, f.Language, n, n);
            // Checks the rule apart from the exact wording: whatever else the text says, the
            // number must not stand on both sides of an "of". "each of the following 3 groups"
            // passes, since no number precedes the "of".
            if (const auto m = AllOfAll(f.Language, n).match(shown); m.hasMatch())
                problems << QStringLiteral("%1: \"%2\" in \"%3\"").arg(where, m.captured(), shown);
        }
        // Each tuple ties a part and a total to the column that describes them. The first repeats
        // the equal case with n = 2, now for its wording: a text that merely avoids "2 of the
        // following 2" would pass the loop above but still has to contain the words of AllOfTwo.
        for (const auto& [part, total, words] : {std::tuple{2, 2, f.AllOfTwo}, std::tuple{1, 2, f.OneOfTwo},
                                                 std::tuple{2, 4, f.TwoOfFour}}) {
            const QString shown = ShownForPart(text, f.Language, part, total);
            // The column need only be contained in the text, so the German entries can begin in
            // the middle of the sentence with "dass es". As in the table test the words are
            // decoded from UTF-8, and the message names both counts, for example "for 2 of 4".
            if (!shown.contains(QString::fromUtf8(words)))
                problems << QStringLiteral("%1 for %2 of %3: \"%4\" lacks \"%5\"")
                                .arg(where).arg(part).arg(total).arg(shown, QString::fromUtf8(words));
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();

    // The former texts, which chose by the total alone, read "3 of the following 3".
    const QString former = QStringLiteral(
        "- it includes {2:characters from the following group|at least %d of the following %d groups of characters}:");
    // Proves that the pattern can fail a text. The total 3 selects the second form, both "%d"
    // places become 3, and "at least 3 of the following 3 groups" matches. It also runs the part
    // of ShownForPart that fills plain places.
    EXPECT_TRUE(AllOfAll(langEnglish, 3).match(ShownForPart(former, langEnglish, 3, 3)).hasMatch());
    // The same proof for German with numbered places: "mindestens %1 der folgenden %2" becomes
    // "mindestens 3 der folgenden 3". With the case above, both ways of filling in the counts are
    // used on a text that must be refused.
    EXPECT_TRUE(AllOfAll(langGerman, 3)
                    .match(ShownForPart(QStringLiteral("dass es {2:Zeichen der folgenden Zeichengruppe|mindestens %1 "
                                                       "der folgenden %2 Zeichengruppen} enthält:"),
                                        langGerman, 3, 3))
                    .hasMatch());
}

// The former texts, each as it was, are refused by the checks above, and their mended forms pass.
TEST(CountedTexts, TheRenderingChecksRefuseTheFormerTexts)
{
    // Seven texts, each with one fault that RenderingProblems has to find. A "\n" ends an entry;
    // literals that end without one are joined with the next, so a long text may run over two
    // source lines. For one, "{this|these} %1 {item|items}" reads "this 1 item", and "de
    // {2:el|los} %2" reads "de el 1".
    const TLangFileData old = ParseLanguageFile(
        "FLSIB 1\n[TdmStorage]\n"
        "strsMasterPasswordHistory.2=- es darf {mit dem zuletzt verwendeten Master-Passwort|mit keinem der %d zuletzt "
        "verwendeten Master-Passwörter} identisch sein;\n"
        "strsMasterPasswordMustInclude.3=- il comprend au moins %d des %d {2:groupe de caractères suivant|groupes de "
        "caractères suivants} :\n"
        "strsMasterPasswordMustInclude.4=- incluye al menos %d de {2:el siguiente|los siguientes} %d {2:grupo|grupos} "
        "de caracteres:\n"
        "[TfrmFileProps]\n"
        "txtEmptyBin.1=Are you sure you want to permanently delete {this|these} %1 {item|items}?\n"
        "txtEmptyBin.2=Möchten Sie {diesen|diese} %1 {Eintrag|Einträge} wirklich endgültig löschen?\n"
        "txtEmptyBin.5=Weet u zeker dat u {dit|deze} %1 {item|items} definitief wilt verwijderen?\n"
        "[TfrmApproveSharedLink]\n"
        "txtQuorum.4=Este secreto requiere la aprobación de %1 de {2:el|los} %2 {2:supervisor designado|supervisores "
        "designados}.\n");
    // Each of these texts fails in its form for one only. For three they read correctly, as in
    // "these 3 items" and "de los 3", so each gives a single finding even though both renderings
    // are searched.
    const QStringList refused = RenderingProblems(old);
    // The pieces cover both kinds of finding: the German strsMasterPasswordHistory is caught by
    // comparing negations, the others by the word lists. Each must occur exactly once, and on
    // failure the whole list is printed to show what was reported instead.
    for (const char* id : {"strsMasterPasswordHistory in German: one form drops the negation",
                           "strsMasterPasswordMustInclude in French: \"des 1\"",
                           "strsMasterPasswordMustInclude in Spanish: \"de el\"", "txtEmptyBin in English: \"this 1\"",
                           "txtEmptyBin in German: \"diesen 1\"", "txtEmptyBin in Dutch: \"dit 1\"",
                           "txtQuorum in Spanish: \"de el\""})
        EXPECT_EQ(refused.filter(QString::fromUtf8(id)).size(), 1) << id << "\n" << refused.join(u'\n').toStdString();

    // Three ways to put such a text right. The German one negates in both forms, with "nicht" for
    // one and "keinem" for more. The French one chooses "du" or "des" by the total. The English
    // one draws the number into the choice, so that the form for one does without it and reads
    // "this item".
    const TLangFileData mended = ParseLanguageFile(
        "FLSIB 1\n[TdmStorage]\n"
        "strsMasterPasswordHistory.2=- es darf {nicht mit dem zuletzt verwendeten Master-Passwort|mit keinem der %d "
        "zuletzt verwendeten Master-Passwörter} identisch sein;\n"
        "strsMasterPasswordMustInclude.3=- il comprend au moins %d {2:du|des} %d {2:groupe de caractères suivant|groupes "
        "de caractères suivants} :\n"
        "[TfrmFileProps]\n"
        "txtEmptyBin.1=Are you sure you want to permanently delete {this item|these %1 items}?\n");
    // Compared with an empty list instead of tested for emptiness, so the mended texts must give
    // no finding of any kind. This speaks for RenderingProblems alone: the French line still
    // renders "1 du 1" for one, which is the concern of OneOfOneProblems and is not asked here.
    EXPECT_EQ(RenderingProblems(mended), QStringList());
}

// French sets a no-break space inside « » and before ? and !, ; and : (a list of the characters
// themselves, "(&, !, #", excepted).
TEST(CountedTexts, FrenchTextsSetNoBreakSpacesAroundQuotesAndBeforeTallPunctuation)
{
    // Four cases: an opening quote not followed by U+00A0, a closing quote not preceded by it, an
    // ordinary space before ? ! : or ;, and a ? or ! set directly after a word at the end or
    // before white space. The lookbehind lets "(&, !, #" pass, as the space there follows a comma.
    // In "?!" the second mark may follow the first directly. Only U+00A0 is accepted inside the
    // quotes; any other kind of space is reported.
    static const QRegularExpression wrong(
        QStringLiteral("\u00AB[^\u00A0]|[^\u00A0]\u00BB|(?<![,(]) [?!:;]|[^\\s\u00A0?!:;(,][?!](?:\\s|$)"));
    QStringList problems;
    // All French texts are read, not only the counted ones, and in their raw form with the choices
    // still in braces. A mark after a choice is therefore checked against the closing brace:
    // "suivants} :" with an ordinary space is reported just as it would be after a word.
    const auto texts = LanguageData().Builtin().Texts.value(langFrench);
    for (auto section = texts.cbegin(); section != texts.cend(); ++section)
        for (auto text = section->cbegin(); text != section->cend(); ++text)
            if (const auto m = wrong.match(text.value()); m.hasMatch())
                problems << QStringLiteral("[%1] %2: \"%3\" in %4").arg(section.key(), text.key(), m.captured(), text.value());
    // Only the first match in a text is reported, so a text with several wrong spaces may appear
    // again after the first has been corrected. Sorting keeps the list in a steady order between
    // such runs.
    problems.sort();
    // The matched characters are printed in quotes before the text, which helps because an
    // ordinary space and a no-break space look alike in the output.
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();
}

} // namespace
