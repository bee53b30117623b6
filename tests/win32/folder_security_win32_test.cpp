// The judge of a work folder's rights, on descriptors written in SDDL: wine enforces too little of
// them (its folders' rights are Unix modes) to show the rules on real folders, so every rule is
// shown here both ways, accepted and refused. And the rights of the folders the run makes.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/messages.h"
#include "platform/win32/folder_security_win32.h"

namespace {

namespace messages = platform::messages;
using platform::win32::Caller;
using platform::win32::JudgeFolderSecurity;

// The caller of the table, another user, and the descriptor that the run gives its own folders.
#define USER "S-1-5-21-1004336348-1177238915-682003330-1001"
#define OTHER "S-1-5-21-1004336348-1177238915-682003330-1002"
#define PRIVATE "D:P(A;OICI;FA;;;" USER ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"

class Sid {
 public:
  explicit Sid(const char* text) { EXPECT_TRUE(ConvertStringSidToSidA(text, &sid_)) << text; }
  ~Sid() { (void)LocalFree(sid_); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID Get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

class Descriptor {
 public:
  explicit Descriptor(const std::string& sddl) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor_, nullptr))
        << sddl << ": " << GetLastError();
  }
  ~Descriptor() { (void)LocalFree(descriptor_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

std::string Shown(const char* reason) {
  return reason == nullptr ? "accepted" : reason;
}

struct Case {
  const char* what;
  const char* caller;  // the user SID
  bool elevated_or_system;
  const char* sddl;
  const char* expected;  // nullptr: accepted
};

const Case cases[] = {
    // The owner.
    {"own folder", USER, false, "O:" USER PRIVATE, nullptr},
    {"another user's", USER, false, "O:" OTHER PRIVATE, messages::BelongsToAnotherUser},
    {"another user's, elevated", USER, true, "O:" OTHER PRIVATE, messages::BelongsToAnotherUser},
    {"SYSTEM's, elevated", USER, true, "O:SY" PRIVATE, nullptr},
    {"SYSTEM's, not elevated", USER, false, "O:SY" PRIVATE, messages::BelongsToAnotherUser},
    {"Administrators', elevated", USER, true, "O:BA" PRIVATE, nullptr},
    {"Administrators', not elevated", USER, false, "O:BA" PRIVATE, messages::BelongsToAnotherUser},
    {"SYSTEM's, run as SYSTEM", "S-1-5-18", true, "O:SYD:P(A;OICI;FA;;;SY)", nullptr},
    {"Users', elevated", USER, true, "O:BU" PRIVATE, messages::BelongsToAnotherUser},
    {"no owner", USER, false, PRIVATE, messages::CannotBeChecked},
    // No DACL: everyone may do everything; an empty one: nobody but the owner.
    {"no DACL", USER, false, "O:" USER, messages::HasNoAccessList},
    {"empty DACL", USER, false, "O:" USER "D:P", nullptr},
    // As wine shows a folder of mode 0755 and one of mode 0777.
    {"wine, 0755", USER, false,
     "O:" USER "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" USER ")(A;OICI;0x1200a9;;;WD)", nullptr},
    {"wine, 0777", USER, false,
     "O:" USER "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" USER ")(A;OICI;0x1301ff;;;WD)",
     messages::OthersMayWriteIntoIt},
    // The rights on the folder itself, one at a time, for another user and for a group.
    {"others may read and list", USER, false, "O:" USER "D:(A;;FRFX;;;BU)", nullptr},
    {"others may add files", USER, false, "O:" USER "D:(A;;0x2;;;" OTHER ")",
     messages::OthersMayWriteIntoIt},
    {"others may add folders", USER, false, "O:" USER "D:(A;;0x4;;;BU)",
     messages::OthersMayWriteIntoIt},
    {"others may delete inside", USER, false, "O:" USER "D:(A;;0x40;;;BU)",
     messages::OthersMayDeleteInIt},
    {"others may delete it", USER, false, "O:" USER "D:(A;;SD;;;BU)", messages::OthersMayDeleteIt},
    {"others may change its rights", USER, false, "O:" USER "D:(A;;WD;;;BU)",
     messages::OthersMayChangeItsRights},
    {"others may change its owner", USER, false, "O:" USER "D:(A;;WO;;;BU)",
     messages::OthersMayChangeItsRights},
    {"others may write attributes", USER, false, "O:" USER "D:(A;;0x190;;;BU)", nullptr},
    // Generic rights count as what they mean for files.
    {"generic read and execute", USER, false, "O:" USER "D:(A;;GRGX;;;WD)", nullptr},
    {"generic write", USER, false, "O:" USER "D:(A;;GW;;;WD)", messages::OthersMayWriteIntoIt},
    {"generic all", USER, false, "O:" USER "D:(A;;GA;;;AU)", messages::OthersMayWriteIntoIt},
    // SYSTEM and the Administrators may do anything anyway, elevated or not.
    {"SYSTEM and Administrators", USER, false,
     "O:" USER "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;" USER ")", nullptr},
    // Entries that only files and folders made inside receive.
    {"files inside would be others'", USER, false, "O:" USER "D:(A;OIIO;FA;;;BU)",
     messages::OthersMayChangeTheFilesInIt},
    {"files inside readable by others", USER, false, "O:" USER "D:(A;OIIO;GRGX;;;BU)", nullptr},
    {"files inside writable by others", USER, false, "O:" USER "D:(A;OIIO;GW;;;BU)",
     messages::OthersMayChangeTheFilesInIt},
    {"files inside deletable by others", USER, false, "O:" USER "D:(A;OIIO;SD;;;BU)",
     messages::OthersMayChangeTheFilesInIt},
    {"passed to files and folders", USER, false, "O:" USER "D:(A;OICIIO;FA;;;WD)",
     messages::OthersMayChangeTheFilesInIt},
    {"passed to folders only", USER, false, "O:" USER "D:(A;CIIO;FA;;;WD)", nullptr},
    {"inherit-only, passed on to nothing", USER, false, "O:" USER "D:(A;IO;FA;;;WD)", nullptr},
    {"on the folder, not passed on", USER, false, "O:" USER "D:(A;;FA;;;WD)",
     messages::OthersMayWriteIntoIt},
    // CREATOR OWNER stands for the one who makes a file inside: the user; CREATOR GROUP for the
    // user's primary group, which others share; OWNER RIGHTS for the owner.
    {"CREATOR OWNER", USER, false, "O:" USER "D:(A;OICIIO;FA;;;CO)", nullptr},
    {"CREATOR GROUP", USER, false, "O:" USER "D:(A;OICIIO;FA;;;CG)",
     messages::OthersMayChangeTheFilesInIt},
    {"OWNER RIGHTS", USER, false, "O:" USER "D:(A;OICI;FA;;;S-1-3-4)", nullptr},
    // Deny entries are not counted on, wherever they stand.
    {"denied before allowed", USER, false, "O:" USER "D:(D;;FA;;;WD)(A;;FA;;;WD)",
     messages::OthersMayWriteIntoIt},
    {"only denied", USER, false, "O:" USER "D:(D;OICI;FA;;;WD)", nullptr},
    // The first entry that grants too much gives the reason.
    {"first entry found", USER, false, "O:" USER "D:(A;;SD;;;BU)(A;;0x2;;;BU)",
     messages::OthersMayDeleteIt},
};

TEST(FolderSecurity, EveryRuleBothWays) {
  for (const Case& c : cases) {
    const Sid user(c.caller);
    const Descriptor descriptor(c.sddl);
    const Caller caller{user.Get(), c.elevated_or_system};
    EXPECT_EQ(Shown(JudgeFolderSecurity(descriptor.Get(), caller)), Shown(c.expected))
        << c.what << ": " << c.sddl;
  }
}

TEST(FolderSecurity, NoDescriptorOrNoCallerIsNotAccepted) {
  const Sid user(USER);
  const Descriptor descriptor("O:" USER PRIVATE);
  EXPECT_EQ(Shown(JudgeFolderSecurity(nullptr, Caller{user.Get(), false})),
            messages::CannotBeChecked);
  EXPECT_EQ(Shown(JudgeFolderSecurity(descriptor.Get(), Caller{nullptr, true})),
            messages::CannotBeChecked);
}

// What wine's SDDL reader does not make: a NULL DACL ("D:NO_ACCESS_CONTROL" comes back as an
// empty one), and an object entry.
TEST(FolderSecurity, NullDaclAndEntriesOfOtherKinds) {
  const Sid user(USER);
  const Sid everyone("S-1-1-0");
  const Caller caller{user.Get(), false};
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, user.Get(), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
  EXPECT_EQ(Shown(JudgeFolderSecurity(&descriptor, caller)), messages::HasNoAccessList);

  // Reading only, once as an object entry, which is not worked out, once as a plain one.
  alignas(DWORD) unsigned char object_acl[256] = {};
  alignas(DWORD) unsigned char plain_acl[256] = {};
  auto* object = reinterpret_cast<PACL>(object_acl);
  auto* plain = reinterpret_cast<PACL>(plain_acl);
  // Written by hand: wine has no AddAccessAllowedObjectAce. No object types given, so the SID
  // follows the entry's flags.
  struct {
    ACE_HEADER header;
    ACCESS_MASK mask;
    DWORD flags;
    unsigned char sid[SECURITY_MAX_SID_SIZE];
  } entry = {{ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 0}, FILE_GENERIC_READ, 0, {}};
  const DWORD sid_length = GetLengthSid(everyone.Get());
  ASSERT_TRUE(CopySid(sizeof entry.sid, entry.sid, everyone.Get()));
  entry.header.AceSize = static_cast<WORD>(offsetof(decltype(entry), sid) + sid_length);
  ASSERT_TRUE(InitializeAcl(object, sizeof object_acl, ACL_REVISION_DS));
  ASSERT_TRUE(AddAce(object, ACL_REVISION_DS, MAXDWORD, &entry, entry.header.AceSize))
      << GetLastError();
  ASSERT_TRUE(InitializeAcl(plain, sizeof plain_acl, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(plain, ACL_REVISION, FILE_GENERIC_READ, everyone.Get()));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, object, FALSE));
  EXPECT_EQ(Shown(JudgeFolderSecurity(&descriptor, caller)),
            messages::HasAnEntryThatCannotBeChecked);
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, plain, FALSE));
  EXPECT_EQ(Shown(JudgeFolderSecurity(&descriptor, caller)), "accepted");
}

