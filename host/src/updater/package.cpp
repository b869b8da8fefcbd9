/*
 * Unpacks the program from an update package in memory and puts it on disk, over the installed one
 * or beside it. A package passes through gunzip, a walk over the tar entries and a check of the
 * ELF header before its program is written. It is then either installed at once, or staged as
 * ".next" and renamed into place by a later call. No signature is checked here, so the package
 * must be verified before it is passed in.
 */
#include "updater/package.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <zlib.h>

#include <bit>
#include <cstring>

#include "core/build_target.hpp"
#include "core/files.hpp"

namespace corvane::updater {
namespace {

// 1 GiB, counted over the whole unpacked archive and not just the program in it.
constexpr std::uint64_t kMaxUnpackedBytes = 1024ull * 1024 * 1024;

result<std::string> gunzip(std::span<const std::uint8_t> input, std::uint64_t max_bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("Could not start unpacking the update package.");
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  std::string out;
  char buffer[64 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - z.avail_out);
    // Checked after each piece of at most 64 KiB, so a small archive that expands enormously is
    // stopped within one buffer of the limit.
    if (out.size() > max_bytes) {
      inflateEnd(&z);
      return fail("The update package unpacks to more than the allowed size.");
    }
    // With the input used up and room left in the buffer, inflate has nothing more to give. `rc`
    // is still Z_OK here, so the check after the loop reports the failure.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated input
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return fail("The update package is not a valid .tar.gz archive.");
  return out;
}

// A tar text field that fills its slot has no terminating NUL; strnlen keeps a full 100-character
// name from running into the next field.
std::string field(const char* header, size_t offset, size_t size) {
  const char* begin = header + offset;
  return std::string(begin, strnlen(begin, size));
}

// Skips leading spaces and NULs, then reads up to the next one: "00000001750" gives 1000. A field
// without digits fails. Twelve octal digits need 36 bits, so `out` cannot overflow.
bool octal(const char* header, size_t offset, size_t size, std::uint64_t& out) {
  out = 0;
  bool any = false;
  for (size_t i = offset; i < offset + size; ++i) {
    char c = header[i];
    if (c == ' ' || c == '\0') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return false;
    out = out * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return any;
}

}  // namespace

result<std::string> extract_from_tar_gz(std::span<const std::uint8_t> archive, std::string_view name,
                                        std::uint64_t max_bytes) {
  auto tar = gunzip(archive, max_bytes);
  if (!tar) return fail(tar.error());
  const std::string& data = *tar;
  size_t at = 0;
  while (at + 512 <= data.size()) {
    const char* header = data.data() + at;
    if (header[0] == '\0') break;  // end-of-archive blocks
    std::uint64_t size;
    // The loop condition guarantees 512 bytes after `at`, so this subtraction cannot wrap, whereas
    // adding a huge `size` to `at` could.
    if (!octal(header, 124, 12, size) || size > data.size() - at - 512)
      return fail("The update package is not a valid .tar.gz archive.");
    std::string path = field(header, 0, 100);
    // A ustar header may keep a long path's leading folders in a separate prefix field. Without
    // joining them, a file deep in a folder could pass for a top-level one.
    if (std::string_view(header + 257, 5) == "ustar") {
      std::string prefix = field(header, 345, 155);
      if (!prefix.empty()) path = prefix + "/" + path;
    }
    if (path.starts_with("./")) path.erase(0, 2);
    char type = header[156];
    // Only a regular file at the top level with the expected name is taken; links,
    // folders and paths elsewhere are never followed or written.
    if ((type == '0' || type == '\0') && path == name) return data.substr(at + 512, size);
    // Contents are padded to whole 512-byte blocks: a size of 1000 moves on by 512 + 1024 = 1536,
    // a size of 0 by the header alone.
    at += 512 + (size + 511) / 512 * 512;
  }
  return fail("The update package does not contain " + std::string(name) + ".");
}

status check_program_for_this_machine(std::string_view program) {
  const std::string refused = "The update package does not hold a program for this computer (" +
                              std::string(CORVANE_UPDATE_TARGET) + "); nothing was replaced.";
  constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char kData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  // e_type and e_machine follow the 16 identification bytes in both classes.
  if (program.size() < sizeof(Elf32_Ehdr) || std::memcmp(program.data(), ELFMAG, SELFMAG) != 0 ||
      static_cast<unsigned char>(program[EI_CLASS]) != kClass || static_cast<unsigned char>(program[EI_DATA]) != kData)
    return fail(refused);
  // The byte order was matched above, so the values can be copied as they are; memcpy avoids an
  // unaligned read.
  std::uint16_t type = 0, machine = 0;
  std::memcpy(&type, program.data() + EI_NIDENT, sizeof type);
  std::memcpy(&machine, program.data() + EI_NIDENT + 2, sizeof machine);
  // Position-independent executables are marked ET_DYN, so that type has to be accepted beside
  // ET_EXEC.
  if ((type != ET_EXEC && type != ET_DYN) || machine != CORVANE_BUILD_ELF_MACHINE) return fail(refused);
  return ok_status();
}

std::filesystem::path previous_executable(const std::filesystem::path& executable) {
  return executable.string() + ".previous";
}

std::filesystem::path staged_executable(const std::filesystem::path& executable) {
  return executable.string() + ".next";
}

status replace_executable(const std::filesystem::path& executable, std::string_view contents) {
  struct stat current {};
  // The installed file's mode carries over, or 0755 if it cannot be read. The owner's execute bit
  // is added in either case, so 0644 becomes 0744.
  mode_t mode = ::stat(executable.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
  if (auto replaced = replace_file_atomically(executable, contents, mode | S_IXUSR); !replaced) {
    return fail("Could not install the update into " + executable.parent_path().string() + ": " + replaced.error() +
                ". The installed version was left as it was.");
  }
  return ok_status();
}

result<std::string> program_from_package(std::span<const std::uint8_t> package, std::string_view name) {
  auto program = extract_from_tar_gz(package, name, kMaxUnpackedBytes);
  if (!program) return fail(program.error());
  if (program->empty()) return fail("The update package holds an empty program.");
  if (auto machine = check_program_for_this_machine(*program); !machine) return fail(machine.error());
  return program;
}

status keep_as_previous(const std::filesystem::path& proven, const std::filesystem::path& executable) {
  struct stat current {};
  // Unlike in replace_executable(), the mask drops the set-user-ID, set-group-ID and sticky bits,
  // so the kept copy does not inherit them.
  mode_t mode = ::stat(executable.c_str(), &current) == 0 ? (current.st_mode & 0777) : 0755;
  // /proc/self/exe opens the running program even after its file on disk was replaced, so copying
  // the contents keeps the right version.
  auto program = read_whole_file(proven, kMaxUnpackedBytes);
  status kept = program ? replace_file_atomically(previous_executable(executable), *program, mode | S_IXUSR)
                        : status(fail(program.error()));
  if (!kept)
    return fail("Could not keep the installed version beside the update in " + executable.parent_path().string() +
                ": " + kept.error() + ". The installed version was left as it was.");
  return ok_status();
}

status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& executable,
                       const std::filesystem::path& proven) {
  // The entry is looked up under the installed file's own name: for a program at /opt/app/tool the
  // archive must hold a top-level "tool".
  auto program = program_from_package(package, executable.filename().string());
  if (!program) return fail(program.error());
  // The last program that came up stays beside the new one, so a new version that does not
  // start can be undone.
  if (!proven.empty()) {
    // A copy that fails ends the install here, before the executable is touched.
    if (auto kept = keep_as_previous(proven, executable); !kept) return kept;
  }
  return replace_executable(executable, *program);
}

status stage_package(std::span<const std::uint8_t> package, const std::filesystem::path& executable) {
  auto program = program_from_package(package, executable.filename().string());
  if (!program) return fail(program.error());
  // The fixed mode is provisional; install_staged() later applies that of the installed program.
  if (auto staged = replace_file_atomically(staged_executable(executable), *program, 0755); !staged)
    return fail("Could not keep the update beside the program in " + executable.parent_path().string() + ": " +
                staged.error() + ".");
  return ok_status();
}

status install_staged(const std::filesystem::path& executable, const std::filesystem::path& proven) {
  std::filesystem::path staged = staged_executable(executable);
  if (auto kept = keep_as_previous(proven, executable); !kept) return kept;
  struct stat current {};
  // Done before the rename, so the program does not appear under its final name with the wrong
  // permissions. If there is no installed file, the staged mode stays.
  if (::stat(executable.c_str(), &current) == 0) ::chmod(staged.c_str(), (current.st_mode & 07777) | S_IXUSR);
  // Both names are in one folder, so the rename is atomic: a start at this moment finds the whole
  // old program or the whole new one.
  if (::rename(staged.c_str(), executable.c_str()) != 0)
    return fail("Could not install the update into " + executable.parent_path().string() + ": " + errno_text() +
                ". The installed version was left as it was.");
  sync_folder(executable.parent_path());
  return ok_status();
}

}  // namespace corvane::updater
