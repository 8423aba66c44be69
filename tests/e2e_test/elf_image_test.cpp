// The chip-image reader: what it takes from a good image, and the one-line
// reason for each kind of file it refuses. The images are made here, byte by
// byte, so that each case changes one thing about a good one.
#include <elf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "sim/emulated/elf_image.h"
#include "tests/e2e_console_support.h"

namespace {

using sim::emulated::read_elf_image;

struct SegmentSpec {
  std::uint32_t paddr, vaddr;
  std::vector<std::uint8_t> bytes;
  std::uint32_t memsz = 0;  // 0: the size of bytes
};

// An ELF32 little-endian MIPS executable: header, program headers, then each
// segment's bytes in order.
std::vector<std::uint8_t> make_elf(const std::vector<SegmentSpec>& segments) {
  Elf32_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS32;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_EXEC;
  h.e_machine = EM_MIPS;
  h.e_version = EV_CURRENT;
  h.e_entry = 0xBFC00000;
  h.e_phoff = sizeof h;
  h.e_ehsize = sizeof h;
  h.e_phentsize = sizeof(Elf32_Phdr);
  h.e_phnum = static_cast<Elf32_Half>(segments.size());
  std::vector<std::uint8_t> file(sizeof h + segments.size() * sizeof(Elf32_Phdr));
  std::memcpy(file.data(), &h, sizeof h);
  for (size_t k = 0; k < segments.size(); ++k) {
    const SegmentSpec& s = segments[k];
    Elf32_Phdr p{};
    p.p_type = PT_LOAD;
    p.p_offset = static_cast<Elf32_Off>(file.size());
    p.p_paddr = s.paddr;
    p.p_vaddr = s.vaddr;
    p.p_filesz = static_cast<Elf32_Word>(s.bytes.size());
    p.p_memsz = s.memsz ? s.memsz : p.p_filesz;
    p.p_flags = PF_R | PF_X;
    p.p_align = 4;
    std::memcpy(file.data() + sizeof h + k * sizeof p, &p, sizeof p);
    file.insert(file.end(), s.bytes.begin(), s.bytes.end());
  }
  return file;
}

// The shape of a chip image: start-up in boot flash, code in program flash,
// initialised data loaded in flash and run in RAM, and .bss.
std::vector<SegmentSpec> good_segments() {
  return {
      {0x1FC00000, 0xBFC00000, {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0xE0, 0x03}},
      {0x1D000000, 0x9D000000, std::vector<std::uint8_t>(64, 0x5A)},
      {0x1D000040, 0xA0000000, {1, 2, 3, 4}},
      {0x00000010, 0xA0000010, {}, 0x100},
  };
}

TEST(ElfImage, TakesEachSegmentAtItsPhysicalLoadAddress) {
  sim::emulated::LoadResult r = read_elf_image(make_elf(good_segments()));
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->entry, 0xBFC00000u);
  ASSERT_EQ(r.image->segments.size(), 3u);  // .bss has no bytes to place
  EXPECT_EQ(r.image->segments[0].phys, 0x1FC00000u);
  EXPECT_EQ(r.image->segments[0].bytes, good_segments()[0].bytes);
  EXPECT_EQ(r.image->segments[1].phys, 0x1D000000u);
  EXPECT_EQ(r.image->segments[2].phys, 0x1D000040u);
  EXPECT_EQ(r.image->segments[2].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// A segment without file bytes (.bss) has no bytes to find: where its
// p_offset points does not matter.
TEST(ElfImage, ABssOffsetPastTheEndOfTheFileIsNotLookedAt) {
  std::vector<std::uint8_t> file = make_elf(good_segments());
  reinterpret_cast<Elf32_Phdr*>(file.data() + sizeof(Elf32_Ehdr) + 3 * sizeof(Elf32_Phdr))->p_offset = 0x7FFFFFF0;
  sim::emulated::LoadResult r = read_elf_image(file);
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->segments.size(), 3u);
}

// What a reset starts again: the image written as a file of its own reads
// back as the same segments and the same functions.
TEST(ElfImage, AnImageWrittenOutReadsBackTheSame) {
  sim::emulated::LoadResult r = read_elf_image(make_elf(good_segments()));
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_TRUE(r.image->functions.empty());  // the made file has no section table
  r.image->functions = {{0xBFC00000, 8, "_reset"}, {0x9D000000, 64, "_Z4mainv"}};
  sim::emulated::LoadResult again = read_elf_image(sim::emulated::write_elf_image(*r.image));
  ASSERT_TRUE(again.image) << again.error;
  EXPECT_EQ(again.image->entry, r.image->entry);
  ASSERT_EQ(again.image->segments.size(), r.image->segments.size());
  for (std::size_t k = 0; k < r.image->segments.size(); ++k) {
    EXPECT_EQ(again.image->segments[k].phys, r.image->segments[k].phys);
    EXPECT_EQ(again.image->segments[k].bytes, r.image->segments[k].bytes);
  }
  ASSERT_EQ(again.image->functions.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(again.image->functions[k].address, r.image->functions[k].address);
    EXPECT_EQ(again.image->functions[k].size, r.image->functions[k].size);
    EXPECT_EQ(again.image->functions[k].name, r.image->functions[k].name);
  }
}

// The images carry what they take as a download in their .board.download
// record: basic_console's is its d, '@' and 999 characters; the others take
// none. A reset's file keeps it.
TEST(ElfImage, TheImageSaysWhatItTakesAsADownload) {
  for (const char* program : {"basic_console", "basic_console_early", "sched_demo", "sched_bench"}) {
    sim::emulated::LoadResult r = sim::emulated::read_elf_file(std::string(CHIP_IMAGE_DIR) + "/" + program + ".elf");
    ASSERT_TRUE(r.image) << program << ": " << r.error;
    EXPECT_EQ(r.image->download.has_value(), std::string(program) == "basic_console") << program;
    if (!r.image->download) continue;
    EXPECT_EQ(r.image->download->command, "d\r");
    EXPECT_EQ(r.image->download->end, '@');
    EXPECT_EQ(r.image->download->capacity, 999);
    sim::emulated::LoadResult again = read_elf_image(sim::emulated::write_elf_image(*r.image));
    ASSERT_TRUE(again.image && again.image->download) << again.error;
    EXPECT_EQ(again.image->download->command, "d\r");
    EXPECT_EQ(again.image->download->end, '@');
    EXPECT_EQ(again.image->download->capacity, 999);
    EXPECT_EQ(again.image->functions.size(), r.image->functions.size());
  }
}

TEST(ElfImage, LoadAddressesInKseg0OrKseg1MapThroughTheFixedMapping) {
  std::vector<SegmentSpec> s = {{0xBFC00000, 0xBFC00000, {7, 7, 7, 7}}, {0x9D001000, 0x9D001000, {8, 8}}};
  sim::emulated::LoadResult r = read_elf_image(make_elf(s));
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->segments[0].phys, 0x1FC00000u);
  EXPECT_EQ(r.image->segments[1].phys, 0x1D001000u);
}

