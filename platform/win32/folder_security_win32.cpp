// The judge of a work folder's rights, and the rights of the folders the run makes.
#include "platform/win32/folder_security_win32.h"

#include <cstddef>
#include <cstring>

#include "platform/messages.h"

namespace platform::win32 {
namespace {

// A well-known SID laid out as the system lays one out, so that none has to be allocated.
template <std::size_t Parts>
struct KnownSid {
  BYTE revision;
  BYTE parts;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD sub_authority[Parts];

  PSID Sid() const { return const_cast<KnownSid*>(this); }
  bool Is(PSID sid) const { return EqualSid(sid, Sid()) != 0; }
};

constexpr SID_IDENTIFIER_AUTHORITY NtAuthority = {{0, 0, 0, 0, 0, 5}};
constexpr SID_IDENTIFIER_AUTHORITY CreatorAuthority = {{0, 0, 0, 0, 0, 3}};
const KnownSid<1> LocalSystem = {SID_REVISION, 1, NtAuthority, {18}};          // S-1-5-18
const KnownSid<2> Administrators = {SID_REVISION, 2, NtAuthority, {32, 544}};  // S-1-5-32-544
const KnownSid<1> CreatorOwner = {SID_REVISION, 1, CreatorAuthority, {0}};     // S-1-3-0
const KnownSid<1> OwnerRights = {SID_REVISION, 1, CreatorAuthority, {4}};      // S-1-3-4

constexpr ACCESS_MASK Generic(long long right) {
  return static_cast<ACCESS_MASK>(right);
}

// The file system's meaning of the generic rights.
ACCESS_MASK FileRights(ACCESS_MASK mask) {
  if ((mask & Generic(GENERIC_ALL)) != 0) mask |= FILE_ALL_ACCESS;
  if ((mask & Generic(GENERIC_WRITE)) != 0) mask |= FILE_GENERIC_WRITE;
  if ((mask & Generic(GENERIC_READ)) != 0) mask |= FILE_GENERIC_READ;
  if ((mask & Generic(GENERIC_EXECUTE)) != 0) mask |= FILE_GENERIC_EXECUTE;
  return mask;
}

// Those who may do anything to the folder anyway: the user, SYSTEM and the Administrators (who
// can take any folder's ownership). CREATOR OWNER stands for whoever makes a file inside, which
// only the user can, and OWNER RIGHTS for the owner, who was judged before.
bool IsTrusted(PSID sid, const Caller& caller) {
  return EqualSid(sid, caller.user) != 0 || LocalSystem.Is(sid) || Administrators.Is(sid) ||
         CreatorOwner.Is(sid) || OwnerRights.Is(sid);
}

// Rights on the folder itself that would let another user change what the run finds in it.
const char* FolderReason(ACCESS_MASK rights) {
  if ((rights & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY)) != 0)
    return messages::OthersMayWriteIntoIt;
  if ((rights & FILE_DELETE_CHILD) != 0) return messages::OthersMayDeleteInIt;
  if ((rights & DELETE) != 0) return messages::OthersMayDeleteIt;
  if ((rights & (WRITE_DAC | WRITE_OWNER)) != 0) return messages::OthersMayChangeItsRights;
  return nullptr;
}

// Rights that a file made inside would receive: enough to change Setup.exe between its
// unpacking and its start.
constexpr ACCESS_MASK FileChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;

}  // namespace

bool CurrentCaller(CallerStorage& storage, Caller& caller) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const bool read =
      GetTokenInformation(token, TokenUser, storage.bytes, sizeof storage.bytes, &size) != 0;
  const DWORD error = GetLastError();
  // Known to every Windows from Vista on; a token that cannot answer counts as not elevated,
  // which accepts fewer folders, not more.
  TOKEN_ELEVATION elevation{};
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0 &&
      elevation.TokenIsElevated != 0;
  (void)CloseHandle(token);
  if (!read) {
    SetLastError(error);
    return false;
  }
  caller.user = reinterpret_cast<TOKEN_USER*>(storage.bytes)->User.Sid;
  caller.elevated_or_system = elevated || LocalSystem.Is(caller.user);
  return true;
}

const char* JudgeFolderSecurity(PSECURITY_DESCRIPTOR descriptor, const Caller& caller) {
  if (descriptor == nullptr || caller.user == nullptr || !IsValidSecurityDescriptor(descriptor))
    return messages::CannotBeChecked;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr)
    return messages::CannotBeChecked;
  // The owner may always change the rights, whatever the DACL says.
  const bool own =
      EqualSid(owner, caller.user) != 0 ||
      (caller.elevated_or_system && (LocalSystem.Is(owner) || Administrators.Is(owner)));
  if (!own) return messages::BelongsToAnotherUser;

  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
    return messages::CannotBeChecked;
  if (!present || dacl == nullptr) return messages::HasNoAccessList;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return messages::CannotBeChecked;
    const ACE_HEADER& header = *static_cast<const ACE_HEADER*>(entry);
    switch (header.AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
        continue;  // counted on by nobody, see the header
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        break;  // the same layout: rights, then the SID
      default:
        // Object and compound entries have no business on a folder; what they would grant is
        // not worked out here, so they are not accepted.
        return messages::HasAnEntryThatCannotBeChecked;
    }
    const auto& allowed = *static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    const std::size_t sid_offset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
    PSID trustee = const_cast<DWORD*>(&allowed.SidStart);
    if (header.AceSize < sid_offset + sizeof(SID) || !IsValidSid(trustee) ||
        GetLengthSid(trustee) > header.AceSize - sid_offset)
      return messages::HasAnEntryThatCannotBeChecked;
    if (IsTrusted(trustee, caller)) continue;
    const ACCESS_MASK rights = FileRights(allowed.Mask);
    // An inherit-only entry grants nothing on the folder itself.
    if ((header.AceFlags & INHERIT_ONLY_ACE) == 0) {
      if (const char* reason = FolderReason(rights)) return reason;
    }
    // Files made inside receive what is passed on to objects. Entries passed on to folders only
    // do not matter: the run makes none inside, and nobody else may.
    if ((header.AceFlags & OBJECT_INHERIT_ACE) != 0 && (rights & FileChangeRights) != 0)
      return messages::OthersMayChangeTheFilesInIt;
  }
  return nullptr;
}

bool MakePrivateFolderRights(PSID user, PrivateFolderRights& rights) {
  if (user == nullptr || !IsValidSid(user) || GetLengthSid(user) > sizeof rights.owner) {
    SetLastError(ERROR_INVALID_SID);
    return false;
  }
  std::memcpy(rights.owner, user, GetLengthSid(user));
  PACL acl = reinterpret_cast<PACL>(rights.acl);
  const DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return InitializeAcl(acl, sizeof rights.acl, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, rights.owner) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, LocalSystem.Sid()) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS,
                               Administrators.Sid()) &&
         InitializeSecurityDescriptor(&rights.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorOwner(&rights.descriptor, rights.owner, FALSE) &&
         SetSecurityDescriptorDacl(&rights.descriptor, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&rights.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

}  // namespace platform::win32
