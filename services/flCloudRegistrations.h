#pragma once
// The program's registrations at the five cloud services: client ids, secrets and the redirect
// addresses they were registered with. Settings with fixed defaults, kept in this one place.
#include <QString>

namespace fl {

enum class TCloudService { Dropbox, GoogleDrive, OneDrive, Box, HiDrive };

struct TCloudRegistration {
    QString ClientId;
    QString ClientSecret;
    // Sent in the requests that carry a redirect address (empty where the service takes the
    // registered one).
    QString RedirectURI;
    // The address the service sends the browser back to; the sign-in window acts only on it.
    QString CallbackURI;
};

const TCloudRegistration& CloudRegistration(TCloudService service);
void SetCloudRegistration(TCloudService service, const TCloudRegistration& registration);
// All back to the defaults.
void ResetCloudRegistrations();

} // namespace fl
