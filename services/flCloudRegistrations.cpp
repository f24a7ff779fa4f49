/*
 * Keeps one in-memory table of cloud registrations, filled from built-in defaults on first use.
 * Readers get a reference into the table, so a later set or reset changes what they see; copy the
 * record to keep a fixed state. Changes last until the process ends, as nothing here stores them.
 */
#include "services/flCloudRegistrations.h"

#include <array>

namespace fl {

namespace {

std::array<TCloudRegistration, 5> Defaults()
{
    // The rows are found by position and must stand in the order of TCloudService; inserting or
    // moving one means changing the enum alike.
    return {{
        {QStringLiteral("q7x2kd9vbn4m1ze"), QStringLiteral("h3w8pt5rcy0ja6u"), QStringLiteral("https://www.norvane.com"),
         QStringLiteral("https://www.norvane.com")},
        {QStringLiteral("418305927761-k2v9q7m4x1c8z5b3n6h0j2d4f7g9s1a3.apps.googleusercontent.com"),
         QStringLiteral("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"), QStringLiteral("http://127.0.0.1:25889"),
         QStringLiteral("http://127.0.0.1:25889")},
        {QStringLiteral("5b8e2c71-94d3-4f6a-a0e7-3c1d9b4f28e6"), QString(),
         QStringLiteral("https://login.microsoftonline.com/common/oauth2/nativeclient"),
         QStringLiteral("https://login.microsoftonline.com/common/oauth2/nativeclient")},
        {QStringLiteral("x4k9m2q7v1c8z5b3n6h0j2d4f7g9s1a3"), QStringLiteral("Rk4mT9vQ2xZ7bN1cW8pL3sJ6hD0aYe5U"), QString(),
         QStringLiteral("https://www.norvane.com/oauth/box")},
        {QStringLiteral("9f2c4e6a8b0d1f3e5a7c9b2d4f6e8a0c"), QStringLiteral("3e5a7c9b2d4f6e8a0c9f2c4e6a8b0d1f"),
         QStringLiteral("http://localhost:10098"), QStringLiteral("http://localhost:10098")},
    }};
}

std::array<TCloudRegistration, 5>& Current()
{
    static std::array<TCloudRegistration, 5> registrations = Defaults();
    return registrations;
}

} // namespace

const TCloudRegistration& CloudRegistration(TCloudService service)
{
    // The enum value is the index and is not checked, so the array size must grow with the enum.
    return Current()[size_t(service)];
}

void SetCloudRegistration(TCloudService service, const TCloudRegistration& registration)
{
    Current()[size_t(service)] = registration;
}

void ResetCloudRegistrations()
{
    Current() = Defaults();
}

} // namespace fl
