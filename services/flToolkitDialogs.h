#pragma once
// The toolkit's own file dialogs in the chosen language beyond its translations: their detail
// view writes dates and sizes in the system's conventions, whatever the program's language, and
// keeps column widths that cut longer headers ("Dernière modifica…").
class QFileDialog;

// Watches the application (once; later calls do nothing) so that every file dialog of the
// toolkit's own, also those of its static helpers, is fitted as it opens.
void FitFileDialogsToLanguage();
// Fits one dialog now: its dates and sizes in the chosen language's conventions (the default
// locale) and its columns as wide as their headers and a date. Nothing for a native dialog.
void FitFileDialogToLanguage(QFileDialog& dialog);
