#pragma once
// Registers the database tools of this library behind the view's tool seams, and takes them
// back (each member on its own, so the other tools' registrations stay).
void RegisterDatabaseTools();
void UnregisterDatabaseTools();
