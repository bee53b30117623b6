/* The DLL as Delphi, C# and installer scripts see it: loaded by name at run time, every function
   looked up by its plain, undecorated name and called through a WINAPI (__stdcall) pointer of
   this program's own, declared here without the library's header.

     dll_probe DLL CONTAINER OUTPUT DAMAGED

   Expands CONTAINER into OUTPUT and checks DAMAGED (a container cut short), calling each function
   a million times where that is cheap: a function of another convention would leave the stack
   pointer off by its arguments' bytes at every call, which the probe compares. Exit code 0 when
   all is as it should be. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef const char*(WINAPI* error_text_fn)(int code);
typedef const char*(WINAPI* version_fn)(void);
typedef int(WINAPI* expand_file_fn)(const char* input, const char* output, void* info);
typedef int(WINAPI* expand_file_w_fn)(const wchar_t* input, const wchar_t* output, void* info);
typedef int(WINAPI* check_file_fn)(const char* input, void* info);
typedef int(WINAPI* check_memory_fn)(const void* data, size_t size, void* info);
typedef int32_t(WINAPI* read_fn)(void* context, void* buffer, int32_t size);
typedef int32_t(WINAPI* write_fn)(void* context, const void* data, int32_t size);
typedef int(WINAPI* expand_stream_fn)(read_fn read, write_fn write, void* context, void* info);

static int failures = 0;

static void check(const char* what, int ok) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

static FARPROC find(HMODULE dll, const char* name) {
  FARPROC proc = GetProcAddress(dll, name);
  char what[128];
  snprintf(what, sizeof what, "exported as %s", name);
  check(what, proc != NULL);
  return proc;
}

static uintptr_t stack_pointer(void) {
  uintptr_t sp;
  __asm__ volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

/* The callbacks are __stdcall too: the DLL calls them so. */
static int32_t WINAPI read_nothing(void* context, void* buffer, int32_t size) {
  (void)context, (void)buffer, (void)size;
  return 0;
}

int main(int argc, char** argv) {
  HMODULE dll;
  error_text_fn error_text;
  version_fn version;
  expand_file_fn expand_file;
  expand_file_w_fn expand_file_w;
  check_file_fn check_file;
  check_file_fn check_file_w_as_narrow;
  check_memory_fn check_memory;
  expand_stream_fn expand_stream;
  const char* decorated[] = {"hzl_expand_file@12", "_hzl_expand_file@12", "_hzl_expand_file",
                             "hzl_error_text@4"};
  uintptr_t before, after;
  long i;
  int result;
  char info[32];
  if (argc != 5) {
    fprintf(stderr, "usage: dll_probe DLL CONTAINER OUTPUT DAMAGED\n");
    return 2;
  }
  dll = LoadLibraryA(argv[1]);
  check("LoadLibrary", dll != NULL);
  if (dll == NULL) return 1;
  error_text = (error_text_fn)(void*)find(dll, "hzl_error_text");
  version = (version_fn)(void*)find(dll, "hzl_version");
  expand_file = (expand_file_fn)(void*)find(dll, "hzl_expand_file");
  expand_file_w = (expand_file_w_fn)(void*)find(dll, "hzl_expand_file_w");
  check_file = (check_file_fn)(void*)find(dll, "hzl_check_file");
  check_file_w_as_narrow = (check_file_fn)(void*)find(dll, "hzl_check_file_w");
  check_memory = (check_memory_fn)(void*)find(dll, "hzl_check_memory");
  expand_stream = (expand_stream_fn)(void*)find(dll, "hzl_expand_stream");
  for (i = 0; i < (long)(sizeof decorated / sizeof decorated[0]); ++i) {
    char what[128];
    snprintf(what, sizeof what, "no export %s", decorated[i]);
    check(what, GetProcAddress(dll, decorated[i]) == NULL);
  }
  if (failures != 0) return 1;
  (void)check_file_w_as_narrow;

  printf("version %s\n", version());
  check("the text of code 19 names the cut", strstr(error_text(19), "past the end") != NULL);
  /* Calls in a row, the stack pointer compared: any convention but stdcall drifts. */
  before = stack_pointer();
  for (i = 0; i < 1000000; ++i) {
    if (error_text((int)(i % 24)) == NULL) break;
    if (check_memory("!HZL", 4, info) != 16) break;
  }
  after = stack_pointer();
  check("a million calls of error_text and check_memory", i == 1000000);
  check("the stack pointer is where it was", before == after);

  before = stack_pointer();
  result = expand_file(argv[2], argv[3], info);
  after = stack_pointer();
  printf("expand_file: %d %s\n", result, error_text(result));
  check("expand_file: 0", result == 0);
  check("expand_file leaves the stack pointer where it was", before == after);
  result = check_file(argv[4], info);
  printf("check_file of the damaged one: %d %s\n", result, error_text(result));
  check("check_file of the damaged one: 19 (cut short)", result == 19);
  result = expand_file_w(L"no such container.ex_", L"out.tmp", info);
  check("expand_file_w of a missing input: 3", result == 3);
  result = expand_stream(read_nothing, NULL, NULL, info);
  check("expand_stream of nothing: 16 (short header)", result == 16);
  FreeLibrary(dll);
  return failures == 0 ? 0 : 1;
}
