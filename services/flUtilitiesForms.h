#pragma once
// Routines the forms of every subsystem share: window placement in the options file, bringing a
// window to the front, system-wide hot keys, sounds, combo boxes, window titles, the export of a
// tree to a ";"-separated file and the loading and scaling of icon pictures.
#include <QImage>
#include <Qt>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QAbstractItemModel;
class QComboBox;
class QFont;
class QObject;
class QTreeView;
class QWidget;
class TFLIniFile;
class TIconItem;
class TInfo2Item;
class TPassFile;

// Widens the columns from the first one on whose header text would not show whole (after a change
// of language); hidden columns and a stretched last one are left as they are.
void FitColumnsToHeaders(QTreeView* view, int first = 0);
// Fits the columns from the first one on to the texts of the active language (after a change of
// language, or when the values change): each shown column at least as wide as its header and its
// widest value, a wider one keeping its width; when that is more than the list shows, the columns
// give back what they have beyond their need and then the widest give way, never below their
// header, so that every column stays in view. A list not in sight is fitted when it shows.
void FitColumnsToTexts(QTreeView* view, int first = 0);

// The title the program's windows and messages go by (QApplication::applicationDisplayName()).
// It is kept as the application name only: a display name of its own is appended by Qt to every
// window title, and titles that name the program already would show it twice.
void SetProgramTitle(const QString& title);
// The title set by SetProgramTitle: the caption of message boxes that have none of their own.
QString ProgramTitle();

// Window placement, keys "ShowCmd" (0 normal, 1 minimized, 2 maximized), "PosLeft", "PosTop",
// "PosRight" (the width) and "PosBottom" (the height) of the normal window rectangle.
void SaveFormSettings(TFLIniFile& ini, const QWidget* form, const QString& section);
// Reads the placement back, each key falling back to the form's current value, keeps the window
// on the desktop and inside its monitor's work area; a minimized state comes back normal.
void RestoreFormSettings(TFLIniFile& ini, QWidget* form, const QString& section);

// Moves a window that lies on no monitor to 50, 50, then raises it.
void BringWindowToFront(QWidget* window);

// System-wide hot keys (shortcut encoding of the options file). The window receives a
// fl::THotKeyEvent with the id when the combination is pressed. False when it cannot be had
// (taken by another program, no such key, or no X11 session: see HotKeysUnavailableReason).
bool RegisterShortCutHotKey(QObject* window, uint16_t shortcut, int id);
void UnregisterShortCutHotKey(QObject* window, int id);
QString HotKeysUnavailableReason();

// Plays the named sound unless the option "NoSounds" is set.
void PlayResourceSound(const QString& name);

int GetTotalMonitorWidth();
// Height of the text broken at every word boundary (laid out in a width of one pixel).
int MeasureTextHeight(const QString& text, const QFont& font);
// Widens the drop-down list to 1.25 times the larger of the box's width and its widest item.
void FitComboDropDownWidth(QComboBox* box);
// Fills the box with the database's folder tree: the root (caption rootName, image 4) and then,
// depth first, the folders of each level sorted by name without regard to case. Each item's
// data (Qt::UserRole, as void*) is the folder's content list; its depth and image index are in
// the roles below, for the delegate that draws the box.
constexpr int FolderComboIndentRole = Qt::UserRole + 1;
constexpr int FolderComboImageRole = Qt::UserRole + 2;
void FillFolderCombo(const TPassFile& database, QComboBox* box, const QString& rootName,
                     const std::function<int(const TInfo2Item&)>& imageIndex);
// Index of the first item whose data is the object (stored as QVariant::fromValue<void*>), or -1.
int FindComboItemByData(const QComboBox* box, const void* object);

// Titles of the visible top-level windows of the desktop, each once, sorted.
void GetVisibleWindowTitles(QStringList& titles);

// Writes every row of the tree (expanded or not) as ";"-separated UTF-8 lines with CR LF:
// a header of the column captions but the first, then the same columns of each row.
// Raises Exception "OnGetText not assigned." when the tree has no model.
// secret: a new file is created 0600 (lists of entries).
void SaveTreeToCsvFile(const QTreeView* tree, const QString& fileName, bool secret = false);
// The same for a model directly.
void SaveModelToCsvFile(const QAbstractItemModel* model, const QString& fileName, bool secret = false);

// Opens the file's folder in the desktop's file manager; false when that cannot be done.
bool ShowFileInExplorer(const QString& path);

// Scales the picture in place (smooth, aspect ratio not kept).
void ScaleBitmap(QImage& image, int width, int height);
// Reads a bitmap, PNG, GIF, JPEG or icon file into a 16-by-16 image and a full-size image.
bool LoadIconImageFile(const QString& fileName, QImage& small, QImage& large);

// A picture of the given size from a database's custom icon (its large picture), or a null
// image when the icon has none or it cannot be read.
QImage IconItemToBitmap(const TIconItem& icon, int width, int height);
