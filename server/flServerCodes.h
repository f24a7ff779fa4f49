#pragma once
// The request, reply and push codes of the enterprise-server protocol, each named once. A
// receiver looks at the low 24 bits only; sign-on requests carry csSignOnMarker and packets of
// posted offline changes carry csOfflineMarker.
#include <cstdint>

namespace fl::server {

constexpr uint32_t csCodeMask = 0x00FFFFFFu;
constexpr uint32_t csSignOnMarker = 0x01000000u;
constexpr uint32_t csOfflineMarker = 0xF0000000u;

inline constexpr uint32_t CodeOf(uint32_t requestType) { return requestType & csCodeMask; }

enum : uint32_t {
    // Connection and database
    csServerInfo = 0x19000,          // pushed: server information
    csSignOnPassword = 0x19001,      // mode 1
    csGetFile = 0x19003,
    csDatabaseDeleted = 0x19015,     // pushed
    csCloseFile = 0x19034,
    csAddPermission = 0x19036,
    csDeletePermission = 0x19038,
    csRevokePermission = 0x19039,
    csSignedOff = 0x19055,           // pushed
    csChangePassword = 0x19082,
    // Entries and folders
    csUpdateItem = 0x19101,
    csCreateItem = 0x19102,
    csLockItem = 0x19103,
    csUnlockItem = 0x19104,
    csEntryDeleted = 0x19105,        // pushed
    csFolderDeleted = 0x19106,       // pushed
    csCreateFolder = 0x19107,
    csRenameFolder = 0x19108,
    csMoveItem = 0x19109,
    csAddImage = 0x1910A,
    csDeleteImage = 0x1910B,
    csUpdateFolder = 0x1910C,
    csMakeImport = 0x1910D,
    csDeleteItems = 0x19115,
    csUpdateDatabase = 0x19130,
    csMoveToTrash = 0x19133,
    csRestoreFromTrash = 0x19134,
    // Categories and generator templates
    csAddCategory = 0x19200,
    csDeleteCategory = 0x19201,
    csClearCategories = 0x19202,
    csAddGenTemplate = 0x19210,
    csDeleteGenTemplate = 0x19211,
    // Use, seals, printing, export, shared links, icons
    csAccessItem = 0x19300,
    csRequestApproval = 0x19301,
    csBreakSeal = 0x19302,
    csStartPrinting = 0x19310,
    csStartExport = 0x19311,
    csCreateSharedLink = 0x19320,
    csCanApproveSharedSecret = 0x19325,
    csApproveSharedSecret = 0x19326,
    csRejectSharedSecret = 0x19327,
    csCanOpenSharedSecret = 0x19328,
    csOpenSharedSecret = 0x19329,
    csUpdateIconItem = 0x19330,
    csDeleteIconItem = 0x19332,
    // Documents
    csCreateDocument = 0x19400,
    csLoadDocument = 0x19401,
    // Policy and database list
    csRequestLocalPolicy = 0x19501,
    csGetServerDatabases = 0x19504,
    csServerDatabasesChanged = 0x19505, // pushed
    // Key agreement, sign-on, passkeys
    csKeyAgreement1 = 0x19601,
    csKeyAgreement2 = 0x19602,
    csSignOnSspiFirst = 0x19611,
    csSignOnSspiNext = 0x19612,
    csSignOnAzure = 0x19621,
    csSignOnAzure2 = 0x19622,        // accepted like csSignOnAzure; never sent
    csGetOidcProviders = 0x19630,
    csSignOnOidc = 0x19631,
    csSignOnPasskeyChallenge = 0x19641,
    csSignOnPasskeyAssertion = 0x19642,
    csSignOnDomain = 0x19647,
    csCreatePasskey1 = 0x1965A,
    csCreatePasskey2 = 0x1965B,
    csDeletePasskey = 0x1965E,
};

// The codes of changes to a shared database, pushed when another client made them.
inline constexpr bool IsChangeCode(uint32_t code)
{
    switch (code) {
    case csUpdateItem:
    case csCreateItem:
    case csEntryDeleted:
    case csFolderDeleted:
    case csCreateFolder:
    case csRenameFolder:
    case csMoveItem:
    case csAddImage:
    case csDeleteImage:
    case csUpdateFolder:
    case csMakeImport:
    case csDeleteItems:
    case csMoveToTrash:
    case csRestoreFromTrash:
    case csAddGenTemplate:
    case csDeleteGenTemplate: return true;
    default: return false;
    }
}

// Result codes of a reply.
enum : uint32_t {
    csrOk = 0,
    csrNotConnected = 1,
    csrNotFound = 2,
    csrLocked = 3,
    csrAccessDenied = 4,
    csrServerNotRunning = 5,
    csrCorrupted = 6,
    csrUserExists = 7,
    csrAdminNeeded = 8,
    csrInternalError = 9,
    csrRegistrationError = 16,
    csrFolderExists = 17,
    csrFolderNotEmpty = 18,
    csrPolicyCurrent = 20,
    csrNeedsCode = 21,
    csrNeedsEnrolment = 22,
    csrPasswordChange = 23,
    csrNeedsPasskeyRegistration = 33,
    csrNeedsPasskeyAssertion = 34,
    csrSspiContinue = 49,
};

} // namespace fl::server
