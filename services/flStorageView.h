#pragma once
// What the access checks and the launch routines need of a database view.
class TPassFile;

class IStorageView {
public:
    virtual ~IStorageView() = default;
    virtual TPassFile* WorkingFile() const = 0;
    virtual bool IsServerDatabase() const = 0;
    // Stops the drag-detect timer and releases the mouse.
    virtual void StopDragDetect() {}
};
// The active tab's view (nullptr on the Home tab); the main window sets it.
void SetCurrentView(IStorageView* view);
IStorageView* CurrentView();
