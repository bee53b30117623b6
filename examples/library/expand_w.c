/* expand_w: expand.c for Windows, with the wide API. A setup program's folder lies in the user's
   temporary directory, C:\Users\NAME\AppData\Local\Temp\Inst-Setup_Brimvale, and NAME may be of
   any script; a narrow argv (or char path) holds only what the ANSI code page can spell, so a
   Windows setup program takes its paths wide and gives them to the _w functions.

     expand_w CONTAINER OUTPUT   check CONTAINER, then expand it into OUTPUT

   Build against the installed library (mingw-w64: wmain needs -municode):
     i686-w64-mingw32-gcc-posix -municode -static expand_w.c -o expand_w.exe \
       $(i686-w64-mingw32-pkg-config --cflags --libs brimvale-decoder)
   or in CMake: find_package(BrimvaleDecoder CONFIG REQUIRED), link Brimvale::decoder (or
   Brimvale::hzl_dll, the DLL), and with mingw-w64 the link option -municode. */
#include <stdio.h>
#include <wchar.h>

#include <brimvale/hzl.h>

static int fail(const wchar_t* name, hzl_result result) {
  /* The code's text is ASCII: printed wide beside the name. */
  fwprintf(stderr, L"%ls: %hs (code %d)\n", name, hzl_error_text(result), (int)result);
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  hzl_info info;
  hzl_result result;
  if (argc != 3) {
    fwprintf(stderr, L"usage: expand_w CONTAINER OUTPUT\n");
    return 2;
  }
  result = hzl_check_file_w(argv[1], &info);
  if (result != HZL_OK) return fail(argv[1], result);
  result = hzl_expand_file_w(argv[1], argv[2], &info);
  if (result != HZL_OK) return fail(argv[1], result);
  wprintf(L"%ls: %lld bytes\n", argv[2], (long long)info.produced);
  return 0;
}
