/* expand: what a publisher's setup program does with the containers the pre-installer unpacked,
   through the C API of the Brimvale decoder library (docs/library.md).

     expand CONTAINER OUTPUT   check CONTAINER, then expand it into OUTPUT

   Build against an installed library:
     cc expand.c -o expand $(pkg-config --cflags --libs brimvale-decoder)
   or in CMake: find_package(BrimvaleDecoder CONFIG REQUIRED) and link Brimvale::decoder. */
#include <stdio.h>

#include <brimvale/hzl.h>

int main(int argc, char** argv) {
  hzl_info info;
  hzl_result result;
  if (argc != 3) {
    fprintf(stderr, "usage: expand CONTAINER OUTPUT\n");
    return 2;
  }
  /* A check first, writing nothing: a damaged container is reported with its own code. */
  result = hzl_check_file(argv[1], &info);
  if (result != HZL_OK) {
    fprintf(stderr, "%s: %s (code %d)\n", argv[1], hzl_error_text(result), (int)result);
    return 1;
  }
  /* The expansion checks again as it goes and leaves no output behind when it fails. */
  result = hzl_expand_file(argv[1], argv[2], &info);
  if (result != HZL_OK) {
    fprintf(stderr, "%s: %s (code %d)\n", argv[1], hzl_error_text(result), (int)result);
    return 1;
  }
  printf("%s: %lld bytes\n", argv[2], (long long)info.produced);
  return 0;
}
