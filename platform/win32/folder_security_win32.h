// Inside the Win32 backend: the rights of the work folder, judged before anything is written
// into it, and the rights a folder gets when the run makes it.
//
// In a temporary directory shared by all users (C:\Windows\Temp, which a program run as SYSTEM
// or elevated may get) another user may have made the work folder beforehand, with rights of
// their choosing, and could then swap Setup.exe between its unpacking and its start. A folder the
// run made itself there would inherit the shared directory's rights as well.
#pragma once

#include <windows.h>

namespace platform::win32 {

// Who runs the program, as far as a folder's rights are concerned.
struct Caller {
  PSID user = nullptr;  // the token's user
  // An elevated token or SYSTEM: folders owned by SYSTEM or by the Administrators are its own
  // too (an elevated administrator's folders may belong to the Administrators).
  bool elevated_or_system = false;
};

// Room for the token's user: the TOKEN_USER and the longest SID.
struct CallerStorage {
  alignas(TOKEN_USER) unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
};

// The running process's identity; the user's SID lives in storage. False when the token cannot
// be read (GetLastError() tells why).
bool CurrentCaller(CallerStorage& storage, Caller& caller);

// Whether a folder with this security descriptor (owner and DACL) may serve as the work folder:
// nullptr when it may, else the reason (one of the texts of platform/messages.h).
//
// Its owner must be the caller's user (or, elevated or SYSTEM, SYSTEM or the Administrators),
// and nobody but the user, SYSTEM and the Administrators (and the owner, as CREATOR OWNER or
// OWNER RIGHTS) may add files or folders to it, delete what is in it, delete it, or change its
// rights or its owner, nor change or delete the files made in it through the rights they
// inherit from it. Deny entries are not counted on: wine does not enforce them and an entry
// order that puts them after the allowing ones makes them moot; a folder is judged as if it
// had none. No DACL at all gives everyone every right; generic rights count as what they mean
// for files; entries of kinds a folder does not use (object and compound entries) are not
// worked out and not accepted.
const char* JudgeFolderSecurity(PSECURITY_DESCRIPTOR descriptor, const Caller& caller);

// The security descriptor of a folder the run makes, for CreateDirectoryW: the user as owner,
// and a protected DACL (nothing inherited from the folder above) with full access for the user,
// SYSTEM and the Administrators only, passed on to every file and folder made inside. In SDDL:
// O:<user>D:P(A;OICI;FA;;;<user>)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA). The descriptor points into
// the object itself, which therefore is not copied.
struct PrivateFolderRights {
  PrivateFolderRights() = default;
  PrivateFolderRights(const PrivateFolderRights&) = delete;
  PrivateFolderRights& operator=(const PrivateFolderRights&) = delete;

  SECURITY_DESCRIPTOR descriptor{};
  alignas(DWORD) unsigned char owner[SECURITY_MAX_SID_SIZE] = {};
  // The ACL's header and three entries of at most the longest SID each.
  alignas(DWORD) unsigned char acl[sizeof(ACL) +
                                   3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)] = {};
};

// Fills rights for the user. False when the system refuses one of the steps (GetLastError()
// tells why).
bool MakePrivateFolderRights(PSID user, PrivateFolderRights& rights);

}  // namespace platform::win32
