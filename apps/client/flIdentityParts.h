#pragma once
// The identity code behind the server sign-on's seams: the settings' provider list, the provider
// lookup by id and the Entra ID connector's factory.
void RegisterIdentityParts();
void UnregisterIdentityParts();
