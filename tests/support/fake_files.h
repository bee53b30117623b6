// An in-memory stand-in for the platform's file operations, linked into tests that watch every
// file call the decompression unit makes (sizes, order, flushes) or inject faults into them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fakefiles {

// File contents by path.
extern std::map<std::string, std::string> files;
// One line per call: "open-read P", "create P", "read P N->M", "write P N->M", "flush P",
// "close P", "delete P" (P the path, N asked, M answered).
extern std::vector<std::string> log;
// Faults: the read call with this number (1-based, counting all reads) fails; -1 for none.
extern int failingRead;
// At most this many bytes are written in all (a full disk); -1 for no limit.
extern long writeCapacity;

void Reset();
// Files opened and not closed yet.
int OpenCount();

}  // namespace fakefiles
