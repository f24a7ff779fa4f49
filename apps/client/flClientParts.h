#pragma once
// The client's plug-in points: the parts of upper folders that lower folders reach through a
// registration (factories, dialogs and routines they cannot include), the web module loaded at
// run time and the on-screen keyboard. The program registers them once at start and checks that
// none is left empty.
#include <functional>
#include <vector>

struct TClientPlugIn {
    // What a missing registration is called in the start check.
    const char* Name;
    std::function<void()> Register;
    // Back to the state before Register.
    std::function<void()> Reset;
    std::function<bool()> Registered;
};
// Every plug-in point, in the order of registration.
const std::vector<TClientPlugIn>& ClientPlugIns();

// Registers every part; calling it again registers the same parts again.
void RegisterClientParts();
// Raises std::logic_error naming the first plug-in point left empty.
void CheckClientParts();
// Takes every registration back (tests end with it).
void ResetClientParts();
