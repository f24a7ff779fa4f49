#pragma once
// Small helpers the manager's source files share.
#include <QString>
#include <cstdint>

class QLineEdit;
class QTreeView;
class QWidget;

// What the storage layer registered of that kind: one slot a kind, empty until it registers.
template <class T>
T& Registered()
{
    static T slot;
    return slot;
}
// The path with one trailing "/" (an empty path stays empty).
QString WithSlash(const QString& path);
// The name holds the filter box's text (without regard to case); an empty box passes everything.
bool ContainsFilter(const QString& name, const QLineEdit* filter);
// The folders of the options, with the fall-backs the main window creates them with.
QString DatabasesFolderPath();
QString BackupFolderPath();
// The untranslated name of a cloud service; empty for any other location id.
QString CloudBaseTitle(uint32_t id);
// The selected row of a list, -1 when there is none.
int CurrentRow(const QTreeView* list);
// Makes the folder of the server databases' copies private to the user (see its definition).
void MakeOfflineFolder(const QString& folder);
// A warning task dialog over the owner with those common buttons; the modal-dialog counter is up
// while it runs.
void ShowWarningTask(QWidget* owner, const QString& caption, const QString& title, const QString& text,
                     unsigned buttons);
