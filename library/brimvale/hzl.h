/* brimvale/hzl.h: the C API of the Brimvale decoder library, for a publisher's setup program
   that expands the "!HZL" containers the pre-installer unpacked (docs/library.md).

   A container is "!HZL", the length of the uncompressed data as a signed 32-bit little-endian
   number, then the LZH stream up to the end of the file (docs/container.md). The format has no
   checksum, but a damaged stream gives itself away, and every call here decodes with the whole-
   container check of the hzl tool: a container cut short, garbled, with bytes behind its stream
   or with a negative length is refused with a code of its own (HZL_E_SHORT_HEADER and after).

   - Paths are UTF-8 (on Windows converted to the system's wide calls inside, so a name of any
     script works); the _w functions take the system's wide characters (UTF-16 on Windows).
   - Every function answers an hzl_result; hzl_error_text gives its text. Nothing is thrown out
     of the library and nothing is printed.
   - On 32-bit Windows every function and callback is __stdcall (HZL_CALL; the DLL brimvale-hzl.dll
     exports them by their plain names), elsewhere the C convention.
   - One call at a time per process: the decoder's work areas are the library's own. A call made
     while another one runs (on another thread, or from a callback) does nothing and answers
     HZL_E_BUSY; calls from several threads must take turns.
   - The library keeps no handle between calls; a call that fails has closed what it opened. */
#ifndef BRIMVALE_HZL_H
#define BRIMVALE_HZL_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "brimvale/hzl_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The answer of every call. The numbers are part of the interface: they never change. */
typedef enum hzl_result {
  HZL_OK = 0,              /* done; for a check: no sign of damage */
  HZL_E_ARGUMENT = 1,      /* a null pointer where a path, buffer or callback was needed */
  HZL_E_NO_MEMORY = 2,     /* the decoder's work areas could not be obtained */
  HZL_E_OPEN_INPUT = 3,    /* the input cannot be opened (missing, held open by another) */
  HZL_E_CREATE_OUTPUT = 4, /* the output cannot be created (a folder, held, no right) */
  HZL_E_READ = 5,          /* reading the input failed (or the read callback said so) */
  HZL_E_WRITE = 6,         /* writing the output failed, e.g. a full disk (or the callback) */
  HZL_E_INTERNAL = 7,      /* an error of the library itself */
  HZL_E_BUSY = 8,          /* another call is running (another thread, or from a callback) */
  /* The container's damage, as the whole-container check finds it: */
  HZL_E_SHORT_HEADER = 16,    /* fewer than the 8 bytes of the header */
  HZL_E_NOT_A_CONTAINER = 17, /* the first 4 bytes are not "!HZL" */
  HZL_E_NEGATIVE_LENGTH = 18, /* the declared length is below 0 */
  HZL_E_CUT_SHORT = 19,       /* the stream goes on past the end of the input: cut or garbled */
  HZL_E_TRAILING_BYTES = 20,  /* the stream ends more than 2 bytes before the end of the input */
  HZL_E_MATCH_CROSSES_LENGTH = 21 /* the last match reaches beyond the declared length */
} hzl_result;

/* What a decode found, when the caller asks for it (any info pointer may be null). Offsets count
   from the start of the container; -1 where not known. */
typedef struct hzl_info {
  int64_t declared;   /* the declared length (-1 when the header was not read) */
  int64_t produced;   /* bytes decoded: the output's size for a whole container */
  int64_t stream_end; /* just behind the byte that holds the stream's last code bit */
  int64_t input_end;  /* the container's size, -1 if the input was not read to its end */
} hzl_info;

/* The text of a code, in English, e.g. "the stream goes on past the end of the input (cut short
   or garbled)"; for a number that is no code, "unknown error". Never null; static storage. */
const char* HZL_CALL hzl_error_text(int code);

/* The library's version, e.g. "0.1.0". */
const char* HZL_CALL hzl_version(void);

/* Expands the container at input into the file at output, which is created or replaced. The
   output gets exactly the declared length; the last part of it is written only once the whole
   stream has shown no sign of damage, and after any failure the output file is deleted (a file
   that could not be created, or the input itself, is left alone). Both files are held without
   sharing while the call runs. */
hzl_result HZL_CALL hzl_expand_file(const char* input, const char* output, hzl_info* info);
hzl_result HZL_CALL hzl_expand_file_w(const wchar_t* input, const wchar_t* output, hzl_info* info);

/* Checks the container at input as hzl_expand_file would expand it, writing nothing. */
hzl_result HZL_CALL hzl_check_file(const char* input, hzl_info* info);
hzl_result HZL_CALL hzl_check_file_w(const wchar_t* input, hzl_info* info);

/* Checks a container held in memory (size bytes at data). */
hzl_result HZL_CALL hzl_check_memory(const void* data, size_t size, hzl_info* info);

/* The streaming decoder's callbacks. read fills buffer with up to size bytes and answers how many
   (0 at the end of the input, below 0 for a failure: HZL_E_READ). write takes size bytes and
   answers size, anything else being a failure (HZL_E_WRITE). context is the caller's own. */
typedef int32_t(HZL_CALL* hzl_read_fn)(void* context, void* buffer, int32_t size);
typedef int32_t(HZL_CALL* hzl_write_fn)(void* context, const void* data, int32_t size);

/* Decodes a container from read into write (null: check only), with the checks of
   hzl_expand_file. The output comes in blocks as it is decoded, exactly the declared length in
   all; the last block is given only once the stream has shown no damage, so a caller who gets
   anything but HZL_OK must throw away what it was given. */
hzl_result HZL_CALL hzl_expand_stream(hzl_read_fn read, hzl_write_fn write, void* context,
                                      hzl_info* info);

#ifdef __cplusplus
}
#endif

#endif /* BRIMVALE_HZL_H */
