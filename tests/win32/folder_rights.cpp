// Shows a folder's owner and DACL as wine reports them to a program: the owner's SID on the
// first line, then one line per entry: "allow" or "deny" (or the entry type's number), the SID,
// the rights in hex and the entry's flags in hex. Usage: folder_rights PATH; exit 1 when the
// folder cannot be opened or its rights not read, 2 on a usage error.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>

namespace {

void PrintSid(PSID sid) {
  LPSTR text = nullptr;
  if (sid != nullptr && ConvertSidToStringSidA(sid, &text)) {
    std::printf("%s", text);
    (void)LocalFree(text);
  } else {
    std::printf("none");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE folder = CreateFileA(argv[1], READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return 1;
  alignas(DWORD) static unsigned char descriptor[65536];
  DWORD needed = 0;
  const bool read =
      GetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              descriptor, sizeof descriptor, &needed) != 0;
  (void)CloseHandle(folder);
  if (!read) return 1;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  (void)GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  std::printf("owner ");
  PrintSid(owner);
  std::printf("\n");
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return 1;
  if (!present || dacl == nullptr) {
    std::printf("no DACL\n");
    return 0;
  }
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return 1;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE)
      std::printf("allow ");
    else if (header->AceType == ACCESS_DENIED_ACE_TYPE)
      std::printf("deny ");
    else
      std::printf("type%u ", static_cast<unsigned>(header->AceType));
    PrintSid(const_cast<DWORD*>(&allowed->SidStart));
    std::printf(" %08lx %02x\n", static_cast<unsigned long>(allowed->Mask),
                static_cast<unsigned>(header->AceFlags));
  }
  return 0;
}
