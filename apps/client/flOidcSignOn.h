#pragma once
// The OpenID Connect connector kinds behind the manager's sign-on interface.

// Registers the four kinds under their names; the manager makes one per sign-in.
void RegisterOidcSignOn();
void UnregisterOidcSignOn();
