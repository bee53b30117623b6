/* A setup program of the consumer test: every entry point of the C API over one container, built
   against nothing but the installed library.

     c_consumer MODE CONTAINER [OUTPUT]

   MODE file, wide: hzl_expand_file, hzl_expand_file_w; stream: hzl_expand_stream over stdio
   callbacks (OUTPUT "-": none, a check only); check, wide-check: hzl_check_file(_w); memory:
   hzl_check_memory of the whole file read first; texts: every code's text, one a line. The exit
   code is the hzl_result; the info's fields and the code's text go to standard output. */
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <brimvale/hzl.h>

static int32_t HZL_CALL read_file(void* context, void* buffer, int32_t size) {
  FILE** files = (FILE**)context;
  size_t got = fread(buffer, 1, (size_t)size, files[0]);
  return ferror(files[0]) ? -1 : (int32_t)got;
}

static int32_t HZL_CALL write_file(void* context, const void* data, int32_t size) {
  FILE** files = (FILE**)context;
  return (int32_t)fwrite(data, 1, (size_t)size, files[1]);
}

static wchar_t* widen(const char* text) {
  size_t n = mbstowcs(NULL, text, 0);
  wchar_t* wide;
  if (n == (size_t)-1) {
    fprintf(stderr, "not a text of this locale: %s\n", text);
    exit(100);
  }
  wide = (wchar_t*)malloc((n + 1) * sizeof(wchar_t));
  mbstowcs(wide, text, n + 1);
  return wide;
}

static hzl_result stream(const char* input, const char* output, hzl_info* info) {
  FILE* files[2] = {NULL, NULL};
  hzl_result result;
  files[0] = fopen(input, "rb");
  if (files[0] == NULL) return HZL_E_OPEN_INPUT;
  if (strcmp(output, "-") != 0) {
    files[1] = fopen(output, "wb");
    if (files[1] == NULL) {
      fclose(files[0]);
      return HZL_E_CREATE_OUTPUT;
    }
  }
  result = hzl_expand_stream(read_file, files[1] != NULL ? write_file : NULL, files, info);
  fclose(files[0]);
  if (files[1] != NULL && fclose(files[1]) != 0 && result == HZL_OK) result = HZL_E_WRITE;
  /* What a failed decode gave is not to be trusted: the caller throws it away. */
  if (files[1] != NULL && result != HZL_OK) remove(output);
  return result;
}

static hzl_result memory(const char* input, hzl_info* info) {
  FILE* file = fopen(input, "rb");
  char* data = NULL;
  size_t size = 0, got;
  hzl_result result;
  if (file == NULL) return HZL_E_OPEN_INPUT;
  for (;;) {
    data = (char*)realloc(data, size + 65536);
    got = fread(data + size, 1, 65536, file);
    size += got;
    if (got < 65536) break;
  }
  fclose(file);
  result = hzl_check_memory(data, size, info);
  free(data);
  return result;
}

int main(int argc, char** argv) {
  hzl_info info = {0, 0, 0, 0};
  hzl_result result;
  const char* mode = argc > 1 ? argv[1] : "";
  setlocale(LC_ALL, "");
  if (strcmp(mode, "texts") == 0) {
    int code;
    for (code = -1; code <= 22; ++code) printf("%d %s\n", code, hzl_error_text(code));
    printf("version %s\n", hzl_version());
    return 0;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: c_consumer MODE CONTAINER [OUTPUT]\n");
    return 100;
  }
  if (strcmp(mode, "file") == 0 && argc == 4) {
    result = hzl_expand_file(argv[2], argv[3], &info);
  } else if (strcmp(mode, "wide") == 0 && argc == 4) {
    result = hzl_expand_file_w(widen(argv[2]), widen(argv[3]), &info);
  } else if (strcmp(mode, "stream") == 0 && argc == 4) {
    result = stream(argv[2], argv[3], &info);
  } else if (strcmp(mode, "check") == 0) {
    result = hzl_check_file(argv[2], &info);
  } else if (strcmp(mode, "wide-check") == 0) {
    result = hzl_check_file_w(widen(argv[2]), &info);
  } else if (strcmp(mode, "memory") == 0) {
    result = memory(argv[2], &info);
  } else if (strcmp(mode, "null") == 0) {
    /* Null arguments are refused with a code, not a crash. */
    result = hzl_expand_file(NULL, argv[2], NULL);
    if (result == HZL_E_ARGUMENT) result = hzl_check_file(NULL, NULL);
    if (result == HZL_E_ARGUMENT) result = hzl_expand_stream(NULL, NULL, NULL, NULL);
    if (result == HZL_E_ARGUMENT) result = hzl_check_memory(NULL, 1, NULL);
  } else {
    fprintf(stderr, "unknown mode %s\n", mode);
    return 100;
  }
  printf("declared %lld produced %lld stream_end %lld input_end %lld\n", (long long)info.declared,
         (long long)info.produced, (long long)info.stream_end, (long long)info.input_end);
  printf("%s\n", hzl_error_text(result));
  return (int)result;
}