struct BadImage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> spoil;
  const char* reason;  // a part of the message
};
void PrintTo(const BadImage& b, std::ostream* os) { *os << b.what; }

class ElfImageRefuses : public ::testing::TestWithParam<BadImage> {};

TEST_P(ElfImageRefuses, WithItsReason) {
  std::vector<std::uint8_t> file = make_elf(good_segments());
  GetParam().spoil(file);
  sim::emulated::LoadResult r = read_elf_image(file);
  EXPECT_FALSE(r.image);
  EXPECT_NE(r.error.find(GetParam().reason), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
}

Elf32_Phdr* phdr(std::vector<std::uint8_t>& file, int k) {
  return reinterpret_cast<Elf32_Phdr*>(file.data() + sizeof(Elf32_Ehdr) + k * sizeof(Elf32_Phdr));
}
Elf32_Ehdr* ehdr(std::vector<std::uint8_t>& file) { return reinterpret_cast<Elf32_Ehdr*>(file.data()); }

// The cases in a table of their own: INSTANTIATE_TEST_SUITE_P compiles its
// arguments twice.
const BadImage kBadImages[] = {
    BadImage{"empty file", [](auto& f) { f.clear(); }, "not an ELF"},
    BadImage{"text", [](auto& f) { f.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, "not an ELF"},
    BadImage{"64-bit", [](auto& f) { f[EI_CLASS] = ELFCLASS64; }, "32-bit"},
    BadImage{"big-endian", [](auto& f) { f[EI_DATA] = ELFDATA2MSB; }, "big-endian"},
    BadImage{"another machine", [](auto& f) { ehdr(f)->e_machine = EM_386; }, "machine 3, not MIPS"},
    BadImage{"an object file", [](auto& f) { ehdr(f)->e_type = ET_REL; }, "not an executable"},
    BadImage{"cut in the header", [](auto& f) { f.resize(30); }, "truncated"},
    BadImage{"cut in the program headers", [](auto& f) { f.resize(sizeof(Elf32_Ehdr) + 40); }, "truncated"},
    BadImage{"cut in a segment", [](auto& f) { f.resize(f.size() - 2); }, "truncated: segment 2"},
    BadImage{"segment at 0x00400000", [](auto& f) { phdr(f, 1)->p_paddr = 0x00400000; },
             "segment 1 loaded at 0x00400000..0x00400040 is outside"},
    BadImage{"segment running past the end of RAM",
             [](auto& f) { phdr(f, 3)->p_memsz = 0x8000; }, "segment 3 running at"},
    BadImage{"segment over the end of boot flash", [](auto& f) { phdr(f, 0)->p_paddr = 0x1FC00BFC; },
             "outside"},
    BadImage{"segment in KSEG2", [](auto& f) { phdr(f, 1)->p_paddr = 0xC0000000; }, "outside"},
    BadImage{"segment in the register window", [](auto& f) { phdr(f, 1)->p_paddr = 0x1F800000; }, "outside"},
    BadImage{"more file bytes than memory bytes", [](auto& f) { phdr(f, 1)->p_memsz = 8; },
             "more file bytes"},
    BadImage{"56-byte program header entries", [](auto& f) { ehdr(f)->e_phentsize = 56; },
             "program header entries of 56 bytes"},
    BadImage{"no loadable segment",
             [](auto& f) {
               for (int k = 0; k < 4; ++k) phdr(f, k)->p_type = PT_NOTE;
             },
             "no loadable segment"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ElfImageRefuses, ::testing::ValuesIn(kBadImages),
                         [](const ::testing::TestParamInfo<BadImage>& info) { return "case" + std::to_string(info.index); });

// Random bytes and random damage to a good image, under the sanitizers in
// the sanitizer build: every outcome is an image or a reason, never a fault.
TEST(ElfImage, DamagedFilesGiveAnImageOrAReason) {
  std::mt19937 random(11);
  // The second has a symbol table for the damage to reach.
  sim::emulated::ElfImage named = *read_elf_image(make_elf(good_segments())).image;
  named.functions = {{0xBFC00000, 8, "_reset"}, {0x9D000000, 64, "main"}};
  const std::vector<std::uint8_t> goods[] = {make_elf(good_segments()), sim::emulated::write_elf_image(named)};
  for (int round = 0; round < 20000; ++round) {
    const std::vector<std::uint8_t>& good = goods[round % 2];
    std::vector<std::uint8_t> file = good;
    if (round % 4 == 0) {
      file.resize(random() % 200);
      for (auto& byte : file) byte = static_cast<std::uint8_t>(random());
      if (file.size() >= 4 && round % 8 == 0) std::memcpy(file.data(), ELFMAG, SELFMAG);
    } else {
      for (int hits = 1 + static_cast<int>(random() % 4); hits > 0; --hits)
        file[random() % file.size()] = static_cast<std::uint8_t>(random());
      if (round % 3 == 0) file.resize(random() % file.size());
    }
    sim::emulated::LoadResult r = read_elf_image(file);
    ASSERT_NE(r.image.has_value(), !r.error.empty()) << "round " << round;
    if (r.image) {
      for (const sim::emulated::Segment& s : r.image->segments) ASSERT_FALSE(s.bytes.empty());
    }
  }
}

// Files as the runner meets them: each is read as far as its header and its
// program headers name, opening never waits, and what cannot be read or is
// no file is one reason. A 3 GB file costs what its header does.
TEST(ElfImage, FilesAreReadOnlyAsFarAsTheImageNeeds) {
  const std::string dir = e2e::temp_path("elf-dir"), fifo = e2e::temp_path("elf.fifo"), zeros = e2e::temp_path("zeros.elf"),
                    far = e2e::temp_path("far.elf"), good = e2e::temp_path("good.elf");
  ::mkdir(dir.c_str(), 0700);
  ::mkfifo(fifo.c_str(), 0600);
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, size), 0);  // the rest a hole: no disk, no memory
    ::close(fd);
  };
  constexpr off_t kHuge = 3LL << 30;
  write(zeros, {}, kHuge);
  // A good image whose flash segment lies at 2.9 GB into the file.
  std::vector<std::uint8_t> image = make_elf(good_segments());
  std::vector<std::uint8_t> segment(image.begin() + phdr(image, 1)->p_offset,
                                    image.begin() + phdr(image, 1)->p_offset + phdr(image, 1)->p_filesz);
  const off_t at = kHuge - 0x6000000;
  phdr(image, 1)->p_offset = static_cast<Elf32_Off>(at);
  write(far, image, kHuge);
  {
    int fd = ::open(far.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, segment.data(), segment.size(), at), static_cast<ssize_t>(segment.size()));
    ::close(fd);
  }
  write(good, make_elf(good_segments()), static_cast<off_t>(make_elf(good_segments()).size()));

  const struct {
    std::string path;
    const char* reason;  // "" for an image
  } cases[] = {
      {"/nonexistent-dir/image.elf", "No such file"},
      {dir, "a directory"},
      {"/dev/zero", "a device"},
      {"/proc/self/mem", "cannot read: Input/output error"},
      {fifo, "nothing was written to it"},
      {zeros, "not an ELF file"},
      {far, ""},
      {good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sim::emulated::LoadResult r = sim::emulated::read_elf_file(c.path);
    if (*c.reason == '\0') {
      ASSERT_TRUE(r.image) << r.error;
      EXPECT_EQ(r.image->segments[1].bytes, segment);
    } else {
      EXPECT_FALSE(r.image);
      EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    }
  }
  for (const std::string& f : {fifo, zeros, far, good}) std::remove(f.c_str());
  ::rmdir(dir.c_str());
}

// A pipe (board <(cat IMAGE.elf)) is read as it comes.
TEST(ElfImage, APipeIsReadAsAStream) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::vector<std::uint8_t> image = make_elf(good_segments());
  std::thread writer([&] {
    for (std::size_t at = 0; at < image.size(); at += 7) {
      std::size_t n = std::min<std::size_t>(7, image.size() - at);
      if (::write(ends[1], image.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(ends[1]);
  });
  sim::emulated::LoadResult r = sim::emulated::read_elf_file("/proc/self/fd/" + std::to_string(ends[0]));
  writer.join();
  ::close(ends[0]);
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->segments.size(), 3u);
}

}  // namespace
