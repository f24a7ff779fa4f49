#pragma once
// The client's parts that lower layers reach through registration: views, manager, editors,
// storage wizards, tools and the shell's own services. The program registers them once at start.

// Registers every part; calling it again registers the same parts again.
void RegisterClientParts();
// Takes every registration back (tests end with it).
void UnregisterClientParts();