std::string Sddl(PSECURITY_DESCRIPTOR descriptor) {
  LPSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &text, nullptr))
    return "error " + std::to_string(GetLastError());
  const std::string sddl(text);
  (void)LocalFree(text);
  return sddl;
}

TEST(FolderSecurity, TheRunsOwnFoldersAreTheUsersAlone) {
  const Sid user(USER);
  const Sid other(OTHER);
  platform::win32::PrivateFolderRights rights;
  ASSERT_TRUE(platform::win32::MakePrivateFolderRights(user.Get(), rights)) << GetLastError();
  EXPECT_TRUE(IsValidSecurityDescriptor(&rights.descriptor));
  EXPECT_EQ(Sddl(&rights.descriptor), "O:" USER PRIVATE);
  EXPECT_EQ(Shown(JudgeFolderSecurity(&rights.descriptor, Caller{user.Get(), false})), "accepted");
  EXPECT_EQ(Shown(JudgeFolderSecurity(&rights.descriptor, Caller{other.Get(), true})),
            messages::BelongsToAnotherUser);

  platform::win32::PrivateFolderRights none;
  SetLastError(0);
  EXPECT_FALSE(platform::win32::MakePrivateFolderRights(nullptr, none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

TEST(FolderSecurity, CurrentCallerIsTheOwnerOfWhatItMakes) {
  platform::win32::CallerStorage storage;
  Caller caller;
  ASSERT_TRUE(platform::win32::CurrentCaller(storage, caller)) << GetLastError();
  ASSERT_NE(caller.user, nullptr);
  EXPECT_TRUE(IsValidSid(caller.user));
  // A descriptor made for the caller names the caller as owner, which the judge accepts.
  platform::win32::PrivateFolderRights rights;
  ASSERT_TRUE(platform::win32::MakePrivateFolderRights(caller.user, rights));
  EXPECT_EQ(Shown(JudgeFolderSecurity(&rights.descriptor, caller)), "accepted");
  // Elevated as the token says, or SYSTEM.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  (void)CloseHandle(token);
  EXPECT_EQ(caller.elevated_or_system,
            elevation.TokenIsElevated != 0 || IsWellKnownSid(caller.user, WinLocalSystemSid));
}

}  // namespace
