// make_file: the pre-installer streamed from the entries' files into its temporary.
#include "tools/preinst/make_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decompress/container.h"
#include "payload/crc32c.h"
#include "platform/platform.h"
#include "tools/preinst/elf_image.h"
#include "tools/preinst/files.h"
#include "tools/preinst/pe_image.h"

namespace preinst {
namespace {

constexpr std::size_t Chunk = std::size_t{1} << 20;

std::string EntryWhat(std::size_t row) {
  return ResourceName(row) + " (" + FileName(row) + ")";
}

// One payload file, open from the size check to the copy.
struct PayloadFile {
  std::string path;
  std::unique_ptr<platform::FileCloser> file;
  std::uint64_t size = 0;
};

// Reads a payload file from its start, exactly its size as measured, summing its CRC-32C and, for
// a Windows program, its PE checksum words; throws InputError when it cannot be read or has
// changed.
class EntryReader : public container::ByteSource {
 public:
  EntryReader(const PayloadFile& entry, std::size_t row, PeChecksummer* words = nullptr)
      : entry_(entry), row_(row), words_(words) {
    if (!platform::FileSeek(entry.file->Get(), 0)) Fail();
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::uint64_t left = entry_.size - done_;
    const auto ask = static_cast<std::int32_t>(std::min<std::uint64_t>({count, left, Chunk}));
    if (ask == 0) return 0;
    const std::int32_t got = platform::FileRead(entry_.file->Get(), buffer, ask);
    if (got < 0) Fail();
    if (got == 0) Changed();
    crc_ = payload::Crc32c(buffer, static_cast<std::size_t>(got), crc_);
    if (words_ != nullptr) words_->Add(buffer, static_cast<std::size_t>(got));
    done_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
  // Reads what the decode left, to the end; answers the CRC-32C of all of it.
  std::uint32_t Finish() {
    std::vector<std::uint8_t> rest(Chunk);
    while (Read(rest.data(), rest.size()) != 0) {
    }
    return crc_;
  }
  [[noreturn]] void Changed() const {
    throw InputError(EntryWhat(row_) + " " + entry_.path +
                     " changed while make read it; nothing written");
  }

 private:
  [[noreturn]] void Fail() const {
    const std::string reason = platform::LastErrorText();
    throw InputError("cannot read " + EntryWhat(row_) + " " + entry_.path + ": " + reason);
  }
  const PayloadFile& entry_;
  std::size_t row_;
  PeChecksummer* words_;
  std::uint64_t done_ = 0;
  std::uint32_t crc_ = 0;
};

// Writing failed: why, in the system's words.
struct WriteFailure {
  std::string reason;
};

}  // namespace

std::string MakeFile(const std::string& stub_path, const std::array<std::string, RowCount>& paths,
                     const std::string& out_path, const MakeOptions& options,
                     platform::TemporaryFile::Replace replace) {
  // The sizes first: every limit is checked from them before a byte of the payload is read.
  std::array<PayloadFile, RowCount> entries;
  std::uint64_t payload_size = 0;
  for (std::size_t row = 0; row < RowCount; ++row) {
    entries[row].path = paths[row];
    entries[row].file =
        std::make_unique<platform::FileCloser>(OpenInput(paths[row], EntryWhat(row)));
    entries[row].size = static_cast<std::uint64_t>(platform::FileSize(entries[row].file->Get()));
    payload_size += entries[row].size;
  }
  const platform::FileCloser stub_file(OpenInput(stub_path, "the stub"));
  const auto stub_size = static_cast<std::uint64_t>(platform::FileSize(stub_file.Get()));
  const platform::FileView stub_view(stub_file.Get(), stub_size);
  if (!stub_view.Live())
    throw InputError("cannot read the stub " + stub_path + ": " + platform::LastErrorText());
  const ByteView stub(stub_view.Data(), static_cast<std::size_t>(stub_size));
  const std::uint64_t own = StubOwnSize(stub);
  if (own > MaxStub)
    throw InputError("the stub " + stub_path + " is " + std::to_string(own) +
                     " bytes without a payload, larger than the " + std::to_string(MaxStub >> 20) +
                     " MiB of any stub of Setup_Brimvale");
  const auto stub_error = [&](const InputError& error) {
    return InputError("the stub " + stub_path +
                      (dynamic_cast<const LimitError*>(&error) ? ": " : " ") + error.what());
  };
  std::array<EntryFacts, RowCount> facts;
  for (std::size_t row = 0; row < RowCount; ++row)
    facts[row].size = entries[row].size;
  // The stub and the options, checked with the sizes alone (the checksums do not change the
  // layout's checks).
  try {
    if (LooksLikePe(stub)) {
      const std::string too_large = WindowsSizeProblem(own, payload_size);
      if (!too_large.empty()) throw LimitError(too_large);
    }
    (void)LayOutPreinstaller(stub, facts, options);
  } catch (const InputError& error) {
    throw stub_error(error);
  }

  // Every entry read once: its CRC-32C, and each container decoded whole as hzl test does; the
  // setup program's first bytes kept for its kind. One after the other: the decoder's model is
  // the module's own, one decode at a time.
  // For a Windows program each entry's PE checksum words too, so that the copy need not see them.
  Bytes setup_head;
  const bool windows = LooksLikePe(stub);
  std::vector<PeChecksummer> words(RowCount, PeChecksummer(UINT64_MAX / 2));  // no field in them
  for (std::size_t row = 0; row < RowCount; ++row) {
    EntryReader reader(entries[row], row, windows ? &words[row] : nullptr);
    if (Setup_Brimvale::PayloadTable.at(row).Form != Setup_Brimvale::EntryForm::Plain) {
      HeadWriter head;
      container::DecodeReport report = container::DecodeContainer(
          reader, row == Setup_Brimvale::SetupContainerRow ? &head : nullptr);
      // Its size is known, as for a container in memory: the damage is told in the same words.
      if (report.input_end < 0) report.input_end = static_cast<std::int64_t>(entries[row].size);
      const std::string damage = container::DescribeDamage(report);
      if (!damage.empty()) throw InputError(EntryWhat(row) + " " + paths[row] + ": " + damage);
      if (row == Setup_Brimvale::SetupContainerRow) setup_head = std::move(head.head);
    }
    facts[row].crc = reader.Finish();
  }
  const std::string kind = SetupKindProblem(stub, setup_head, "the stub");
  if (!kind.empty())
    throw InputError(EntryWhat(Setup_Brimvale::SetupContainerRow) + " " +
                     paths[Setup_Brimvale::SetupContainerRow] + ": " + kind);
  Layout layout;
  try {
    layout = LayOutPreinstaller(stub, facts, options);
  } catch (const InputError& error) {
    throw stub_error(error);
  }

  platform::TemporaryFile out(out_path);
  if (!out.Live()) return TemporaryRefusal(out_path);
  try {
    const platform::FileHandle handle = out.Handle();
    PeChecksummer checksum(layout.checksum_at.value_or(0));
    std::vector<std::uint8_t> buffer(Chunk);
    for (const Piece& piece : layout.pieces) {
      if (!piece.row) {
        if (!WriteAll(handle, piece.bytes.data(), piece.bytes.size()))
          throw WriteFailure{platform::LastErrorText()};
        if (layout.checksum_at) checksum.Add(piece.bytes.data(), piece.bytes.size());
        continue;
      }
      // The entry's bytes, copied by the system where it can; the read-back below compares them
      // with what was checked. Their PE checksum words were summed then; at an odd offset (no
      // layout of ours puts one there) they are summed again on the way.
      const std::size_t row = *piece.row;
      const bool summed = !layout.checksum_at || checksum.AddSummed(words[row]);
      if (summed) {
        const EntryReader from_start(entries[row], row);
        const std::int64_t copied = platform::FileCopy(
            entries[row].file->Get(), handle, static_cast<std::int64_t>(entries[row].size));
        if (copied < 0) throw WriteFailure{platform::LastErrorText()};
        if (static_cast<std::uint64_t>(copied) != entries[row].size) from_start.Changed();
        continue;
      }
      EntryReader reader(entries[row], row);
      for (std::size_t got; (got = reader.Read(buffer.data(), buffer.size())) != 0;) {
        if (!WriteAll(handle, buffer.data(), got)) throw WriteFailure{platform::LastErrorText()};
        checksum.Add(buffer.data(), got);
      }
      if (reader.Finish() != facts[row].crc) reader.Changed();
    }
    if (layout.checksum_at) {
      Bytes field(4);
      Set32(field, 0, checksum.Finish());
      if (!platform::FileSeek(handle, static_cast<std::int64_t>(*layout.checksum_at)) ||
          !WriteAll(handle, field.data(), field.size()))
        throw WriteFailure{platform::LastErrorText()};
    }
    platform::FileFlush(handle);

    // Read back as verify and the program read it: the tables through a mapping, every byte in
    // one pass for the entries' checksums and the PE checksum.
    const std::uint64_t size = layout.Size();
    const platform::FileView view(handle, size);
    if (!view.Live()) throw WriteFailure{"cannot read it back: " + platform::LastErrorText()};
    const ByteView made(view.Data(), static_cast<std::size_t>(size));
    std::optional<std::size_t> changed;
    const std::string problem = ReadBackProblem(
        made, facts,
        [&](const Inspection& tables, std::array<std::uint32_t, RowCount>& crc,
            std::uint32_t& pe_checksum) {
          if (!platform::FileSeek(handle, 0)) throw WriteFailure{platform::LastErrorText()};
          PeChecksummer sum(layout.checksum_at.value_or(0));
          std::uint64_t at = 0;
          while (at < size) {
            const auto ask = static_cast<std::int32_t>(std::min<std::uint64_t>(Chunk, size - at));
            const std::int32_t got = platform::FileRead(handle, buffer.data(), ask);
            if (got <= 0)
              throw WriteFailure{"cannot read it back: " +
                                 (got < 0 ? platform::LastErrorText() : std::string("cut off"))};
            const auto n = static_cast<std::uint64_t>(got);
            if (layout.checksum_at) sum.Add(buffer.data(), static_cast<std::size_t>(n));
            for (const ListedEntry& e : tables.entries) {
              if (!e.row) continue;
              const std::uint64_t from = std::max(at, e.offset);
              const std::uint64_t to = std::min(at + n, e.offset + e.size);
              if (from < to)
                crc[*e.row] = payload::Crc32c(buffer.data() + (from - at),
                                              static_cast<std::size_t>(to - from), crc[*e.row]);
            }
            at += n;
          }
          pe_checksum = sum.Finish();
          // An entry that reads back other bytes than were checked changed in between.
          for (std::size_t row = 0; row < RowCount && !changed; ++row)
            if (crc[row] != facts[row].crc) changed = row;
        });
    if (changed) EntryReader(entries[*changed], *changed).Changed();
    if (!problem.empty()) throw stub_error(InputError(problem));
  } catch (const WriteFailure& failure) {
    return failure.reason;
  }
  const platform::TemporaryFile::Kind program = platform::TemporaryFile::Kind::Program;
  if (!out.Commit(program, replace)) return platform::LastErrorText();
  return "";
}

}  // namespace preinst
